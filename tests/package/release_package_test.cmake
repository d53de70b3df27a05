# Makes the release archive of the build tree with CPack, unpacks it and
# checks what it holds: the files a user needs (FILES), every program and DLL
# under bin/ (BINARIES) stripped, with its debug file beside it and a debug
# link to it, and on Windows a version resource of VERSION. On Windows it then
# builds the C++ host of the getting-started guide (GUIDE), with a use of the
# standard library added, against the unpacked tree exactly as the guide says
# (the package's toolchain file, -DCMAKE_PREFIX_PATH, nothing else), and
# starts it with -RegServer under Wine: it must exit 0.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCPACK=... -DOBJDUMP=... -DFILES=<a;b> -DBINARIES=<a;b>
#         [-DWINDRES=... -DVERSION=... -DTOOLCHAIN_NAME=... -DGUIDE=... -DSOURCE_DIR=<tests/package>
#          -DGENERATOR=... -DEMULATOR=<command|args>] -P release_package_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages)
file(GLOB archives ${WORK_DIR}/packages/Orvane-*.zip ${WORK_DIR}/packages/Orvane-*.tar.gz)
list(LENGTH archives count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one archive, CPack made: ${archives}")
endif()
file(ARCHIVE_EXTRACT INPUT ${archives} DESTINATION ${WORK_DIR}/unpacked)
file(GLOB root LIST_DIRECTORIES true ${WORK_DIR}/unpacked/Orvane-*)
message(STATUS "archive ${archives}")

set(problems "")
foreach(file IN LISTS FILES BINARIES)
  if(NOT EXISTS ${root}/${file})
    string(APPEND problems "  missing: ${file}\n")
  endif()
endforeach()
foreach(binary IN LISTS BINARIES)
  if(NOT EXISTS ${root}/${binary})
    continue()
  endif()
  if(NOT EXISTS ${root}/${binary}.debug)
    string(APPEND problems "  no debug file: ${binary}.debug\n")
  endif()
  run(${OBJDUMP} -h ${root}/${binary})
  if(run_output MATCHES "\\.debug_info")
    string(APPEND problems "  not stripped: ${binary}\n")
  endif()
  if(NOT run_output MATCHES "\\.gnu_debuglink")
    string(APPEND problems "  no debug link: ${binary}\n")
  endif()
  if(WINDRES)
    run(${WINDRES} -i ${root}/${binary} -O rc)
    get_filename_component(name ${binary} NAME)
    if(NOT run_output MATCHES "VALUE \"FileVersion\", \"${VERSION}\""
       OR NOT run_output MATCHES "VALUE \"OriginalFilename\", \"${name}\"")
      string(APPEND problems "  no version resource of ${VERSION}: ${binary}\n")
    endif()
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "the release archive ${archives} is not complete:\n${problems}")
endif()

if(NOT GUIDE)
  return()
endif()

# The guide's host and its CMake lines, as the guide gives them: the blocks
# it marks with "<!-- guide-file: NAME -->" (they hold no backquote).
file(READ ${GUIDE} guide)
foreach(kind cpp cmake)
  set(name my_host.cpp)
  if(kind STREQUAL cmake)
    set(name CMakeLists.txt)
  endif()
  string(REGEX MATCH "<!-- guide-file: ${name} -->\n```${kind}\n([^`]*)```" block "${guide}")
  if(NOT block)
    message(FATAL_ERROR "${GUIDE}: no ${kind} block marked as ${name}")
  endif()
  set(${kind}_block "${CMAKE_MATCH_1}")
endforeach()
set(host ${WORK_DIR}/guide_host)
file(WRITE ${host}/my_host.cpp "${cpp_block}")
file(COPY ${SOURCE_DIR}/standard_library_use.cpp DESTINATION ${host})
file(WRITE ${host}/CMakeLists.txt "${cmake_block}" "target_sources(my_host PRIVATE standard_library_use.cpp)\n")
run(${CMAKE_COMMAND} -S ${host} -B ${host}/build -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${root}/lib/cmake/Orvane/${TOOLCHAIN_NAME} -DCMAKE_PREFIX_PATH=${root})
run(${CMAKE_COMMAND} --build ${host}/build)
string(REPLACE "|" ";" emulator "${EMULATOR}")
foreach(option -RegServer -UnregServer)
  execute_process(COMMAND ${emulator} ${host}/build/my_host.exe ${option} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the guide's host, built against the archive, exits ${rc} on ${option} (0 expected)")
  endif()
endforeach()
message(STATUS "the guide's host, built against the archive, registered and unregistered")
