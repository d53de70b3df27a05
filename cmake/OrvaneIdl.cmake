# The OPC interface declarations of both builds come from Orvane's own IDL
# (idl/opc_interfaces.idl). widl runs at build time and writes into the build
# tree:
#   generated/include/orvane/opc_interfaces.h  the C/C++ declarations, included
#                                             through orvane/opc.h
#   generated/opc_interfaces_i.c              the IID definitions
#
# IIDs: on Windows the generated header only declares them (the SDK's
# DEFINE_GUID), and the static library orvane_opc_uuid, compiled from the _i.c
# file, defines them, as the SDK's libuuid does for the system interfaces;
# orvane links it publicly, so the library and every client that links
# Orvane::orvane get it. On Linux the platform layer's DEFINE_GUID makes each
# IID an inline definition in the header, so there is nothing to link.
#
# Outputs: ORVANE_OPC_GENERATED_INCLUDE_DIR, ORVANE_OPC_HEADER, the target
# orvane_opc_idl (the generation step), on Windows the library orvane_opc_uuid,
# and orvane_use_opc_declarations() for the targets that offer orvane/opc.h.

find_program(ORVANE_WIDL NAMES x86_64-w64-mingw32-widl widl
  DOC "widl, the IDL compiler (Debian package mingw-w64-tools)")
if(NOT ORVANE_WIDL)
  message(FATAL_ERROR "widl was not found. It turns idl/*.idl into the OPC interface declarations on both "
                      "builds: install Debian's mingw-w64-tools (scripts/install-deps.sh linux), or set "
                      "ORVANE_WIDL to its path.")
endif()

# The system IDL the OPC IDL imports (oaidl.idl and what it imports). The
# cross toolchain confines searches to its own root; these live on the host.
find_path(ORVANE_WINE_IDL_DIR oaidl.idl
  PATHS /usr/include/wine/wine/windows /usr/include/wine/windows /usr/local/include/wine/wine/windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "Directory of Wine's IDL files (Debian package libwine-dev)")
if(NOT ORVANE_WINE_IDL_DIR)
  message(FATAL_ERROR "Wine's IDL files (oaidl.idl) were not found. widl imports them for VARIANT, FILETIME "
                      "and IUnknown: install Debian's libwine-dev (scripts/install-deps.sh linux), or set "
                      "ORVANE_WINE_IDL_DIR to the directory that holds oaidl.idl.")
endif()

