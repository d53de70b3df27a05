# Checks the dynamic symbols liborvane.so defines against the public headers
# and exported_names.txt:
#   cmake -DNM=<nm> -DLIBRARY=<liborvane.so> -DNAMES=<exported_names.txt>
#         -DHEADERS=<include/orvane> -P linux_export_list_test.cmake
#
# Hosts and in-process clients bind to the library by name. It must define
# every host function (exported_names.txt, which must name exactly the
# functions the headers declare with ORVANE_API) and every platform function
# the Linux headers declare with ORV_PLATFORM_API, under its plain C name, and
# nothing else: no internal function, no C++ symbol, no template instance of
# the standard library that a host could come to depend on.
cmake_minimum_required(VERSION 3.25)

foreach(var NM LIBRARY NAMES HEADERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "linux_export_list_test: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/OrvaneExports.cmake)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed: ${err}")
endif()

# "<address> <kind> <name>[@version]" per line.
string(REPLACE "\n" ";" rows "${dump}")
set(defined "")
foreach(row IN LISTS rows)
  if(row MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()

# The host functions on the list; "class NAME" lines admit an exported C++
# class on Windows only, and a class is not exported here.
file(STRINGS ${NAMES} lines)
set(listed "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    list(APPEND listed ${line})
  endif()
endforeach()

file(GLOB host_headers ${HEADERS}/*.h)
file(GLOB platform_headers ${HEADERS}/linux/*.h)
orvane_declared_functions(host ORVANE_API ${host_headers})
orvane_declared_functions(platform ORV_PLATFORM_API ${platform_headers})

set(problems "")
foreach(name IN LISTS host)
  if(NOT name IN_LIST listed)
    string(APPEND problems "  declared with ORVANE_API, not on the list: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS listed)
  if(NOT name IN_LIST host)
    string(APPEND problems "  on the list, declared in no header: ${name}\n")
  endif()
endforeach()
set(expected ${listed} ${platform})
foreach(name IN LISTS expected)
  if(NOT name IN_LIST defined)
    string(APPEND problems "  not exported: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS defined)
  if(NOT name IN_LIST expected)
    string(APPEND problems "  exported, but neither a host nor a platform function: ${name}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${LIBRARY} exports differ from the headers and ${NAMES}:\n${problems}")
endif()
list(LENGTH listed host_count)
list(LENGTH platform platform_count)
message(STATUS "liborvane.so exports the ${host_count} host functions and ${platform_count} platform functions, nothing else")
