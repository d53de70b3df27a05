# `cmake --install` puts the public headers (with the generated OPC
# declarations), the library (with its import library and the OPC IID library
# on Windows) and a CMake package into the prefix, so that a host project finds
# it with find_package(Orvane) and links Orvane::orvane.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVANE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvane)

set_target_properties(orvane PROPERTIES EXPORT_NAME orvane)
install(TARGETS orvane EXPORT OrvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/orvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
# The OPC declarations widl generated, beside orvane/opc.h that includes them,
# and on Windows the IID library that Orvane::orvane links for its clients.
install(FILES ${ORVANE_OPC_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane)
if(WIN32)
  install(TARGETS orvane_opc_uuid EXPORT OrvaneTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(EXPORT OrvaneTargets NAMESPACE Orvane:: DESTINATION ${ORVANE_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OrvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake INSTALL_DESTINATION ${ORVANE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake ${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  DESTINATION ${ORVANE_PACKAGE_DIR})

# A host project built against the installed tree: installs into the build
# tree, configures tests/api/install_host/ with find_package(Orvane), builds
# and runs it. The Windows cross build builds the host with the same
# toolchain (so it links orvane.dll through the installed import library) and
# runs it under Wine. Skipped for sanitized builds, whose library a plain host
# cannot link.
if(ORVANE_BUILD_TESTS AND NOT ORVANE_SANITIZE)
  set(_orvane_host_args -DCXX=${CMAKE_CXX_COMPILER})
  if(CMAKE_CROSSCOMPILING)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _orvane_emulator)
    set(_orvane_host_args -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} "-DEMULATOR=${_orvane_emulator}"
                          -DEXE_SUFFIX=${CMAKE_EXECUTABLE_SUFFIX})
  endif()
  add_test(NAME install_package
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/install_package_test
            -DHOST_SOURCE=${PROJECT_SOURCE_DIR}/tests/api/install_host -DGENERATOR=${CMAKE_GENERATOR}
            ${_orvane_host_args} -DCONFIG=$<CONFIG>
            -P ${PROJECT_SOURCE_DIR}/tests/api/install_package_test.cmake)
  set_tests_properties(install_package PROPERTIES TIMEOUT 300)
endif()
