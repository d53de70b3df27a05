# Checks the export table of orvane.dll against exported_names.txt and the
# public headers:
#   cmake -DOBJDUMP=<objdump> -DDLL=<orvane.dll> -DNAMES=<exported_names.txt>
#         -DHEADERS=<include/orvane> -P export_table_test.cmake
#
# Hosts bind to the library by name, so every host function must be exported
# under its plain C name: no C++ mangling, no @n decoration, no ordinal-only
# entry. Anything else the DLL exports must be on the list too, so that a new
# host function cannot be forgotten and internal symbols cannot leak out. And
# the list must name exactly the functions the headers declare with
# ORVANE_API, so that a host never compiles a call the DLL cannot link.
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP DLL NAMES HEADERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "export_table_test: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${err}")
endif()

# The expected names; "class NAME" admits the mangled members, vtable and type
# information of an exported C++ class.
file(STRINGS ${NAMES} lines)
set(expected "")
set(classes "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  elseif(line MATCHES "^class[ \t]+([A-Za-z_][A-Za-z0-9_]*)$")
    list(APPEND classes ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    list(APPEND expected ${line})
  else()
    message(FATAL_ERROR "${NAMES}: not a C name: '${line}'")
  endif()
endforeach()

# objdump -p: the address table has one "+base[" row per exported entry, the
# name table one "[   n] Name" row per named entry.
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] \\+base\\[[^\n]*" address_rows "${dump}")
list(LENGTH address_rows address_count)
set(exported "")
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" name_table)
if(name_table GREATER_EQUAL 0)
  string(SUBSTRING "${dump}" ${name_table} -1 names_part)
  string(REGEX REPLACE "\n\n.*" "" names_part "${names_part}")
  string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" name_rows "${names_part}")
  foreach(row IN LISTS name_rows)
    string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND exported "${name}")
  endforeach()
endif()
list(LENGTH exported name_count)

# Functions the public headers declare for hosts: "ORVANE_API <type> <Name>(".
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/OrvaneExports.cmake)
file(GLOB headers ${HEADERS}/*.h)
orvane_declared_functions(declared ORVANE_API ${headers})

set(problems "")
foreach(name IN LISTS declared)
  if(NOT name IN_LIST expected)
    string(APPEND problems "  declared in a header, not on the list: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST declared)
    string(APPEND problems "  on the list, declared in no header: ${name}\n")
  endif()
endforeach()
if(NOT address_count EQUAL name_count)
  math(EXPR unnamed "${address_count} - ${name_count}")
  string(APPEND problems "  ${unnamed} export(s) by ordinal only\n")
endif()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST exported)
    string(APPEND problems "  not exported: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(name IN_LIST expected)
    continue()
  endif()
  set(admitted FALSE)
  foreach(class IN LISTS classes)
    string(LENGTH ${class} len)
    # Itanium mangling as mingw-w64 g++ writes it: _ZN<len><class>..., _ZTV/_ZTI/_ZTS<len><class>.
    if(name MATCHES "^_Z(N|NK|TV|TI|TS)${len}${class}")
      set(admitted TRUE)
    endif()
  endforeach()
  if(NOT admitted)
    string(APPEND problems "  not on the list: ${name}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "orvane.dll export table differs from ${NAMES}:\n${problems}")
endif()
list(LENGTH expected n)
message(STATUS "orvane.dll exports the ${n} host functions by name")
