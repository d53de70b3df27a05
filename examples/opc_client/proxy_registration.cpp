#include "proxy_registration.h"

namespace client {
namespace {

// Whether the interface has a proxy/stub in the registry view `view` asks
// for (0: this program's own; KEY_WOW64_32KEY or KEY_WOW64_64KEY: that one).
bool RegisteredInView(const IID& iid, REGSAM view) {
  WCHAR text[40] = {};
  StringFromGUID2(iid, text, 40);
  const std::wstring key = std::wstring(L"Software\\Classes\\Interface\\") + text + L"\\ProxyStubClsid32";
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
    return false;
  RegCloseKey(opened);
  return true;
}

// The proxy/stub is registered, but for programs of the other bitness only.
std::string WrongViewText() {
  const char* bitness = sizeof(void*) == 8 ? "64-bit" : "32-bit";
  BOOL underWow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &underWow64);
  // A 32-bit program on 64-bit Windows needs the 32-bit regsvr32, which
  // writes the 32-bit view; System32's would write the 64-bit one.
  const char* regsvr32 =
      underWow64 ? "%SystemRoot%\\SysWOW64\\regsvr32.exe" : "%SystemRoot%\\System32\\regsvr32.exe";
  return std::string("no proxy/stub for it is registered for ") + bitness + " programs: register the " +
         bitness + " orvane_ps.dll with " + regsvr32;
}

}  // namespace

bool ProxyStubRegistered(const IID& iid) {
  WCHAR text[40] = {};
  StringFromGUID2(iid, text, 40);
  const std::wstring key = std::wstring(L"Interface\\") + text + L"\\ProxyStubClsid32";
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

std::string MissingProxyStubText(const IID& iid) {
  if (ProxyStubRegistered(iid)) return std::string();
  const REGSAM otherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  if (RegisteredInView(iid, otherView)) return WrongViewText();
  return "no proxy/stub for this interface is registered: register orvane_ps.dll with regsvr32 (the one of "
         "this program's bitness, and the server's if that differs)";
}

}  // namespace client
