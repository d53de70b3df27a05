// Whether the Windows build runs under Wine. Windows is the reference for the
// platform tests; the few places where Wine is known to differ from it skip
// or relax one expectation there, each saying how Wine differs.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

inline bool runningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}
