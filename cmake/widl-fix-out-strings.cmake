# Mends widl's (7.0) proxy/stub format strings for [out] string parameters
# (LPWSTR* ppString and the like): widl writes the reference pointer that
# leads to the string pointer ("FC_RP [allocated_on_stack] [pointer_deref]")
# into the type format, but gives the parameter the offset of the string
# pointer behind it. rpcrt4 then unmarshals the string into its own stack
# slot, and the caller's pointer stays null. Each such parameter is pointed
# at its reference pointer instead; the wire format is unchanged (a string
# pointer behind a reference pointer is what the published interfaces send).
# widl-check-out-parameters.cmake runs after this script and fails the build
# when any [out] parameter (of this shape or another) is left pointing past
# its reference pointer.
#
# Usage: cmake -DFILE=<proxy file> -P widl-fix-out-strings.cmake (in place)
if(NOT FILE)
  message(FATAL_ERROR "widl-fix-out-strings: FILE is not set")
endif()
file(READ "${FILE}" text)

set(nl "\n")
set(line "[^\n]*\n")
# "/* 246 (LPWSTR *) */ 0x11, 0x14, NdrFcShort(0x2), /* 250 (LPWSTR) */ 0x13, 0x8, /* 252 */ 0x25"
set(pair_pattern "/\\* ([0-9]+) [^\n]*\n[ \t]+0x11, 0x14,${line}[ \t]+NdrFcShort\\(0x2\\),${line}/\\* ([0-9]+) [^\n]*\n[ \t]+0x13, 0x8,${line}/\\* [0-9]+ \\*/\n[ \t]+0x25,")
string(REGEX MATCHALL "${pair_pattern}" pairs "${text}")

set(fixed 0)
foreach(pair IN LISTS pairs)
  string(REGEX MATCH "${pair_pattern}" _ "${pair}")
  set(reference ${CMAKE_MATCH_1})
  set(string_pointer ${CMAKE_MATCH_2})
  math(EXPR wrong_hex "${string_pointer}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR right_hex "${reference}" OUTPUT_FORMAT HEXADECIMAL)
  set(wrong "NdrFcShort(${wrong_hex}),\t/* type offset = ${string_pointer} */")
  set(right "NdrFcShort(${right_hex}),\t/* type offset = ${reference}: the reference pointer, mended */")
  string(FIND "${text}" "${wrong}" at)
  while(NOT at EQUAL -1)
    string(REPLACE "${wrong}" "${right}" text "${text}")
    math(EXPR fixed "${fixed} + 1")
    string(FIND "${text}" "${wrong}" at)
  endwhile()
endforeach()

file(WRITE "${FILE}" "${text}")
message(STATUS "widl-fix-out-strings: ${fixed} [out] string parameters mended in ${FILE}")
