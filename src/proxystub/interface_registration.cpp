/*
 * Writes and removes the keys under HKEY_CLASSES_ROOT that bind interfaces to one proxy/stub
 * class. The list from ServedInterfaces is what registering and unregistering walk; for each entry
 * ProxyOwner reads who serves the interface now, and that answer decides whether its keys are
 * touched. A registry error stops a registration part way and is returned, while removal ignores
 * errors. No state is kept between calls: the registry itself is the record.
 */
#include "proxystub/interface_registration.h"

#include <objbase.h>

#include "platform/registry_key.h"
#include "proxystub/proxy_file_list.h"

namespace orv::ps {
namespace {

// StringFromGUID2 counts the terminator in its result: the 38 characters of a braced GUID come
// back as 39, so one is taken off. A result of 0 gives an empty string.
WString GuidText(const GUID& id) {
  WCHAR text[40];
  const int length = StringFromGUID2(id, text, 40);
  return length > 0 ? WString(text, static_cast<size_t>(length - 1)) : WString();
}

WString InterfaceKeyName(const IID& iid) {
  return OLESTR("Interface\\") + GuidText(iid);
}

WString ClassKeyName(const CLSID& id) {
  return OLESTR("CLSID\\") + GuidText(id);
}

// Each byte passes through unsigned char so that it is not sign-extended where char is signed:
// 0xE9 becomes 0x00E9, not 0xFFE9. `text` must not be null.
WString Widen(const char* text) {
  WString wide;
  for (; *text != '\0'; ++text) wide.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*text)));
  return wide;
}

LONG CreateKey(HKEY parent, const WString& name, ScopedKey* key) {
  return RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         key->out(), nullptr);
}

LONG SetText(HKEY key, const WCHAR* valueName, const WString& text) {
  // The size is in bytes and includes the terminator: "Both" is stored as (4 + 1) * 2 = 10 bytes.
  return RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// Creates `parent\name` (if missing) with its default value set to `text`.
LONG CreateWithDefault(HKEY parent, const WString& name, const WString& text) {
  ScopedKey key;
  const LONG created = CreateKey(parent, name, &key);
  return created != ERROR_SUCCESS ? created : SetText(key.get(), nullptr, text);
}

// Who serves an interface: nobody (no ProxyStubClsid32, or an empty one),
// the class given, or another class (also a value that is no class text:
// it is someone's, and not ours to judge).
enum class Owner { kNobody, kOurs, kOther };

Owner ProxyOwner(const IID& iid, const CLSID& proxyClass) {
  const WString key = InterfaceKeyName(iid) + OLESTR("\\ProxyStubClsid32");
  WCHAR text[64] = {};
  DWORD size = sizeof text - sizeof(WCHAR);
  const LONG read =
      RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size);
  if (read == ERROR_FILE_NOT_FOUND) return Owner::kNobody;
  // Any other failure, such as a value too long for the buffer or of another type, counts as
  // someone else's, so an entry that cannot be read is never overwritten or deleted.
  if (read != ERROR_SUCCESS) return Owner::kOther;
  if (text[0] == 0) return Owner::kNobody;
  CLSID named{};
  if (FAILED(CLSIDFromString(text, &named))) return Owner::kOther;
  return IsEqualCLSID(named, proxyClass) ? Owner::kOurs : Owner::kOther;
}

// ProxyStubClsid32 goes in last. If an earlier step fails on a new interface, the key has no owner
// yet, so ProxyOwner still answers kNobody and a later registration can complete it.
LONG RegisterInterface(const ProxyInterface& entry, const WString& proxyClassText) {
  ScopedKey key;
  LONG result = CreateKey(HKEY_CLASSES_ROOT, InterfaceKeyName(*entry.iid), &key);
  if (result != ERROR_SUCCESS) return result;
  if ((result = SetText(key.get(), nullptr, Widen(entry.name))) != ERROR_SUCCESS) return result;
  const std::string methods = std::to_string(entry.methods);
  if ((result = CreateWithDefault(key.get(), OLESTR("NumMethods"), Widen(methods.c_str()))) != ERROR_SUCCESS)
    return result;
  return CreateWithDefault(key.get(), OLESTR("ProxyStubClsid32"), proxyClassText);
}

LONG RegisterClass(const CLSID& proxyClass, const WString& dllPath) {
  ScopedKey key;
  LONG result = CreateKey(HKEY_CLASSES_ROOT, ClassKeyName(proxyClass), &key);
  if (result != ERROR_SUCCESS) return result;
  if ((result = SetText(key.get(), nullptr, OLESTR("Orvane OPC proxy/stub"))) != ERROR_SUCCESS) return result;
  ScopedKey server;
  if ((result = CreateKey(key.get(), OLESTR("InprocServer32"), &server)) != ERROR_SUCCESS) return result;
  if ((result = SetText(server.get(), nullptr, dllPath)) != ERROR_SUCCESS) return result;
  return SetText(server.get(), OLESTR("ThreadingModel"), OLESTR("Both"));
}

// Deletes what RegisterInterface wrote below the interface's key, then the
// key itself unless someone else keeps a subkey there (RegDeleteKey fails
// on a key with subkeys, which is what keeps theirs).
void UnregisterInterface(const IID& iid) {
  const WString key = InterfaceKeyName(iid);
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (key + OLESTR("\\ProxyStubClsid32")).c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (key + OLESTR("\\NumMethods")).c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
}

void UnregisterClass(const CLSID& proxyClass) {
  const WString key = ClassKeyName(proxyClass);
  // The subkey goes first, because RegDeleteKeyW does not delete a key that still has subkeys.
  // Results are ignored, so missing keys do no harm.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, (key + OLESTR("\\InprocServer32")).c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
}

}  // namespace

std::vector<ProxyInterface> ServedInterfaces() {
  std::vector<ProxyInterface> interfaces(OrvaneProxyInterfaceCount());
  for (unsigned i = 0; i < interfaces.size(); ++i) {
    ProxyInterface& entry = interfaces[i];
    OrvaneProxyInterfaceAt(i, &entry.iid, &entry.name, &entry.methods);
  }
  return interfaces;
}

HRESULT RegisterInterfaces(const std::vector<ProxyInterface>& interfaces, const CLSID& proxyClass,
                           const WString& dllPath) {
  const WString proxyClassText = GuidText(proxyClass);
  bool used = false;
  for (const ProxyInterface& entry : interfaces) {
    // Both kNobody and kOurs go on, so registering again rewrites our entries with the current DLL
    // path. If every interface belongs to others, no class key is written and the result is still
    // S_OK.
    if (ProxyOwner(*entry.iid, proxyClass) == Owner::kOther) continue;
    // The class goes in first: an interface never names a class that is not there.
    if (!used) {
      const LONG result = RegisterClass(proxyClass, dllPath);
      if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
      used = true;
    }
    const LONG result = RegisterInterface(entry, proxyClassText);
    if (result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(result);
  }
  return S_OK;
}

HRESULT UnregisterInterfaces(const std::vector<ProxyInterface>& interfaces, const CLSID& proxyClass) {
  for (const ProxyInterface& entry : interfaces) {
    if (ProxyOwner(*entry.iid, proxyClass) == Owner::kOurs) UnregisterInterface(*entry.iid);
  }
  // The reverse of the registration order: the class goes after the interfaces that name it, and
  // also when none of them was ours.
  UnregisterClass(proxyClass);
  return S_OK;
}

}  // namespace orv::ps
