// Registration of the proxy/stub DLL: which interfaces it serves, and the
// registry entries that make COM use it for them, written and removed
// without disturbing another vendor's proxy/stub for the same interfaces
// (README.md says how).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace orv::ps {

using WString = std::basic_string<WCHAR>;

// One interface of the proxy file list.
struct ProxyInterface {
  const IID* iid;
  const char* name;
  ULONG methods;  // vtable slots, the three of IUnknown included
};

// Every interface the DLL's proxy files hold, in their order.
std::vector<ProxyInterface> ServedInterfaces();

// Writes the entries for every interface that has no proxy/stub or has
// Orvane's, and the class key of `proxyClass` with `dllPath` as its
// in-process server when at least one interface uses it. S_OK, or the
// registry's error as an HRESULT (the entries written before stay).
HRESULT RegisterInterfaces(const std::vector<ProxyInterface>& interfaces, const CLSID& proxyClass,
                           const WString& dllPath);

// Removes the entries of every interface whose proxy/stub is `proxyClass`,
// and that class's key. Interfaces served by another class stay untouched.
// S_OK also when nothing was registered.
HRESULT UnregisterInterfaces(const std::vector<ProxyInterface>& interfaces, const CLSID& proxyClass);

}  // namespace orv::ps
