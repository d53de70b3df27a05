// The interfaces the DLL's proxy files hold, read from the proxy file list in
// C: rpcproxy.h declares its structures for C only.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// The number of interfaces, and the one at `index` (0 when past the end).
unsigned OrvaneProxyInterfaceCount(void);
int OrvaneProxyInterfaceAt(unsigned index, const IID** iid, const char** name, ULONG* methods);

#ifdef __cplusplus
}
#endif
