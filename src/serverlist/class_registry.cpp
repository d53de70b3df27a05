#include "serverlist/class_registry.h"

#include <algorithm>

#include "orvane/opc.h"
#include "platform/registry_key.h"

namespace orv::serverlist {
namespace {

// The 64-bit view first: on 64-bit Windows it holds the native servers.
const REGSAM kViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

bool OpenKey(HKEY parent, const WString& path, REGSAM view, ScopedKey* key) {
  return RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ | view, key->out()) == ERROR_SUCCESS;
}

bool KeyExists(HKEY parent, const WString& path, REGSAM view) {
  ScopedKey key;
  return OpenKey(parent, path, view, &key);
}

// The default value of parent\path, as text; false when there is none.
bool DefaultText(HKEY parent, const WString& path, REGSAM view, WString* text) {
  ScopedKey key;
  if (!OpenKey(parent, path, view, &key)) return false;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1, 0);
  if (RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  *text = WString(buffer.data());
  return true;
}

// The names of the subkeys of parent\path (none when it is missing).
std::vector<WString> SubkeyNames(HKEY parent, const WString& path, REGSAM view) {
  std::vector<WString> names;
  ScopedKey key;
  if (!OpenKey(parent, path, view, &key)) return names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    const LSTATUS rc = RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;  // no class or ProgID name is that long
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

bool ParseGuid(const WString& text, GUID* id) {
  return text.size() == 38 && SUCCEEDED(CLSIDFromString(text.c_str(), id));
}

bool Contains(const std::vector<GUID>& ids, const GUID& id) {
  return std::any_of(ids.begin(), ids.end(), [&](const GUID& each) { return IsEqualGUID(each, id); });
}

void AddOnce(std::vector<CLSID>* classes, const CLSID& id) {
  if (!Contains(*classes, id)) classes->push_back(id);
}

bool Implements(const WString& classKey, const std::vector<CATID>& implemented, REGSAM view) {
  if (implemented.empty()) return true;
  return std::any_of(implemented.begin(), implemented.end(), [&](const CATID& category) {
    return KeyExists(HKEY_CLASSES_ROOT, classKey + L"\\Implemented Categories\\" + GuidText(category), view);
  });
}

bool RequirementsMet(const WString& classKey, const std::vector<CATID>& required, REGSAM view) {
  if (required.empty()) return true;
  for (const WString& name : SubkeyNames(HKEY_CLASSES_ROOT, classKey + L"\\Required Categories", view)) {
    GUID category;
    if (!ParseGuid(name, &category) || !Contains(required, category)) return false;
  }
  return true;
}

// Data Access 1.0 servers older than the categories: a ProgID key with an
// "OPC" subkey and the class in its CLSID subkey.
void AddMarkedProgIds(std::vector<CLSID>* classes) {
  for (const WString& name : SubkeyNames(HKEY_CLASSES_ROOT, WString(), 0)) {
    if (name.empty() || name[0] == L'.' || !KeyExists(HKEY_CLASSES_ROOT, name + L"\\OPC", 0)) continue;
    WString text;
    CLSID id;
    if (DefaultText(HKEY_CLASSES_ROOT, name + L"\\CLSID", 0, &text) && ParseGuid(text, &id))
      AddOnce(classes, id);
  }
}

}  // namespace

WString GuidText(const GUID& id) {
  WCHAR text[40] = {};
  StringFromGUID2(id, text, 40);
  return text;
}

std::vector<CLSID> ClassesOfCategories(const std::vector<CATID>& implemented,
                                       const std::vector<CATID>& required) {
  std::vector<CLSID> classes;
  for (REGSAM view : kViews) {
    for (const WString& name : SubkeyNames(HKEY_CLASSES_ROOT, L"CLSID", view)) {
      CLSID id;
      if (!ParseGuid(name, &id)) continue;
      const WString classKey = L"CLSID\\" + name;
      if (Implements(classKey, implemented, view) && RequirementsMet(classKey, required, view))
        AddOnce(&classes, id);
    }
  }
  if (Contains(implemented, CATID_OPCDAServer10)) AddMarkedProgIds(&classes);
  return classes;
}

HRESULT DetailsOfClass(const CLSID& classId, ClassDetails* details) {
  const WString classKey = L"CLSID\\" + GuidText(classId);
  for (REGSAM view : kViews) {
    if (!KeyExists(HKEY_CLASSES_ROOT, classKey, view)) continue;
    ClassDetails found;
    if (!DefaultText(HKEY_CLASSES_ROOT, classKey + L"\\ProgID", view, &found.progId) || found.progId.empty())
      return REGDB_E_CLASSNOTREG;
    DefaultText(HKEY_CLASSES_ROOT, classKey, view, &found.userType);
    if (!DefaultText(HKEY_CLASSES_ROOT, classKey + L"\\VersionIndependentProgID", view,
                     &found.versionlessProgId) ||
        found.versionlessProgId.empty()) {
      found.versionlessProgId = found.progId;
    }
    *details = found;
    return S_OK;
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT ClassOfProgId(const WString& progId, CLSID* classId) {
  if (progId.empty() || progId.find(L'\\') != WString::npos) return CO_E_CLASSSTRING;
  for (REGSAM view : kViews) {
    WString text, current;
    if (DefaultText(HKEY_CLASSES_ROOT, progId + L"\\CLSID", view, &text) && ParseGuid(text, classId))
      return S_OK;
    if (DefaultText(HKEY_CLASSES_ROOT, progId + L"\\CurVer", view, &current) && !current.empty() &&
        current.find(L'\\') == WString::npos &&
        DefaultText(HKEY_CLASSES_ROOT, current + L"\\CLSID", view, &text) && ParseGuid(text, classId)) {
      return S_OK;
    }
  }
  return CO_E_CLASSSTRING;
}

}  // namespace orv::serverlist
