// orvane_ps.dll's entry point and its registration entries (DllRegisterServer,
// DllUnregisterServer), which regsvr32 calls. DllGetClassObject and
// DllCanUnloadNow come from the proxy file list (dll_data.c).
#include <olectl.h>
#include <windows.h>

#include <new>

#include "proxystub/interface_registration.h"
#include "proxystub/proxystub_ids.h"

namespace {

// Set when the DLL is attached; ModulePath needs it, since a null module would name the host
// program's file instead of this DLL.
HMODULE thisModule = nullptr;
constexpr CLSID kProxyClass = ORVANE_PROXYSTUB_CLSID_INITIALISER;

orv::ps::WString ModulePath() {
  WCHAR path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(thisModule, path, MAX_PATH + 1);
  // A path that does not fit is cut and reported as the buffer size, 261, which exceeds MAX_PATH
  // (260) and is refused rather than registered truncated.
  return length == 0 || length > MAX_PATH ? orv::ps::WString() : orv::ps::WString(path, length);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    thisModule = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
  try {
    const orv::ps::WString path = ModulePath();
    // Checked before anything is written, so a missing path leaves the registry as it was. The
    // handlers below keep C++ exceptions from crossing the C interface.
    if (path.empty()) return SELFREG_E_CLASS;
    return orv::ps::RegisterInterfaces(orv::ps::ServedInterfaces(), kProxyClass, path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  try {
    return orv::ps::UnregisterInterfaces(orv::ps::ServedInterfaces(), kProxyClass);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
