#include "host/registration.h"

#include <cstdio>
#include <vector>

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "host/lifecycle.h"
#include "orvane/orvane_registration.h"
#include "platform/case_fold.h"
#include "platform/com_permissions.h"
#include "platform/registry_key.h"

namespace orv {

const WCHAR* const kOpcServerCategories[4] = {
    OLESTR("{63D5F430-CFE4-11D1-B2C8-0060083BA1FB}"),
    OLESTR("{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}"),
    OLESTR("{CC603642-66D7-48F1-B69A-B625E73652D7}"),
    OLESTR("{58E13251-AC87-11D1-84D5-00608CB8A7E9}"),
};

WString ClassIdText(const CLSID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned>(id.Data1), static_cast<unsigned>(id.Data2),
                static_cast<unsigned>(id.Data3), id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return WString(text, text + 38);
}

namespace {

bool Create(HKEY parent, const WString& name, ScopedKey* key) {
  return RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         key->out(), nullptr) == ERROR_SUCCESS;
}

bool Open(HKEY parent, const WString& name, ScopedKey* key) {
  return RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, key->out()) == ERROR_SUCCESS;
}

// A REG_SZ value, its terminator counted in its size. Null name: the default.
bool SetText(HKEY key, const WCHAR* name, const WString& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// A key created (if missing) with its default value set; the value's result
// does not count.
bool CreateWithDefault(HKEY parent, const WString& name, const WString& text) {
  ScopedKey key;
  if (!Create(parent, name, &key)) return false;
  SetText(key.get(), nullptr, text);
  return true;
}

bool CreateKeyOnly(HKEY parent, const WString& name) {
  ScopedKey key;
  return Create(parent, name, &key);
}

void CreateCategoryKeys(HKEY parent) {
  for (const WCHAR* category : kOpcServerCategories) CreateKeyOnly(parent, category);
}

// An empty ProgID would make the root of HKEY_CLASSES_ROOT the ProgID key
// (its default value overwritten, its CLSID subkey given a value), and one
// with a '\' names a key of someone else's - "CLSID\{...}" would let
// unregistering delete another server. Both are refused.
bool UsableProgId(const WString& progId) {
  return !progId.empty() && progId.find(WCHAR('\\')) == WString::npos;
}

void Remember(const CLSID& classId) {
  LibraryState& state = Library();
  LockGuard guard(state.lock);
  state.classId = classId;
}

CLSID Remembered() {
  LibraryState& state = Library();
  LockGuard guard(state.lock);
  return state.classId;
}

bool HasValue(HKEY key, const WCHAR* name) {
  return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Who may start the server and call it: local administrators, interactive
// users and the system account (platform/com_permissions.h). A value that is
// there already is kept: it is the default written by an earlier
// registration, or an administrator's own grant (docs/permissions.md), which
// registering again, as an installer's repair does, must not take back.
void SetPermissionsIfMissing(HKEY appKey) {
  const struct {
    const WCHAR* name;
    DWORD rights;
  } permissions[] = {{OLESTR("LaunchPermission"), kLocalLaunchRights},
                     {OLESTR("AccessPermission"), kLocalAccessRights}};
  for (const auto& permission : permissions) {
    if (HasValue(appKey, permission.name)) continue;
    const std::vector<BYTE> descriptor = LocalComPermissions(permission.rights);
    RegSetValueExW(appKey, permission.name, 0, REG_BINARY, descriptor.data(),
                   static_cast<DWORD>(descriptor.size()));
  }
}

// The authentication level COM requires of incoming calls once InitOrvane has
// asked for the AppID's security (host/lifecycle.h). Kept when there, as the
// permissions are: an administrator may have raised it to packet privacy.
void SetAuthenticationLevelIfMissing(HKEY appKey) {
  const WCHAR* const name = OLESTR("AuthenticationLevel");
  if (HasValue(appKey, name)) return;
  const DWORD level = kProcessComSecurity.authenticationLevel;
  RegSetValueExW(appKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
}

// The default value of HKEY_CLASSES_ROOT\<path>; empty when there is none.
WString DefaultText(const WString& path) {
  ScopedKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
    return WString();
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return WString();
  std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, 0);
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS)
    return WString();
  return WString(text.data());
}

// Registry names and Windows paths ignore letter case.
bool SameText(const WString& a, const WString& b) {
  return FoldText(a) == FoldText(b);
}

// What a registration is about to replace that belonged to someone else: the
// class identifier registered to another ProgID or another program, or the
// ProgID naming another class identifier. Empty when nothing (a first
// registration, or the same one again).
WString Replaced(const WString& clsid, const WString& progId, const WString& path) {
  const WString classKey = OLESTR("CLSID\\") + clsid;
  const WString oldProgId = DefaultText(classKey + OLESTR("\\ProgID"));
  const WString oldProgram = DefaultText(classKey + OLESTR("\\LocalServer32"));
  const WString oldInproc = DefaultText(classKey + OLESTR("\\InprocServer32"));
  const WString oldClass = DefaultText(progId + OLESTR("\\CLSID"));
  WString replaced;
  const auto add = [&replaced](const WString& what) {
    replaced += replaced.empty() ? OLESTR("") : OLESTR("; ");
    replaced += what;
  };
  if (!oldProgId.empty() && !SameText(oldProgId, progId))
    add(clsid + OLESTR(" was registered to the ProgID ") + oldProgId);
  if (!oldProgram.empty() && !SameText(oldProgram, path))
    add(clsid + OLESTR(" was registered to the program ") + oldProgram);
  if (!oldInproc.empty()) add(clsid + OLESTR(" was registered to the DLL ") + oldInproc);
  if (!oldClass.empty() && !SameText(oldClass, clsid)) add(progId + OLESTR(" named the class ") + oldClass);
  return replaced;
}

// A registration that replaces another's still goes ahead: the usual cause is
// the same server moved, rebuilt elsewhere or renamed, whose installer must be
// able to register it again, and the other registration cannot be kept
// anyway (one class identifier starts one program). The host is told: the
// trace names what was replaced, and the last error is ERROR_ALREADY_EXISTS
// (ERROR_SUCCESS otherwise) for a host that prints a warning.
void WarnOfReplaced(const WString& replaced) {
  if (!replaced.empty()) TraceWarning("UpdateRegistryA", (replaced + OLESTR(": replaced")).c_str());
}

// The AppID and CLSID keys exist on every Windows system; a registry that
// starts empty (Orvane's store on Linux) lacks them, so they are created when
// missing instead of failing the registration.
bool Register(const CLSID& classId, const WString& progId, const WString& description, const WString& path) {
  Remember(classId);
  const WString clsid = ClassIdText(classId);
  if (!UsableProgId(progId)) return false;
  {
    ScopedKey progKey;
    if (!Create(HKEY_CLASSES_ROOT, progId, &progKey)) return false;
    SetText(progKey.get(), nullptr, description);
    if (!CreateWithDefault(progKey.get(), OLESTR("CLSID"), clsid)) return false;
    if (!CreateKeyOnly(progKey.get(), OLESTR("OPC"))) return false;
  }
  {
    ScopedKey appIds;
    if (!Create(HKEY_CLASSES_ROOT, OLESTR("AppID"), &appIds)) return false;
    ScopedKey appKey;
    if (!Create(appIds.get(), clsid, &appKey)) return false;
    SetText(appKey.get(), nullptr, description);
    SetPermissionsIfMissing(appKey.get());
    SetAuthenticationLevelIfMissing(appKey.get());
  }
  {
    // Shared with other servers; a failure here does not stop the registration.
    ScopedKey categories;
    if (Create(HKEY_CLASSES_ROOT, OLESTR("Component Categories"), &categories))
      CreateCategoryKeys(categories.get());
  }
  ScopedKey classIds;
  if (!Create(HKEY_CLASSES_ROOT, OLESTR("CLSID"), &classIds)) return false;
  ScopedKey classKey;
  if (!Create(classIds.get(), clsid, &classKey)) return false;
  SetText(classKey.get(), nullptr, description);
  SetText(classKey.get(), OLESTR("AppID"), clsid);
  {
    ScopedKey implemented;
    if (!Create(classKey.get(), OLESTR("Implemented Categories"), &implemented)) return false;
    CreateCategoryKeys(implemented.get());
  }
  if (!CreateWithDefault(classKey.get(), OLESTR("LocalServer32"), path)) return false;
  return CreateWithDefault(classKey.get(), OLESTR("ProgID"), progId);
}

// Removes one key of the registration. A key that is already gone counts as
// removed; any other failure (a registry that cannot be written, a key the
// host gave subkeys of its own, which the registry refuses to delete) is
// remembered, so that the removal goes on with the other keys and reports
// FALSE at the end.
class KeyRemoval {
 public:
  void remove(HKEY parent, const WCHAR* name) {
    const LSTATUS rc = RegDeleteKeyW(parent, name);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) complete_ = false;
  }
  bool complete() const { return complete_; }

 private:
  bool complete_ = true;
};

