# The release: what the package carries beyond the library (on Windows the
# proxy/stub DLL, the demo server and the console client, each with a version
# resource), the documents and the licence, and
# `cmake --build <dir> --target package`, which makes one archive per build
# (so per architecture): Orvane-<version>-<system>-<processor>.zip on Windows,
# .tar.gz on Linux. The archive's programs and DLLs are stripped, each with its
# debug information in a separate <file>.debug beside it, which debuggers find
# through the file's debug link. A plain `cmake --install` keeps them whole;
# `cmake --install --strip` splits them as the archive does.
include(GNUInstallDirs)

# orvane_version_resource(<target> <description>): the version resource of
# <target>, from PROJECT_VERSION.
function(orvane_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(ORVANE_RC_FILE_TYPE VFT_APP)
  else()
    set(ORVANE_RC_FILE_TYPE VFT_DLL)
  endif()
  set(ORVANE_RC_NAME ${target})
  set(ORVANE_RC_DESCRIPTION "${description}")
  set(ORVANE_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${PROJECT_BINARY_DIR}/version/${target}.rc.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/version/${target}.rc INPUT ${PROJECT_BINARY_DIR}/version/${target}.rc.in)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/version/${target}.rc)
endfunction()

# orvane_install_debug_file(<target> <destination>): when the install strips,
# <target>'s debug information (from the build tree's unstripped file) goes to
# <destination>/<file>.debug, and the installed file links to it.
function(orvane_install_debug_file target destination)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(step \"--only-keep-debug;$<TARGET_FILE:${target}>;${installed}.debug\"
                   \"--add-gnu-debuglink=${installed}.debug;${installed}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" \${step} RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
          message(FATAL_ERROR \"objcopy \${step} failed\")
        endif()
      endforeach()
    endif()")
endfunction()

# The shipped programs and DLLs: what each is, and its version resource.
set(ORVANE_SHIPPED_BINARIES orvane "Orvane OPC server toolkit library")
if(WIN32)
  list(APPEND ORVANE_SHIPPED_BINARIES orvane_ps "Orvane proxy/stub DLL of the OPC interfaces")
  if(ORVANE_BUILD_EXAMPLES)
    list(APPEND ORVANE_SHIPPED_BINARIES demo_plant_server "Orvane demo plant, an OPC server program"
         opc_client "Orvane console OPC client")
  endif()
endif()
while(ORVANE_SHIPPED_BINARIES)
  list(POP_FRONT ORVANE_SHIPPED_BINARIES target description)
  if(NOT TARGET ${target})
    continue()
  endif()
  if(WIN32)
    orvane_version_resource(${target} "${description}")
  endif()
  if(NOT target STREQUAL "orvane")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  get_target_property(type ${target} TYPE)
  if(WIN32 OR type STREQUAL "EXECUTABLE")
    orvane_install_debug_file(${target} ${CMAKE_INSTALL_BINDIR})
  else()
    orvane_install_debug_file(${target} ${CMAKE_INSTALL_LIBDIR})
  endif()
endwhile()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_PACKAGE_NAME Orvane)
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvane, an OPC Data Access and Alarms and Events server toolkit library")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
string(TOLOWER "${CMAKE_SYSTEM_NAME}" _orvane_system)
set(CPACK_PACKAGE_FILE_NAME "Orvane-${PROJECT_VERSION}-${_orvane_system}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The archive holds what a user needs, and a host builds against it as the
# guide says; a compiler of another platform is refused with a message. Not
# for sanitized builds, whose library a plain host cannot link.
if(ORVANE_BUILD_TESTS AND NOT ORVANE_SANITIZE)
  set(_orvane_files LICENSE README.md docs/getting-started.md include/orvane/orvane.h
                    include/orvane/opc_interfaces.h lib/cmake/Orvane/OrvaneConfig.cmake)
  set(_orvane_guide_args "")
  set(_orvane_cases "")
  if(WIN32)
    list(APPEND _orvane_files lib/liborvane.dll.a lib/orvane.lib lib/liborvane_opc_uuid.a
                lib/cmake/Orvane/${ORVANE_PACKAGE_TOOLCHAIN})
    set(_orvane_binaries bin/orvane.dll bin/orvane_ps.dll)
    if(ORVANE_BUILD_EXAMPLES)
      list(APPEND _orvane_binaries bin/demo_plant_server.exe bin/opc_client.exe)
    endif()
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _orvane_emulator)
    set(_orvane_guide_args -DWINDRES=${CMAKE_RC_COMPILER} -DVERSION=${PROJECT_VERSION}
        -DTOOLCHAIN_NAME=${ORVANE_PACKAGE_TOOLCHAIN} -DGUIDE=${PROJECT_SOURCE_DIR}/docs/getting-started.md
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/package -DGENERATOR=${CMAKE_GENERATOR}
        "-DEMULATOR=${_orvane_emulator}")
    list(APPEND _orvane_cases "linux_compiler|native|built for Windows, ${ORVANE_PACKAGE_BITS}-bit, but .* builds for Linux")
    if(ORVANE_PACKAGE_BITS EQUAL 64)
      find_program(ORVANE_MINGW_I686_GCC i686-w64-mingw32-gcc)
      if(ORVANE_MINGW_I686_GCC)
        list(APPEND _orvane_cases "windows_32_bit|${PROJECT_SOURCE_DIR}/tests/package/mingw-w64-i686-consumer.cmake|built for Windows, 64-bit, but .* builds for Windows, 32-bit")
      endif()
    else()
      list(APPEND _orvane_cases "windows_64_bit|${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake|built for Windows, 32-bit, but .* builds for Windows, 64-bit")
    endif()
  else()
    set(_orvane_binaries ${CMAKE_INSTALL_LIBDIR}/liborvane.so.${PROJECT_VERSION})
    list(APPEND _orvane_cases "windows_compiler|${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake|built for Linux, ${ORVANE_PACKAGE_BITS}-bit, but .* builds for Windows")
  endif()
  add_test(NAME release_package
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/release_package_test
            -DCPACK=${CMAKE_CPACK_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DFILES=${_orvane_files}"
            "-DBINARIES=${_orvane_binaries}" ${_orvane_guide_args}
            -P ${PROJECT_SOURCE_DIR}/tests/package/release_package_test.cmake)
  set_tests_properties(release_package PROPERTIES TIMEOUT 600)
  list(JOIN _orvane_cases "^" _orvane_cases)
  add_test(NAME package_wrong_compiler
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/package_wrong_compiler
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/package -DGENERATOR=${CMAKE_GENERATOR}
            "-DCASES=${_orvane_cases}" -P ${PROJECT_SOURCE_DIR}/tests/package/wrong_compiler_test.cmake)
  set_tests_properties(package_wrong_compiler PROPERTIES TIMEOUT 600)
  if(WIN32)
    add_test(NAME package_link_choice
      COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/package_link_choice
              -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/package -DGENERATOR=${CMAKE_GENERATOR}
              -P ${PROJECT_SOURCE_DIR}/tests/package/link_choice_test.cmake)
    set_tests_properties(package_link_choice PROPERTIES TIMEOUT 300)
  endif()
endif()
