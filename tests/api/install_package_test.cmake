# Installs the build tree into WORK_DIR/prefix, builds the host project in
# HOST_SOURCE against it with find_package(Orvane) (a C++ host and the C host
# C_HOST_SOURCE), and runs both hosts.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DHOST_SOURCE=... -DC_HOST_SOURCE=... -DGENERATOR=...
#         -DCC=... -DCXX=... [-DCONFIG=...] -P install_package_test.cmake
# A cross build gives -DTOOLCHAIN=<file> instead of -DCC and -DCXX, -DEMULATOR=<command|args>
# that runs the hosts, and -DEXE_SUFFIX=.exe.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})
foreach(file include/orvane/orvane.h include/orvane/orvane_api.h include/orvane/orvane_string.h
             include/orvane/orvane_registration.h include/orvane/platform.h include/orvane/opc.h
             include/orvane/opc_interfaces.h)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

if(TOOLCHAIN)
  # Names the package directly (Orvane_DIR), as a user without the toolchain file of the package
  # would; the release package test finds it through CMAKE_PREFIX_PATH with the package's own.
  set(compiler_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DOrvane_DIR=${prefix}/lib/cmake/Orvane)
else()
  set(compiler_args -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX})
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
run(${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/host -G ${GENERATOR} ${compiler_args}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release -DORVANE_C_HOST_SOURCE=${C_HOST_SOURCE})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
run(${emulator} ${WORK_DIR}/host/installed_host${EXE_SUFFIX})
run(${emulator} ${WORK_DIR}/host/installed_c_host${EXE_SUFFIX} 5)