set(ORVANE_OPC_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated/include)
set(ORVANE_OPC_HEADER ${ORVANE_OPC_GENERATED_INCLUDE_DIR}/orvane/opc_interfaces.h)
set(_orvane_opc_iids ${PROJECT_BINARY_DIR}/generated/opc_interfaces_i.c)
set(_orvane_idl_dir ${PROJECT_SOURCE_DIR}/idl)
# The top file includes the others textually: any of them changes the output.
file(GLOB _orvane_idl_sources CONFIGURE_DEPENDS ${_orvane_idl_dir}/*.idl)

file(MAKE_DIRECTORY ${ORVANE_OPC_GENERATED_INCLUDE_DIR}/orvane)
add_custom_command(
  OUTPUT ${ORVANE_OPC_HEADER} ${_orvane_opc_iids}
  COMMAND ${ORVANE_WIDL} -I ${_orvane_idl_dir} -I ${ORVANE_WINE_IDL_DIR}
          -h -H ${ORVANE_OPC_HEADER} -u -U ${_orvane_opc_iids} ${_orvane_idl_dir}/opc_interfaces.idl
  DEPENDS ${_orvane_idl_sources}
  COMMENT "widl: OPC interface declarations from idl/opc_interfaces.idl"
  VERBATIM)
add_custom_target(orvane_opc_idl DEPENDS ${ORVANE_OPC_HEADER} ${_orvane_opc_iids})

# The proxy/stub code of the Windows build: widl's interpreted stubless mode
# (-Oif) writes format strings and tables only, so marshalling (and its
# exception handling) runs inside rpcrt4; --dlldata-only writes the list that
# names the proxy file. src/proxystub/ wraps both into orvane_ps.dll.
# widl-fix-out-strings.cmake mends the [out] string parameters of widl's
# output and widl-fix-in-arrays.cmake its [in] arrays of pointer-holding
# types (see there); widl-check-out-parameters.cmake then fails the build
# if any [out] parameter still misses its reference pointer.
set(ORVANE_OPC_PROXY_SOURCE ${PROJECT_BINARY_DIR}/generated/opc_interfaces_p.c)
set(ORVANE_OPC_DLLDATA_SOURCE ${PROJECT_BINARY_DIR}/generated/dlldata.c)
if(WIN32)
  # The format strings differ between 32- and 64-bit stack layouts.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_orvane_widl_bitness --win64)
  else()
    set(_orvane_widl_bitness --win32)
  endif()
  add_custom_command(
    OUTPUT ${ORVANE_OPC_PROXY_SOURCE}
    COMMAND ${ORVANE_WIDL} -I ${_orvane_idl_dir} -I ${ORVANE_WINE_IDL_DIR}
            -p -Oif ${_orvane_widl_bitness} -P ${ORVANE_OPC_PROXY_SOURCE} ${_orvane_idl_dir}/opc_interfaces.idl
    COMMAND ${CMAKE_COMMAND} -DFILE=${ORVANE_OPC_PROXY_SOURCE}
            -P ${PROJECT_SOURCE_DIR}/cmake/widl-fix-out-strings.cmake
    COMMAND ${CMAKE_COMMAND} -DFILE=${ORVANE_OPC_PROXY_SOURCE}
            -P ${PROJECT_SOURCE_DIR}/cmake/widl-fix-in-arrays.cmake
    COMMAND ${CMAKE_COMMAND} -DFILE=${ORVANE_OPC_PROXY_SOURCE}
            -P ${PROJECT_SOURCE_DIR}/cmake/widl-check-out-parameters.cmake
    DEPENDS ${_orvane_idl_sources} ${PROJECT_SOURCE_DIR}/cmake/widl-fix-out-strings.cmake
            ${PROJECT_SOURCE_DIR}/cmake/widl-fix-in-arrays.cmake
            ${PROJECT_SOURCE_DIR}/cmake/widl-check-out-parameters.cmake
    COMMENT "widl: OPC proxy/stub code from idl/opc_interfaces.idl"
    VERBATIM)
  add_custom_command(
    OUTPUT ${ORVANE_OPC_DLLDATA_SOURCE}
    COMMAND ${ORVANE_WIDL} --dlldata-only --dlldata=${ORVANE_OPC_DLLDATA_SOURCE} opc_interfaces
    COMMENT "widl: the proxy file list of orvane_ps.dll"
    VERBATIM)
  add_custom_target(orvane_opc_proxy_sources DEPENDS ${ORVANE_OPC_PROXY_SOURCE} ${ORVANE_OPC_DLLDATA_SOURCE})
endif()

if(WIN32)
  add_library(orvane_opc_uuid STATIC ${_orvane_opc_iids})
  add_dependencies(orvane_opc_uuid orvane_opc_idl)
  # The warning flags only: a static library's private links would become part
  # of the installed package.
  target_compile_options(orvane_opc_uuid PRIVATE $<TARGET_PROPERTY:orvane_warnings,INTERFACE_COMPILE_OPTIONS>)
endif()

# orvane/opc.h for a target and everything that links it: the generated
# header, the IIDs (orvane_opc_uuid on Windows) and,
# on Linux, the SDK stand-ins the generated header includes (<windows.h>,
# <oaidl.h>, ...), which forward to Orvane's platform layer.
function(orvane_use_opc_declarations target)
  add_dependencies(${target} orvane_opc_idl)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${ORVANE_OPC_GENERATED_INCLUDE_DIR}>)
  if(WIN32)
    target_link_libraries(${target} PUBLIC orvane_opc_uuid)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include/orvane/linux/sdk>
                                                $<INSTALL_INTERFACE:include/orvane/linux/sdk>)
  endif()
endfunction()
