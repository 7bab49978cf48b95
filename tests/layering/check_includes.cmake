# Reads every #include of src/ and tests/ under TREE against TABLE (written
# by CMakeLists.txt beside this file) and fails on each one that runs against
# the chain, and on any library whose links lead back to itself.
#   cmake -DTREE=<source tree> -DTABLE=<table.cmake> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
include(${TABLE})

set(faults "")
set(checked 0)

# A folder of ours is what an include names first, in quotes or, where it is
# one of ours, in angle brackets.
set(prefixes ${libraries} support)

file(GLOB_RECURSE files RELATIVE ${TREE} ${TREE}/src/*.h ${TREE}/src/*.cpp ${TREE}/tests/*.h ${TREE}/tests/*.cpp)
list(SORT files)
foreach(file IN LISTS files)
  if(NOT file MATCHES "^((src|tests)/[^/]+)/")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  # A folder the build does not know yet may include only from itself.
  get_filename_component(own ${folder} NAME)
  set(allowed ${own})
  if(DEFINED "allowed_${folder}")
    set(allowed "${allowed_${folder}}")
  endif()
  file(STRINGS ${TREE}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "[\"<]([^\"<>/]*)/[^\">]*[\">]" included "${line}")
    set(prefix ${CMAKE_MATCH_1})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" named "${line}")
    if(included MATCHES "^<" AND NOT prefix IN_LIST prefixes)
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    if(NOT prefix IN_LIST allowed)
      string(REPLACE ";" ", " may "${allowed}")
      list(APPEND faults "${file} includes ${named}, but ${folder} may include from ${may} only")
    endif()
  endforeach()
endforeach()

# Where each library's links lead, to the end; a library found in its own
# closure sits both above and below itself.
foreach(library IN LISTS libraries)
  set(reached "")
  set(queue "${links_${library}}")
  while(queue)
    list(POP_FRONT queue next)
    if(next IN_LIST reached)
      continue()
    endif()
    list(APPEND reached ${next})
    list(APPEND queue ${links_${next}})
  endwhile()
  if(library IN_LIST reached)
    string(REPLACE ";" ", " through "${reached}")
    list(APPEND faults "the links of ${library} lead back to ${library}, through ${through}")
  endif()
endforeach()

if(checked EQUAL 0)
  list(APPEND faults "no include of a folder was found under ${TREE}")
endif()
if(faults)
  foreach(fault IN LISTS faults)
    message("FAILED: ${fault}")
  endforeach()
  message(FATAL_ERROR "includes that run against the chain")
endif()
message("${checked} includes follow the links")
