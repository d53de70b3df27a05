# Mends widl's (7.0) proxy/stub format strings for [in] arrays of types that
# hold pointers or need conversion (FC_BOGUS_ARRAY: OPCITEMDEF, VARIANT,
# LPWSTR, ONEVENTSTRUCT arrays). widl gives such a parameter the "simple ref"
# flag and the offset of the array itself. rpcrt4 then unmarshals the array
# into memory of its own and, after the call, frees what the elements point
# to but not the array: every AddItems, Write or OnEvent call that reaches
# another process leaves its whole array (48 bytes per OPCITEMDEF) on the
# receiving side's heap. widl also writes the reference pointer to the array
# ("FC_RP") into the type format; each such parameter is pointed at it and
# loses the "simple ref" flag, so that rpcrt4 frees the array through the
# pointer. The wire format is unchanged: a top-level reference pointer is
# not sent. The script fails when an [in] array parameter of this shape is
# left without its reference pointer.
#
# Usage: cmake -DFILE=<proxy file> -P widl-fix-in-arrays.cmake (in place)
if(NOT FILE)
  message(FATAL_ERROR "widl-fix-in-arrays: FILE is not set")
endif()
file(READ "${FILE}" text)

set(ws "[ \t]+")
# "/* 1866 (OPCITEMDEF *) */ 0x21, /* FC_BOGUS_ARRAY */"
set(array_pattern "/\\* ([0-9]+) [^\n]*\n${ws}0x21,\t/\\* FC_BOGUS_ARRAY \\*/")
string(REGEX MATCHALL "${array_pattern}" arrays "${text}")

set(simple_ref_in "NdrFcShort\\(0x10b\\),\t/\\* flags: must size, must free, in, simple ref \\*/")
set(stack_offset "(\n${ws}NdrFcShort\\(0x[0-9a-f]+\\),\t/\\* stack offset = [0-9]+ \\*/\n${ws})")

set(fixed 0)
foreach(array IN LISTS arrays)
  string(REGEX MATCH "${array_pattern}" _ "${array}")
  set(target ${CMAKE_MATCH_1})
  set(parameter_pattern "${simple_ref_in}${stack_offset}NdrFcShort\\(0x[0-9a-f]+\\),\t/\\* type offset = ${target} \\*/")
  string(REGEX MATCHALL "${parameter_pattern}" parameters "${text}")
  list(LENGTH parameters count)
  if(count EQUAL 0)
    continue()
  endif()
  # "/* 1884 */ 0x11, 0x0, /* FC_RP */ NdrFcShort(0xffec), /* Offset= -20 (1866) */"
  set(reference_pattern
      "/\\* ([0-9]+) \\*/\n${ws}0x11, 0x0,\t/\\* FC_RP \\*/\n${ws}NdrFcShort\\(0x[0-9a-f]+\\),\t/\\* Offset= -?[0-9]+ \\(${target}\\) \\*/")
  if(NOT text MATCHES "${reference_pattern}")
    message(FATAL_ERROR "widl-fix-in-arrays: the [in] array at type offset ${target} has no reference pointer "
                        "in ${FILE}; its parameters would leave the array on the receiving side's heap")
  endif()
  set(reference ${CMAKE_MATCH_1})
  math(EXPR reference_hex "${reference}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "${parameter_pattern}"
         "NdrFcShort(0xb),\t/* flags: must size, must free, in (mended) */\\1NdrFcShort(${reference_hex}),\t/* type offset = ${reference}: the reference pointer, mended */"
         text "${text}")
  math(EXPR fixed "${fixed} + ${count}")
endforeach()

file(WRITE "${FILE}" "${text}")
message(STATUS "widl-fix-in-arrays: ${fixed} [in] array parameters mended in ${FILE}")
