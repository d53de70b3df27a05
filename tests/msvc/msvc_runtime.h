// The little a host needs from a C runtime, for the hosts built here in MSVC
// mode without one: no MSVC C runtime exists on the build machine, and these
// hosts check the compiler's side of the binary contract, not a runtime. The
// program starts at HostEntry (linked with /entry:HostEntry), which returns
// main's result as the exit code.
#pragma once

#include <orvane/platform.h>

#ifdef __cplusplus
extern "C" {
#endif

int main(void);

// Writes `text` to standard output.
void HostSay(const char* text);

#ifdef __cplusplus
}
#endif
