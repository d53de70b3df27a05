# `cmake --install` puts the public headers (with the generated OPC
# declarations), the library (with its import library and the OPC IID library
# on Windows) and a CMake package into the prefix, so that a host project finds
# it with find_package(Orvane) and links Orvane::orvane. The Linux build
# installs a pkg-config file beside it (lib/pkgconfig/orvane.pc) for hosts
# built without CMake.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVANE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvane)

set_target_properties(orvane PROPERTIES EXPORT_NAME orvane)
install(TARGETS orvane EXPORT OrvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
# The OPC declarations widl generated, beside orvane/opc.h that includes them,
# and on Windows the IID library that Orvane::orvane links for its clients.
install(FILES ${ORVANE_OPC_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane)
if(WIN32)
  install(TARGETS orvane_opc_uuid EXPORT OrvaneTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(EXPORT OrvaneTargets NAMESPACE Orvane:: DESTINATION ${ORVANE_PACKAGE_DIR})
if(WIN32)
  # orvane.lib, for hosts built with MSVC's tools, beside liborvane.dll.a.
  if(ORVANE_MSVC_IMPORT_LIBRARY)
    install(FILES ${ORVANE_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  # The cross toolchain file this build used (a host builds with the same
  # compiler, for the same architecture, as the library) and the Wine runner
  # it names as the emulator, in the package's directory:
  # -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/Orvane/<file>.
  if(CMAKE_CROSSCOMPILING AND CMAKE_TOOLCHAIN_FILE)
    install(FILES ${CMAKE_TOOLCHAIN_FILE} DESTINATION ${ORVANE_PACKAGE_DIR})
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh DESTINATION ${ORVANE_PACKAGE_DIR})
  endif()
endif()

# The package knows the platform it was built for; OrvaneConfig.cmake refuses
# a consuming compiler of another one, with a message saying so. The version
# file leaves the bitness to it (ARCH_INDEPENDENT): rejected there, a
# 32-bit consumer would only read that no suitable version was found.
if(CMAKE_CROSSCOMPILING AND CMAKE_TOOLCHAIN_FILE)
  get_filename_component(ORVANE_PACKAGE_TOOLCHAIN ${CMAKE_TOOLCHAIN_FILE} NAME)
else()
  set(ORVANE_PACKAGE_TOOLCHAIN "")
endif()
math(EXPR ORVANE_PACKAGE_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OrvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake INSTALL_DESTINATION ${ORVANE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake ${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  DESTINATION ${ORVANE_PACKAGE_DIR})

# orvane.pc names its directories relative to its own (${pcfiledir}), so it
# stays right whatever prefix `cmake --install --prefix` is given; absolute
# install directories are written as they are.
if(NOT WIN32)
  set(ORVANE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(IS_ABSOLUTE "${ORVANE_PC_DIR}")
    set(ORVANE_PC_PREFIX "")
  else()
    file(RELATIVE_PATH ORVANE_PC_PREFIX /orvane-prefix/${ORVANE_PC_DIR} /orvane-prefix)
    string(REGEX REPLACE "/$" "" ORVANE_PC_PREFIX "${ORVANE_PC_PREFIX}")
  endif()
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(ORVANE_PC_${kind} ${CMAKE_INSTALL_${kind}})
    else()
      set(ORVANE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/orvane.pc.in ${PROJECT_BINARY_DIR}/orvane.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/orvane.pc DESTINATION ${ORVANE_PC_DIR})
endif()

# A host project built against the installed tree: installs into the build
# tree, configures tests/api/install_host/ with find_package(Orvane), builds
# its C++ host and the C host of examples/c_host/, and runs both. The Windows cross build builds the host with the same
# toolchain (so it links orvane.dll through the installed import library) and
# runs it under Wine. Skipped for sanitized builds, whose library a plain host
# cannot link.
if(ORVANE_BUILD_TESTS AND NOT ORVANE_SANITIZE)
  set(_orvane_host_args -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER})
  if(CMAKE_CROSSCOMPILING)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _orvane_emulator)
    set(_orvane_host_args -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} "-DEMULATOR=${_orvane_emulator}"
                          -DEXE_SUFFIX=${CMAKE_EXECUTABLE_SUFFIX})
  endif()
  add_test(NAME install_package
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/install_package_test
            -DHOST_SOURCE=${PROJECT_SOURCE_DIR}/tests/api/install_host
            -DC_HOST_SOURCE=${PROJECT_SOURCE_DIR}/examples/c_host/c_host.c -DGENERATOR=${CMAKE_GENERATOR}
            ${_orvane_host_args} -DCONFIG=$<CONFIG>
            -P ${PROJECT_SOURCE_DIR}/tests/api/install_package_test.cmake)
  set_tests_properties(install_package PROPERTIES TIMEOUT 300)

  # The getting-started guide followed from start to finish: its host built
  # against the installed tree, registered, started by COM for the console
  # client, ended after it, unregistered (the 64-bit build, which the guide
  # describes).
  if(WIN32 AND ORVANE_BUILD_EXAMPLES AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_test(NAME getting_started_guide
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/getting_started_test.sh ${PROJECT_BINARY_DIR}
              ${PROJECT_SOURCE_DIR}/docs/getting-started.md ${PROJECT_BINARY_DIR}/getting_started_test
              ${CMAKE_GENERATOR})
    set_tests_properties(getting_started_guide PROPERTIES TIMEOUT 600)
  endif()

  # The same hosts built by a plain compiler line through pkg-config.
  if(NOT WIN32)
    find_program(ORVANE_PKG_CONFIG NAMES pkg-config pkgconf)
    add_test(NAME pkg_config_package
      COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/pkg_config_test
              -DPKG_CONFIG=${ORVANE_PKG_CONFIG} -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER}
              -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DVERSION=${PROJECT_VERSION}
              -DC_HOST_SOURCE=${PROJECT_SOURCE_DIR}/examples/c_host/c_host.c
              -DCXX_HOST_SOURCE=${PROJECT_SOURCE_DIR}/tests/api/install_host/main.cpp -DCONFIG=$<CONFIG>
              -P ${PROJECT_SOURCE_DIR}/tests/api/pkg_config_test.cmake)
    set_tests_properties(pkg_config_package PROPERTIES TIMEOUT 300)
  endif()
endif()
