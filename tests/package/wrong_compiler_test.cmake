# Installs the build tree into WORK_DIR/prefix and configures a project that
# looks for it (consumer/) with compilers the package was not built for: each
# configuration must fail, with the package's message naming both platforms.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=<tests/package> -DGENERATOR=...
#         -DCASES=<name|toolchain file or "native"|expected text^...> -P wrong_compiler_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing ${BUILD_DIR} failed: ${err}")
endif()

set(problems "")
string(REPLACE "^" ";" cases "${CASES}")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 toolchain)
  list(GET fields 2 expected)
  set(args "")
  if(NOT toolchain STREQUAL "native")
    set(args -DCMAKE_TOOLCHAIN_FILE=${toolchain})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/${name} -G ${GENERATOR}
                          ${args} -DCMAKE_PREFIX_PATH=${prefix}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\n]+" " " said "${out} ${err}")
  if(rc EQUAL 0)
    string(APPEND problems "  ${name}: configured without complaint\n")
  elseif(NOT said MATCHES "${expected}")
    string(APPEND problems "  ${name}: failed without saying '${expected}':\n${err}\n")
  else()
    message(STATUS "${name}: refused as expected")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "the package accepted or misreported a compiler it was not built for:\n${problems}")
endif()
