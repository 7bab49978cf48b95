# Reads every #include of src/ and tests/ under TREE against TABLE (written
# by CMakeLists.txt beside this file) and fails on each one that runs against
# the chain, and on any library whose links lead back to itself. A folder may
# include from itself, from the libraries it links, and from every library
# that those pass on, and on.
#   cmake -DTREE=<source tree> -DTABLE=<table.cmake> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
include(${TABLE})

# Everything reached from start along the edges named <edges><node>.
function(reach start edges out)
  set(reached "")
  set(queue ${start})
  while(queue)
    list(POP_FRONT queue next)
    if(next IN_LIST reached)
      continue()
    endif()
    list(APPEND reached ${next})
    list(APPEND queue ${${edges}${next}})
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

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
  get_filename_component(own ${folder} NAME)
  reach("${links_${folder}}" passes_ allowed)
  list(APPEND allowed ${own})
  # The shared test helpers serve every test folder; what they include
  # themselves is checked as tests/support's own.
  if(folder MATCHES "^tests/")
    list(APPEND allowed support)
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

# A library among those its own links lead to sits both above and below
# itself.
foreach(library IN LISTS libraries)
  reach("${links_src/${library}}" links_src/ below)
  if(library IN_LIST below)
    string(REPLACE ";" ", " through "${below}")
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
