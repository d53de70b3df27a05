# Installs the build tree, moves the installed tree elsewhere, and builds the
# C host and a C++ host against it with nothing but a compiler line and
# pkg-config, then runs both (with no LD_LIBRARY_PATH).
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DPKG_CONFIG=<pkg-config> -DCC=... -DCXX=...
#         -DLIBDIR=<CMAKE_INSTALL_LIBDIR> -DVERSION=<x.y.z> -DC_HOST_SOURCE=... -DCXX_HOST_SOURCE=...
#         [-DCONFIG=...] -P pkg_config_test.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed (scripts/install-deps.sh linux installs it)")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(installed ${WORK_DIR}/installed)
set(moved ${WORK_DIR}/moved)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${installed} ${config_args})
# Beside the CMake package.
foreach(file ${LIBDIR}/pkgconfig/orvane.pc ${LIBDIR}/cmake/Orvane/OrvaneConfig.cmake)
  if(NOT EXISTS ${installed}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The file names its directories relative to itself: the tree works wherever it is.
file(RENAME ${installed} ${moved})

# Only the moved tree is searched.
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${moved}/${LIBDIR}/pkgconfig PKG_CONFIG_PATH=
               ${PKG_CONFIG})
run(${pkg_config} --modversion orvane)
if(NOT output STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version '${output}', the build is ${VERSION}")
endif()
run(${pkg_config} --variable=libdir orvane)
file(REAL_PATH "${output}" libdir)
file(REAL_PATH ${moved}/${LIBDIR} expected_libdir)
if(NOT libdir STREQUAL expected_libdir)
  message(FATAL_ERROR "pkg-config's libdir is ${libdir}, not the moved tree's ${expected_libdir}")
endif()
run(${pkg_config} --cflags orvane)
separate_arguments(cflags UNIX_COMMAND "${output}")
run(${pkg_config} --libs orvane)
separate_arguments(libs UNIX_COMMAND "${output}")

set(strict -Wall -Wextra -Werror -pedantic)
# Nothing but pkg-config's flags: its run path finds the library.
run(${CC} -std=c11 ${strict} ${cflags} ${C_HOST_SOURCE} ${libs} -o ${WORK_DIR}/c_host)
run(${CXX} -std=c++17 ${strict} ${cflags} ${CXX_HOST_SOURCE} ${libs} -o ${WORK_DIR}/cxx_host)
run(${WORK_DIR}/c_host 5)
message(STATUS "${output}")
run(${WORK_DIR}/cxx_host)
message(STATUS "${output}")