bool Unregister(const CLSID& classId, const WString& progId) {
  const WString clsid = ClassIdText(classId);
  if (!UsableProgId(progId)) return false;
  KeyRemoval removal;
  {
    ScopedKey progKey;
    if (!Open(HKEY_CLASSES_ROOT, progId, &progKey)) return false;
    removal.remove(progKey.get(), OLESTR("CLSID"));
    removal.remove(progKey.get(), OLESTR("OPC"));
  }
  removal.remove(HKEY_CLASSES_ROOT, progId.c_str());
  {
    ScopedKey classIds, classKey, implemented;
    if (!Open(HKEY_CLASSES_ROOT, OLESTR("CLSID"), &classIds) || !Open(classIds.get(), clsid, &classKey) ||
        !Open(classKey.get(), OLESTR("Implemented Categories"), &implemented)) {
      return false;
    }
    for (const WCHAR* category : kOpcServerCategories) removal.remove(implemented.get(), category);
    removal.remove(classKey.get(), OLESTR("Implemented Categories"));
    removal.remove(classKey.get(), OLESTR("LocalServer32"));
    removal.remove(classKey.get(), OLESTR("ProgID"));
    removal.remove(classIds.get(), clsid.c_str());
  }
  ScopedKey appIds, appKey;
  if (!Open(HKEY_CLASSES_ROOT, OLESTR("AppID"), &appIds) || !Open(appIds.get(), clsid, &appKey)) return false;
  // Its values (permissions, AuthenticationLevel, LocalService) go with it.
  removal.remove(appIds.get(), clsid.c_str());
  return removal.complete();
}

