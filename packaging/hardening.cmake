# Debian's compiler and linker flags with every hardening feature on, as
# dpkg-buildflags gives them to a package build: fortified string and memory
# functions, stack protector, read-only relocations and immediate binding.
# Included before any target is made, so that the program, its libraries and
# the tests are all built alike. Fortifying needs an optimising build, so a
# Debug build goes without; a system without dpkg-dev builds without too.
option(TAVREL_HARDENING "Build with Debian's hardening flags from dpkg-buildflags" ON)
find_program(TAVREL_DPKG_BUILDFLAGS dpkg-buildflags)
if(TAVREL_HARDENING AND TAVREL_DPKG_BUILDFLAGS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${TAVREL_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE tavrel_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
  endforeach()
  # Before the build type's own flags, which thus keep the last word.
  string(PREPEND CMAKE_CXX_FLAGS "${tavrel_CPPFLAGS} ${tavrel_CXXFLAGS} ")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${tavrel_LDFLAGS}")
endif()
