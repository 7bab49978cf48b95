# What a system install holds besides the program, its menu entry and its
# icons (those are installed by src/app), and the Debian package made of the
# lot by CPack: `cpack -G DEB` in the build folder, or scripts/package.

# Debian wants manual pages and changelogs compressed without a time stamp, so
# that the same sources give the same package.
function(tavrel_gzip source target)
  execute_process(COMMAND gzip -9 -n -c INPUT_FILE ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

set(tavrel_packaging_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${tavrel_packaging_out})
configure_file(${PROJECT_SOURCE_DIR}/packaging/tavrel.1.in ${tavrel_packaging_out}/tavrel.1 @ONLY)
tavrel_gzip(${tavrel_packaging_out}/tavrel.1 ${tavrel_packaging_out}/tavrel.1.gz)
tavrel_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${tavrel_packaging_out}/changelog.gz)

# The documentation folder is the package's name, as Debian looks for it,
# not the project's.
set(tavrel_docdir ${CMAKE_INSTALL_DATADIR}/doc/tavrel)
install(FILES ${tavrel_packaging_out}/tavrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${tavrel_packaging_out}/changelog.gz
        DESTINATION ${tavrel_docdir})
# Where software centres look for what to show of an application.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# A stripped install (`cmake --install --strip`, and CPack's) strips the
# program as Debian's dh_strip does: symbols no relocation needs, and the
# compiler's notes that a user has no use for. Runs after the program's own
# install rule, which is made before this file is included.
string(CONFIGURE [[
  if(CMAKE_INSTALL_DO_STRIP)
    set(program "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/tavrel")
    execute_process(COMMAND "@CMAKE_STRIP@" --strip-unneeded --remove-section=.comment
                            --remove-section=.note "${program}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip could not strip ${program}")
    endif()
  endif()
]] tavrel_strip_code @ONLY)
install(CODE "${tavrel_strip_code}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "Tavrel developers")
set(CPACK_PACKAGE_CONTACT "Tavrel developers <tavrel@example.org>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio CD ripper to WAV and MP3 files")
# Lines as Debian shows them: under 80 characters, an empty one between
# paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tavrel records the tracks of an audio CD as files: uncompressed WAV"
  "(44.1 kHz, 16-bit, stereo) or MP3 at a constant bitrate from 32 to"
  "320 kbit/s. Tick the tracks, give them names of your own, pick a folder"
  "and press Start; the window title and a bar show the progress."
  ""
  "Track names come from MusicBrainz, from the disc's CD-Text or from a cue"
  "sheet; MP3 files are tagged with them (ID3v2.4)."
  ""
  "Besides real drives it reads disc images: cue sheets with BINARY,"
  "MOTOROLA or WAVE files, cdrdao toc files and nrg images.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from what the program is linked with. What no linker
# sees is named here: the plugin that Qt loads to put windows on the screen,
# and the condensed faces that keep the captions inside their controls.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-extra")

include(CPack)