bool AddServiceKeys(const WString& serviceName) {
  const WString clsid = ClassIdText(Remembered());
  ScopedKey appIds, appKey;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, OLESTR("AppID"), 0, KEY_WRITE, appIds.out()) != ERROR_SUCCESS ||
      RegOpenKeyExW(appIds.get(), clsid.c_str(), 0, KEY_WRITE, appKey.out()) != ERROR_SUCCESS) {
    return false;
  }
  const bool nameSet = SetText(appKey.get(), OLESTR("LocalService"), serviceName);
  const bool parametersSet = SetText(appKey.get(), OLESTR("ServiceParameters"), OLESTR("-Service"));
  return nameSet && parametersSet;
}

}  // namespace
}  // namespace orv

using orv::AtBoundary;
using orv::TextOf;

ORVANE_API BOOL UpdateRegistryA(CLSID classId, LPCWSTR progId, LPCWSTR description, LPCWSTR serverPath) {
  return AtBoundary(FALSE, [&]() -> BOOL {
    const orv::WString replaced =
        progId != nullptr ? orv::Replaced(orv::ClassIdText(classId), TextOf(progId), TextOf(serverPath))
                          : orv::WString();
    if (!orv::Register(classId, TextOf(progId), TextOf(description), TextOf(serverPath))) return FALSE;
    orv::WarnOfReplaced(replaced);
    SetLastError(replaced.empty() ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return TRUE;
  });
}

ORVANE_API BOOL UpdateRegistry(CLSID classId, OrvaneString progId, OrvaneString description,
                               OrvaneString serverPath) {
  return AtBoundary(FALSE, [&]() -> BOOL {
    return UpdateRegistryA(classId, TextOf(progId).c_str(), TextOf(description).c_str(),
                           TextOf(serverPath).c_str());
  });
}

ORVANE_API BOOL UpdateRegistryB(const CLSID* classId, LPCWSTR progId, LPCWSTR description,
                                LPCWSTR serverPath) {
  if (classId == nullptr) return FALSE;
  return UpdateRegistryA(*classId, progId, description, serverPath);
}

ORVANE_API BOOL UnregisterServerA(CLSID classId, LPCWSTR progId) {
  return AtBoundary(FALSE, [&]() -> BOOL { return orv::Unregister(classId, TextOf(progId)) ? TRUE : FALSE; });
}

ORVANE_API BOOL UnregisterServer(CLSID classId, OrvaneString progId) {
  return AtBoundary(FALSE, [&]() -> BOOL { return UnregisterServerA(classId, TextOf(progId).c_str()); });
}

ORVANE_API BOOL UnregisterServerB(const CLSID* classId, LPCWSTR progId) {
  if (classId == nullptr) return FALSE;
  return UnregisterServerA(*classId, progId);
}

ORVANE_API BOOL AddLocalServiceKeysToRegistry(LPCWSTR serviceName) {
  return AtBoundary(FALSE, [&]() -> BOOL { return orv::AddServiceKeys(TextOf(serviceName)) ? TRUE : FALSE; });
}
