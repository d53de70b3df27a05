# Builds a C host and a C++ host the way a Visual C++ project builds them
# (clang in MSVC mode: the MSVC ABI, MSVC's name decoration and calling
# conventions; lld-link, MSVC's linker's stand-in), links them against
# orvane.lib, and runs them beside orvane.dll. Also checks that orvane.lib
# imports exactly what orvane.dll exports.
#   cmake -DCLANG=... -DLLD_LINK=... -DLLVM_DLLTOOL=... -DLLVM_NM=... -DOBJDUMP=...
#         -DTRIPLE=x86_64-pc-windows-msvc|i686-pc-windows-msvc -DSDK_ROOT=<mingw-w64 root>
#         -DINCLUDE_DIRS=<dir|dir...> -DORVANE_LIB=... -DOPC_UUID_LIB=... -DORVANE_DLL=...
#         -DSOURCE_DIR=<tests/msvc> -DWORK_DIR=... -DEMULATOR=<command|args> -P msvc_hosts_test.cmake
#
# No MSVC headers or run time exist on the build machine: the Windows SDK
# names come from mingw-w64's headers and import libraries, and the hosts link
# no C run time (msvc_runtime.c gives the little they need; the compiler's
# block copies come from ucrtbase.dll). -fgnuc-version lets mingw-w64's headers
# keep their GNU attributes (which clang understands in MSVC mode too) instead
# of defining __attribute__ away, and _X86_ is what those headers expect on
# 32-bit x86, as mingw-w64's gcc defines it.
cmake_minimum_required(VERSION 3.25)

foreach(var CLANG LLD_LINK LLVM_DLLTOOL LLVM_NM OBJDUMP TRIPLE SDK_ROOT INCLUDE_DIRS ORVANE_LIB OPC_UUID_LIB
            ORVANE_DLL SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "msvc_hosts_test: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  if(NOT out STREQUAL "")
    message(STATUS "${out}")
  endif()
endfunction()

if(TRIPLE MATCHES "^i[3-6]86")
  set(machine x86)
  set(dlltool_machine i386)
  set(decoration _)  # the leading underscore of C names on 32-bit x86
  set(sdk_defines -D_X86_=1)
  # mingw-w64's import libraries carry no safe exception handler tables,
  # which lld-link asks of every object on 32-bit x86 by default.
  set(link_options /safeseh:no)
else()
  set(machine x64)
  set(dlltool_machine i386:x86-64)
  set(decoration "")
  set(sdk_defines "")
  set(link_options "")
endif()

# orvane.lib imports every function orvane.dll exports, under the DLL's
# names, and nothing else.
execute_process(COMMAND ${OBJDUMP} -p ${ORVANE_DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
# objdump -p: the name table has one "[   n] Name" row per named entry.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" table "${dump}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" exports "${table}")
list(TRANSFORM exports REPLACE "^\t\\[ *[0-9]+\\] " "")
execute_process(COMMAND ${LLVM_NM} ${ORVANE_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
string(REGEX MATCHALL "__imp_[A-Za-z0-9_]+" imports "${symbols}")
list(TRANSFORM imports REPLACE "^__imp_${decoration}" "")
list(SORT exports)
list(SORT imports)
if(NOT exports OR NOT imports STREQUAL exports)
  message(FATAL_ERROR "orvane.lib does not import what orvane.dll exports:\n"
                      "  orvane.dll: ${exports}\n  orvane.lib: ${imports}")
endif()

set(includes -isystem ${SDK_ROOT}/include)
string(REPLACE "|" ";" dirs "${INCLUDE_DIRS}")
foreach(dir IN LISTS dirs)
  list(APPEND includes -I${dir})
endforeach()
set(compile ${CLANG} --target=${TRIPLE} -fgnuc-version=4.2.1 ${sdk_defines} -DUNICODE -D_UNICODE ${includes}
            -Wall -Wextra -Werror -c)

run(${LLVM_DLLTOOL} -m ${dlltool_machine} -D ucrtbase.dll -d ${SOURCE_DIR}/ucrtbase.def -l ucrtbase.lib)
run(${compile} -std=c11 -pedantic ${SOURCE_DIR}/msvc_runtime.c -o msvc_runtime.obj)
run(${compile} -std=c11 -pedantic ${SOURCE_DIR}/msvc_c_host.c -o msvc_c_host.obj)
run(${compile} -x c++ -std=c++17 -fno-exceptions -fno-rtti ${SOURCE_DIR}/msvc_cpp_host.cpp -o msvc_cpp_host.obj)

set(sdk_libs "")
foreach(lib kernel32 ole32 oleaut32 uuid)
  list(APPEND sdk_libs ${SDK_ROOT}/lib/lib${lib}.a)
endforeach()
foreach(host msvc_c_host msvc_cpp_host)
  run(${LLD_LINK} /nologo /machine:${machine} /subsystem:console /nodefaultlib /entry:HostEntry ${link_options}
      /out:${host}.exe ${host}.obj msvc_runtime.obj ${ORVANE_LIB} ${OPC_UUID_LIB} ucrtbase.lib ${sdk_libs})
endforeach()

# Windows loads orvane.dll from beside the program.
file(COPY ${ORVANE_DLL} DESTINATION ${WORK_DIR})
string(REPLACE "|" ";" emulator "${EMULATOR}")
run(${emulator} ${WORK_DIR}/msvc_c_host.exe)
run(${emulator} ${WORK_DIR}/msvc_cpp_host.exe)
