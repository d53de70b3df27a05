# Compiles every public host header on its own, as C and as C++, with every
# warning an error:
#   cmake -DCC=<c compiler> -DCXX=<c++ compiler> -DINCLUDE_DIR=<include> -DWORK_DIR=<dir>
#         -DPLATFORM=linux|windows -P host_headers_test.cmake
#
# The host headers are orvane/orvane.h, every header of include/orvane/ it
# includes (on Linux the platform layer's too), and every header that
# declares an exported function: a host written in C must reach every export.
# Each compiles alone (it includes what it needs), as C99 with -pedantic and
# as C++17 with -pedantic; then all of them together, so that two headers
# never define the same name twice (an error in C99).
cmake_minimum_required(VERSION 3.25)

foreach(var CC CXX INCLUDE_DIR WORK_DIR PLATFORM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "host_headers_test: ${var} is not set")
  endif()
endforeach()

set(root ${INCLUDE_DIR}/orvane)

# orvane.h and what it includes from include/orvane/, followed to the end.
set(headers orvane.h)
set(queue orvane.h)
while(queue)
  list(POP_FRONT queue header)
  file(STRINGS ${root}/${header} includes REGEX "^#include \"orvane/[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"orvane/([^\"]+)\".*" "\\1" included "${line}")
    if(included MATCHES "^linux/" AND NOT PLATFORM STREQUAL "linux")
      continue()  # the Windows build takes the SDK's headers instead
    endif()
    if(NOT EXISTS ${root}/${included})
      message(FATAL_ERROR "${header} includes orvane/${included}, which does not exist")
    endif()
    if(NOT included IN_LIST headers)
      list(APPEND headers ${included})
      list(APPEND queue ${included})
    endif()
  endforeach()
endwhile()

# Any header that declares exports belongs to the host's set.
file(GLOB candidates RELATIVE ${root} ${root}/*.h)
foreach(header IN LISTS candidates)
  file(STRINGS ${root}/${header} exports REGEX "^ORVANE_API ")
  if(exports AND NOT header IN_LIST headers)
    list(APPEND headers ${header})
  endif()
endforeach()

set(c_flags -std=c99 -Wall -Wextra -Werror -pedantic)
set(cxx_flags -std=c++17 -Wall -Wextra -Werror -pedantic)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")

function(compile compiler flags source)
  execute_process(COMMAND ${compiler} ${flags} -I${INCLUDE_DIR} -fsyntax-only ${source}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN flags " " shown)
    set(failures "${failures}\n--- ${compiler} ${shown} ${source}\n${out}${err}" PARENT_SCOPE)
  endif()
endfunction()

# A translation unit that holds only macros is empty, which ISO C forbids:
# each test unit declares one name of its own after the header.
set(all "")
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER ${header} id)
  set(text "#include \"orvane/${header}\"\ntypedef int orvane_header_test_${id};\n")
  file(WRITE ${WORK_DIR}/${id}.c "${text}")
  file(WRITE ${WORK_DIR}/${id}.cpp "${text}")
  compile(${CC} "${c_flags}" ${WORK_DIR}/${id}.c)
  compile(${CXX} "${cxx_flags}" ${WORK_DIR}/${id}.cpp)
  string(APPEND all "#include \"orvane/${header}\"\n")
endforeach()
string(APPEND all "typedef int orvane_header_test_all;\n")
file(WRITE ${WORK_DIR}/all.c "${all}")
compile(${CC} "${c_flags}" ${WORK_DIR}/all.c)

if(failures)
  message(FATAL_ERROR "host headers that do not compile cleanly:${failures}")
endif()
list(JOIN headers ", " names)
message(STATUS "compiled as C99 and C++17: ${names}")
