# Checks the host reference (docs/reference/) against the library:
#   cmake -DNAMES=<exported_names.txt> -DHEADERS=<include/orvane> -DDOCS=<docs/reference>
#         -DCC=<c compiler> -DINCLUDE_DIR=<include> -DWORK_DIR=<dir> -P reference_pages_test.cmake
#
#   - every export on the list (the list the DLL's export table is checked
#     against) has its page, <Name>.md, and every page is named after an export;
#     so the day a function is exported its page is required, and a page of a
#     function not exported fails;
#   - every function page has the sections a host looks for, and its synopsis
#     holds the function's declaration exactly as the headers declare it;
#   - every example is C that compiles against the headers (C11, every warning
#     an error) and calls the function of its page;
#   - the index (README.md) links every page, and nothing but pages.
cmake_minimum_required(VERSION 3.25)

foreach(var NAMES HEADERS DOCS CC INCLUDE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "reference_pages_test: ${var} is not set")
  endif()
endforeach()

file(REAL_PATH ${DOCS} DOCS)
file(REAL_PATH ${HEADERS} HEADERS)

set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

# The exports: plain function names, and "class NAME" for an exported class.
file(STRINGS ${NAMES} lines)
set(functions "")
set(classes "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^class[ \t]+([A-Za-z_][A-Za-z0-9_]*)$")
    list(APPEND classes ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    list(APPEND functions ${line})
  endif()
endforeach()
set(exports ${functions} ${classes})

# Whitespace runs become one space, so that line breaks do not count.
function(normalise out text)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The declarations: "ORVANE_API <declaration>;" from the start of a line to
# its semicolon, over as many lines as it takes. (The match leaves the
# semicolon out, which would split the list; it is put back below.)
file(GLOB headers ${HEADERS}/*.h)
foreach(header IN LISTS headers)
  file(READ ${header} text)
  string(REGEX MATCHALL "\nORVANE_API [^;]*" found "${text}")
  foreach(declaration IN LISTS found)
    string(REGEX REPLACE "^\nORVANE_API " "" declaration "${declaration}")
    normalise(declaration "${declaration};")
    if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)\\(")
      set(declaration_of_${CMAKE_MATCH_1} "${declaration}")
    endif()
  endforeach()
endforeach()

# The body of section `heading` of a page (up to the next "## " heading).
function(section out text heading)
  string(FIND "${text}" "\n## ${heading}\n" start)
  if(start LESS 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "\n## ${heading}\n" skip)
  math(EXPR start "${start} + ${skip}")
  string(SUBSTRING "${text}" ${start} -1 body)
  string(FIND "${body}" "\n## " end)
  if(end GREATER_EQUAL 0)
    string(SUBSTRING "${body}" 0 ${end} body)
  endif()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# The first ```c block of a text.
function(c_block out text)
  if(text MATCHES "```c\n([^`]*)```")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB pages RELATIVE ${DOCS} ${DOCS}/*.md)
list(REMOVE_ITEM pages README.md)
foreach(name IN LISTS exports)
  if(NOT "${name}.md" IN_LIST pages)
    problem("${name} is exported and has no page ${name}.md")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(examples "")
set(function_sections Synopsis Parameters Returns Errors "Threads and locks" Example)
set(class_sections Synopsis Example)
foreach(page IN LISTS pages)
  string(REGEX REPLACE "\\.md$" "" name ${page})
  if(NOT name IN_LIST exports)
    problem("${page} names no export (not in ${NAMES})")
    continue()
  endif()
  file(READ ${DOCS}/${page} text)
  if(NOT text MATCHES "^# ${name}\n")
    problem("${page} does not start with the title '# ${name}'")
  endif()
  if(name IN_LIST classes)
    set(required ${class_sections})
  else()
    set(required ${function_sections})
  endif()
  foreach(heading IN LISTS required)
    section(body "${text}" "${heading}")
    string(STRIP "${body}" body)
    if(body STREQUAL "")
      problem("${page} has no section '## ${heading}' (or it is empty)")
    endif()
  endforeach()

  if(name IN_LIST functions)
    section(synopsis "${text}" Synopsis)
    c_block(synopsis "${synopsis}")
    normalise(synopsis "${synopsis}")
    if(NOT DEFINED declaration_of_${name})
      problem("${name} is exported but no header declares it with ORVANE_API")
    else()
      string(FIND "${synopsis}" "${declaration_of_${name}}" at)
      if(at LESS 0)
        problem("${page}: the synopsis lacks the declaration '${declaration_of_${name}}'")
      endif()
    endif()
  endif()

  section(example "${text}" Example)
  c_block(example "${example}")
  if(example STREQUAL "")
    problem("${page}: the example is not a ```c block")
  elseif(NOT example MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
    problem("${page}: the example does not use ${name}")
  else()
    file(WRITE ${WORK_DIR}/${name}.c "#include <orvane/orvane.h>\n#include <stdio.h>\n\n${example}")
    list(APPEND examples ${WORK_DIR}/${name}.c)
  endif()
endforeach()

# One compiler run for every example, each its own translation unit. Each
# begins with orvane/orvane.h (<windows.h> and all on Windows), which is
# compiled once, with the examples' own options, into a precompiled header the
# compiler takes in its place: first on the include path is a header of the
# same name that includes the real one, with its precompiled form beside it
# (should the compiler refuse that, it reads the header itself).
set(example_options -std=c11 -Wall -Wextra -Werror -pedantic)
if(examples)
  set(precompiled ${WORK_DIR}/precompiled)
  file(WRITE ${precompiled}/orvane/orvane.h "#include \"${INCLUDE_DIR}/orvane/orvane.h\"\n")
  execute_process(COMMAND ${CC} ${example_options} -I${INCLUDE_DIR} -x c-header ${precompiled}/orvane/orvane.h
                          -o ${precompiled}/orvane/orvane.h.gch
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    problem("orvane/orvane.h does not compile as C11 with every warning an error:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CC} ${example_options} -I${precompiled} -I${INCLUDE_DIR} -fsyntax-only ${examples}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    problem("examples that do not compile (sources in ${WORK_DIR}):\n${out}${err}")
  endif()
endif()

file(READ ${DOCS}/README.md index)
foreach(page IN LISTS pages)
  string(FIND "${index}" "](${page})" at)
  if(at LESS 0)
    problem("README.md does not link ${page}")
  endif()
endforeach()
# Links to pages of this folder: "(Name.md)" (no brackets in the match: CMake
# lists do not split inside them).
string(REGEX MATCHALL "\\([A-Za-z0-9_]+\\.md\\)" links "${index}")
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\(|\\)$" "" target "${link}")
  if(NOT EXISTS ${DOCS}/${target})
    problem("README.md links ${target}, which does not exist")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "the reference pages do not match the library:\n${problems}")
endif()
list(LENGTH pages count)
message(STATUS "${count} reference pages match the exports, their declarations and the index")
