# Precompiled headers for the library and the test programs: the system, COM,
# standard and GoogleTest headers that nearly every source includes are parsed
# once per target instead of once per source. On the Windows builds
# <windows.h> and GoogleTest alone are a third of a test source's compile time.
#
# The headers are included ahead of each C++ source of the target, so a source
# that forgets one of them still compiles: the linux-clang preset builds
# without them (ORVANE_PRECOMPILE_HEADERS=OFF), so that one build compiles
# every source with exactly the includes it names.
option(ORVANE_PRECOMPILE_HEADERS "Precompile the headers most sources include" ON)

# What the library's sources include most. On Windows orvane/platform.h is
# the SDK's COM and Windows headers alone; on Linux it is Orvane's own code,
# whose warnings a precompiled header (a system header to the compiler) would
# hide, so there only the standard headers are precompiled.
set(ORVANE_LIBRARY_PRECOMPILED_HEADERS <algorithm> <atomic> <chrono> <cstring> <memory> <mutex> <new> <utility>
                                       <vector>)
if(WIN32)
  list(PREPEND ORVANE_LIBRARY_PRECOMPILED_HEADERS [["orvane/platform.h"]])
endif()
# The test programs add GoogleTest and what tests use besides.
set(ORVANE_TEST_PRECOMPILED_HEADERS
  ${ORVANE_LIBRARY_PRECOMPILED_HEADERS} <gtest/gtest.h> <functional> <string> <thread>)

# orvane_precompile_headers(<target> <header>...): the C++ sources of <target>
# start from the given headers, precompiled once for the target.
function(orvane_precompile_headers target)
  if(NOT ORVANE_PRECOMPILE_HEADERS)
    return()
  endif()
  set(headers "")
  foreach(header IN LISTS ARGN)
    # C sources (a target's C half, such as the C ABI test) compile as written.
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# orvane_reuse_precompiled_headers(<target> <from>): <target> compiles with the
# precompiled headers of <from>, whose compile options it shares, instead of
# precompiling its own.
function(orvane_reuse_precompiled_headers target from)
  if(ORVANE_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
