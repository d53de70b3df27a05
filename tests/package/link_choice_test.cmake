# Installs the Windows build tree into WORK_DIR/prefix and checks what
# Orvane::orvane asks of a host's link for each kind of tools (link_choice/):
# mingw-w64 hosts link liborvane.dll.a with the run times inside the program
# unless they opt out; MSVC-built hosts link orvane.lib, with no GNU option.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=<tests/package> -DGENERATOR=... -P link_choice_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} failed: ${err}")
endif()

# tools | import library | options expected (regular expression) | options refused
set(cases
    "mingw|liborvane.dll.a|-static-libstdc\\+\\+|^$"
    "mingw-shared-runtime|liborvane.dll.a|.|-static"
    "msvc|orvane.lib|.|-static")
set(problems "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 tools)
  list(GET fields 1 implib)
  list(GET fields 2 wanted)
  list(GET fields 3 refused)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/link_choice -B ${WORK_DIR}/${tools} -G ${GENERATOR}
                          -DCMAKE_SYSTEM_NAME=Windows -DTOOLS=${tools} -DCMAKE_PREFIX_PATH=${prefix}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "link choice: import library ([^;]*); options ([^\n]*)")
    string(APPEND problems "  ${tools}: the project did not configure:\n${out}\n${err}\n")
    continue()
  endif()
  set(got_implib "${CMAKE_MATCH_1}")
  set(got_options "${CMAKE_MATCH_2}")
  if(got_options STREQUAL "options-NOTFOUND")
    set(got_options "")
  endif()
  if(NOT got_implib STREQUAL implib)
    string(APPEND problems "  ${tools}: links ${got_implib}, not ${implib}\n")
  endif()
  if(NOT wanted STREQUAL "." AND NOT got_options MATCHES "${wanted}")
    string(APPEND problems "  ${tools}: link options '${got_options}' lack ${wanted}\n")
  endif()
  if(NOT refused STREQUAL "^$" AND got_options MATCHES "${refused}")
    string(APPEND problems "  ${tools}: link options '${got_options}' hold ${refused}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "Orvane::orvane asks the wrong link of a host:\n${problems}")
endif()
