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
