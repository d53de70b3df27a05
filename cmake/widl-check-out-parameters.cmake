# Checks widl's proxy/stub format strings (after widl-fix-out-strings.cmake)
# for the fault that has corrupted callers' memory: an [out] parameter whose
# type offset points past its reference pointer, at what the pointer leads
# to (the string pointer of an LPWSTR*, the element array of an LPWSTR**).
# rpcrt4 then unmarshals the result into the caller's own variable rather
# than into memory it allocates, and whatever lies after that variable on
# the caller's stack is overwritten.
#
# Every [out] parameter that is not a base type passed by simple reference
# (DWORD*, BOOL*, ...) reaches its result through a top-level reference
# pointer, so its type offset must name an FC_RP descriptor: string,
# string arrays, structure and VARIANT arrays, iid_is interface pointers
# alike (a structure or an array by simple reference, CLSID* or GUID[],
# names its own type instead). A parameter whose description this script
# cannot read fails the build too, so that a change in widl's output cannot
# pass unchecked; on failure the proxy file is removed, and the next build
# writes it again.
#
# Usage: cmake -DFILE=<proxy file> -P widl-check-out-parameters.cmake
if(NOT FILE)
  message(FATAL_ERROR "widl-check-out-parameters: FILE is not set")
endif()
file(READ "${FILE}" text)

function(fail why)
  file(REMOVE "${FILE}")
  message(FATAL_ERROR "widl-check-out-parameters: ${why}\n(${FILE} removed)")
endfunction()

# The procedure format string comes first, the type format string after
# it; both number their bytes from 0, so each is searched on its own.
string(FIND "${text}" "__MIDL_TypeFormatString =" types_at REVERSE)
if(types_at EQUAL -1)
  fail("no type format string found")
endif()
string(SUBSTRING "${text}" 0 ${types_at} procedures)
string(SUBSTRING "${text}" ${types_at} -1 types)

set(line "[^\n]*\n")
set(procedure_pattern "/\\* [0-9]+ \\(procedure [^)\n]*\\) \\*/")
# A parameter: its name, its flags, its stack offset, then its type (a type
# offset, or the base type itself).
set(parameter_pattern "/\\* [0-9]+ \\(parameter [A-Za-z0-9_]+\\) \\*/\n${line}${line}${line}")
string(REGEX MATCHALL "${procedure_pattern}|${parameter_pattern}" entries "${procedures}")

set(procedure "?")
set(checked 0)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^/\\* [0-9]+ \\(procedure ([^)\n]*)\\) \\*/$")
    set(procedure "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(NOT entry MATCHES "\\(parameter ([A-Za-z0-9_]+)\\)[^\n]*\n[^\n]*flags: ([^*\n]*)\\*/")
    fail("cannot read the parameter description:\n${entry}")
  endif()
  set(parameter "${procedure} ${CMAKE_MATCH_1}")
  set(flags ", ${CMAKE_MATCH_2}")
  if(NOT flags MATCHES ", out[, ]" OR flags MATCHES "base type")
    continue()
  endif()
  if(NOT entry MATCHES "type offset = ([0-9]+)")
    fail("cannot read the type offset of ${parameter}:\n${entry}")
  endif()
  set(offset ${CMAKE_MATCH_1})
  string(REGEX MATCH "/\\* ${offset}[ )][^\n]*\\*/\n[ \t]+(0x[0-9a-f]+)," _ "${types}")
  if(NOT CMAKE_MATCH_1)
    fail("${parameter}: no type description at offset ${offset}")
  endif()
  set(type ${CMAKE_MATCH_1})
  # A structure or an array passed by simple reference (CLSID*, GUID
  # rgelt[]): the flags say the top-level reference pointer is left out, and
  # the type offset names what it points to, which is the caller's own
  # memory where the result belongs. Only a pointer found there is wrong.
  if(flags MATCHES "simple ref" AND NOT type MATCHES "^0x1[1-4]$")
    math(EXPR checked "${checked} + 1")
    continue()
  endif()
  if(NOT type STREQUAL "0x11")
    fail("${parameter}: type offset ${offset} names ${type}, not the reference pointer (FC_RP, \
0x11) of an [out] parameter: rpcrt4 would write the result over the caller's variables")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()

if(checked EQUAL 0)
  fail("no [out] parameter found: widl's output is not what this check reads")
endif()
message(STATUS "widl-check-out-parameters: ${checked} [out] parameters reach their reference pointers")
