# The functions the public headers declare for export, read from the headers
# themselves: lines "MACRO <type> <Name>(" where MACRO is ORVANE_API (the host
# functions, include/orvane/*.h) or ORV_PLATFORM_API (the platform functions
# of the Linux build, include/orvane/linux/*.h). Used by the build (the Linux
# library's version script) and by the export tests of both builds, in a
# build and in `cmake -P` scripts alike.

# orvane_declared_functions(<out-var> <macro> <header>...)
function(orvane_declared_functions out macro)
  set(names "")
  foreach(header IN LISTS ARGN)
    file(STRINGS ${header} declarations REGEX "^${macro} ")
    foreach(line IN LISTS declarations)
      if(line MATCHES "^${macro} [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# orvane_linux_exports(<out-var> <include/orvane directory>): every function
# liborvane.so exports, and the headers they come from in <out-var>_HEADERS.
function(orvane_linux_exports out include_dir)
  file(GLOB host_headers ${include_dir}/*.h)
  file(GLOB platform_headers ${include_dir}/linux/*.h)
  orvane_declared_functions(host ORVANE_API ${host_headers})
  orvane_declared_functions(platform ORV_PLATFORM_API ${platform_headers})
  set(${out} ${host} ${platform} PARENT_SCOPE)
  set(${out}_HEADERS ${host_headers} ${platform_headers} PARENT_SCOPE)
endfunction()

# orvane_windows_exports(<out-var> <include/orvane directory>): every function
# orvane.dll exports (the host functions), and the headers they come from in
# <out-var>_HEADERS.
function(orvane_windows_exports out include_dir)
  file(GLOB host_headers ${include_dir}/*.h)
  orvane_declared_functions(host ORVANE_API ${host_headers})
  set(${out} ${host} PARENT_SCOPE)
  set(${out}_HEADERS ${host_headers} PARENT_SCOPE)
endfunction()

# orvane_write_module_definition(<file> <dll name> <function>...): a module
# definition file naming the functions <dll name> exports. llvm-dlltool turns
# it into the import library MSVC's linker (and lld-link) takes. The host
# functions use the C calling convention, so on 32-bit x86 the tool gives each
# symbol its leading underscore itself and the names stay plain here.
function(orvane_write_module_definition file dll)
  list(JOIN ARGN "\n  " lines)
  file(CONFIGURE OUTPUT ${file} CONTENT "LIBRARY ${dll}\nEXPORTS\n  ${lines}\n" @ONLY)
endfunction()

# orvane_add_msvc_import_library(<target>): orvane.lib beside <target>'s
# MinGW import library, for hosts built with MSVC's tools, made from the
# module definition of the functions the headers export. Sets
# ORVANE_MSVC_IMPORT_LIBRARY to its path, empty when llvm-dlltool is missing.
function(orvane_add_msvc_import_library target)
  find_program(ORVANE_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16
    DOC "llvm-dlltool, which makes orvane.lib for MSVC-built hosts (Debian package llvm)")
  if(NOT ORVANE_LLVM_DLLTOOL)
    message(WARNING "llvm-dlltool was not found: no orvane.lib for MSVC-built hosts (install Debian's llvm)")
    set(ORVANE_MSVC_IMPORT_LIBRARY "" PARENT_SCOPE)
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(machine i386)
  else()
    set(machine i386:x86-64)
  endif()
  orvane_windows_exports(exported ${PROJECT_SOURCE_DIR}/include/orvane)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exported_HEADERS})
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/${target}.lib)
  orvane_write_module_definition(${def} ${target}.dll ${exported})
  add_custom_command(OUTPUT ${lib}
    COMMAND ${ORVANE_LLVM_DLLTOOL} -m ${machine} -D ${target}.dll -d ${def} -l ${lib}
    DEPENDS ${def} COMMENT "Making ${target}.lib for MSVC-built hosts")
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
  set(ORVANE_MSVC_IMPORT_LIBRARY ${lib} PARENT_SCOPE)
endfunction()
