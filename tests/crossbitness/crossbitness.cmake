# The cross-bitness tests (included from tests/CMakeLists.txt). Both Windows
# builds make crossbitness_tests.exe: the console client cases of this
# folder with the cross-process suites that need no server of their own
# bitness (server calls, DA 1.0 streams), on the cross-process harness. One
# build runs its own program against the peer build's server and the peer's
# program against its own, in one WoW64 prefix: ORVANE_PEER_BUILD is the peer
# build tree (the windows-x86 preset names build/windows). Without a peer
# build the test is skipped.
set(ORVANE_PEER_BUILD "" CACHE PATH "The other Windows build tree, for the cross-bitness tests")

set(_xbit ${CMAKE_CURRENT_SOURCE_DIR}/crossbitness)
set(_xproc ${CMAKE_CURRENT_SOURCE_DIR}/crossprocess)
add_executable(crossbitness_tests
  ${_xbit}/environment.cpp ${_xbit}/peer_build.cpp ${_xbit}/console_client_test.cpp ${_xbit}/missing_proxy_test.cpp
  ${_xproc}/processes.cpp ${_xproc}/server_calls_test.cpp ${_xproc}/da10_streams_test.cpp)
target_include_directories(crossbitness_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
                                                      ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/examples)
orvane_use_opc_declarations(crossbitness_tests)
target_compile_definitions(crossbitness_tests PRIVATE UNICODE _UNICODE ${ORVANE_PLANT_VERSION_DEFINITIONS})
target_link_libraries(crossbitness_tests PRIVATE GTest::gtest GTest::gtest_main ole32 oleaut32 uuid advapi32
                                                 orvane_warnings)
target_link_options(crossbitness_tests PRIVATE -static-libgcc -static-libstdc++ -static)
# The cross-process tests compile with the same options.
orvane_reuse_precompiled_headers(crossbitness_tests crossprocess_tests)
add_dependencies(crossbitness_tests orvane_ps demo_plant_server opc_client)

if(ORVANE_PEER_BUILD)
  add_test(NAME crossbitness_tests
    COMMAND ${_xbit}/run-crossbitness.sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh
            ${CMAKE_BINARY_DIR}/wine-prefix-crossbitness ${CMAKE_BINARY_DIR}/bin ${ORVANE_PEER_BUILD}/bin)
  set_tests_properties(crossbitness_tests PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
