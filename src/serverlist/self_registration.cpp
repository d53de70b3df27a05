#include "serverlist/self_registration.h"

#include "platform/com_permissions.h"
#include "platform/registry_key.h"
#include "serverlist/server_list_ids.h"

namespace orv::serverlist {
namespace {

const WString kClassKey = L"CLSID\\" ORVANE_SERVER_LIST_CLASS_TEXT;
const WString kAppIdKey = L"AppID\\" ORVANE_SERVER_LIST_APPID_TEXT;

enum class Registered { kNone, kOurs, kOthers };

// The AppID value of the class key in one view, or "" (with `present`
// false when the class key is missing).
WString AppIdOfClass(REGSAM view, bool* present) {
  ScopedKey key;
  *present =
      RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKey.c_str(), 0, KEY_READ | view, key.out()) == ERROR_SUCCESS;
  if (!*present) return WString();
  WCHAR text[64] = {};
  DWORD size = sizeof text - sizeof(WCHAR), type = 0;
  if (RegQueryValueExW(key.get(), L"AppID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return WString();
  }
  return text;
}

// Another server list in either view counts, whatever bitness it has: COM
// starts a local server of either for a client of either.
Registered WhoRegistered() {
  Registered result = Registered::kNone;
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    bool present = false;
    const WString appId = AppIdOfClass(view, &present);
    if (!present) continue;
    if (CompareStringOrdinal(appId.c_str(), -1, ORVANE_SERVER_LIST_APPID_TEXT, -1, TRUE) != CSTR_EQUAL)
      return Registered::kOthers;
    result = Registered::kOurs;
  }
  return result;
}

bool SetText(HKEY key, const WCHAR* name, const WString& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

bool SetBinary(HKEY key, const WCHAR* name, const std::vector<BYTE>& bytes) {
  return RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())) ==
         ERROR_SUCCESS;
}

// parent\path created, its default value `text` (none when null); the key in
// *key when asked for.
bool WriteKey(const WString& path, const WCHAR* text, ScopedKey* key = nullptr) {
  ScopedKey created;
  ScopedKey* target = key != nullptr ? key : &created;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, target->out(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return text == nullptr || SetText(target->get(), nullptr, text);
}

WString FileNameOf(const WString& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == WString::npos ? path : path.substr(slash + 1);
}

bool WriteEverything(const WString& program) {
  const WString command = L"\"" + program + L"\"";
  ScopedKey classKey;
  if (!WriteKey(kClassKey, ORVANE_SERVER_LIST_DESCRIPTION, &classKey) ||
      !SetText(classKey.get(), L"AppID", ORVANE_SERVER_LIST_APPID_TEXT) ||
      !WriteKey(kClassKey + L"\\LocalServer32", command.c_str()) ||
      !WriteKey(kClassKey + L"\\ProgID", ORVANE_SERVER_LIST_PROGID) ||
      !WriteKey(kClassKey + L"\\VersionIndependentProgID", ORVANE_SERVER_LIST_VERSIONLESS_PROGID)) {
    return false;
  }
  for (const WCHAR* progId : {ORVANE_SERVER_LIST_PROGID, ORVANE_SERVER_LIST_VERSIONLESS_PROGID}) {
    if (!WriteKey(progId, ORVANE_SERVER_LIST_DESCRIPTION) ||
        !WriteKey(WString(progId) + L"\\CLSID", ORVANE_SERVER_LIST_CLASS_TEXT)) {
      return false;
    }
  }
  if (!WriteKey(WString(ORVANE_SERVER_LIST_VERSIONLESS_PROGID) + L"\\CurVer", ORVANE_SERVER_LIST_PROGID))
    return false;
  // The AppID: who may start and call the list, and the program's name
  // leading to it, where COM looks for the process's security settings.
  ScopedKey appKey, programKey;
  return WriteKey(kAppIdKey, ORVANE_SERVER_LIST_DESCRIPTION, &appKey) &&
         SetBinary(appKey.get(), L"LaunchPermission", LocalComPermissions(kLocalLaunchRights)) &&
         SetBinary(appKey.get(), L"AccessPermission", LocalComPermissions(kLocalAccessRights)) &&
         WriteKey(L"AppID\\" + FileNameOf(program), nullptr, &programKey) &&
         SetText(programKey.get(), L"AppID", ORVANE_SERVER_LIST_APPID_TEXT);
}

bool Remove(const WString& path) {
  const LSTATUS rc = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// A ProgID key is removed only while it names the server list class.
bool RemoveProgId(const WString& progId) {
  WCHAR text[64] = {};
  LONG size = sizeof text;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, (progId + L"\\CLSID").c_str(), text, &size) != ERROR_SUCCESS ||
      CompareStringOrdinal(text, -1, ORVANE_SERVER_LIST_CLASS_TEXT, -1, TRUE) != CSTR_EQUAL) {
    return true;
  }
  return Remove(progId + L"\\CLSID") && Remove(progId + L"\\CurVer") && Remove(progId);
}

// The program names in AppID that lead to Orvane's AppID.
std::vector<WString> ProgramKeysOfOurAppId() {
  std::vector<WString> names;
  ScopedKey appIds;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID", 0, KEY_READ, appIds.out()) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    const LSTATUS rc = RegEnumKeyExW(appIds.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) break;
    if (name[0] == L'{') continue;
    ScopedKey key;
    WCHAR appId[64] = {};
    DWORD size = sizeof appId - sizeof(WCHAR);
    if (RegOpenKeyExW(appIds.get(), name, 0, KEY_READ, key.out()) == ERROR_SUCCESS &&
        RegQueryValueExW(key.get(), L"AppID", nullptr, nullptr, reinterpret_cast<BYTE*>(appId), &size) ==
            ERROR_SUCCESS &&
        CompareStringOrdinal(appId, -1, ORVANE_SERVER_LIST_APPID_TEXT, -1, TRUE) == CSTR_EQUAL) {
      names.push_back(L"AppID\\" + WString(name, length));
    }
  }
  return names;
}

}  // namespace

Outcome RegisterServerList(const WString& program) {
  if (WhoRegistered() == Registered::kOthers) return Outcome::kNotOurs;
  return WriteEverything(program) ? Outcome::kDone : Outcome::kFailed;
}

Outcome UnregisterServerList() {
  const Registered who = WhoRegistered();
  if (who == Registered::kOthers) return Outcome::kNotOurs;
  if (who == Registered::kNone) return Outcome::kNothing;
  bool removed = true;
  for (const WCHAR* sub : {L"\\LocalServer32", L"\\ProgID", L"\\VersionIndependentProgID", L""})
    removed = Remove(kClassKey + sub) && removed;
  for (const WCHAR* progId : {ORVANE_SERVER_LIST_PROGID, ORVANE_SERVER_LIST_VERSIONLESS_PROGID})
    removed = RemoveProgId(progId) && removed;
  for (const WString& key : ProgramKeysOfOurAppId()) removed = Remove(key) && removed;
  removed = Remove(kAppIdKey) && removed;
  return removed ? Outcome::kDone : Outcome::kFailed;
}

}  // namespace orv::serverlist
