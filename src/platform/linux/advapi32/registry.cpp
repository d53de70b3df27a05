// The Win32 registry calls over the persistent store (see orvane/linux/winreg.h).
//
// An HKEY is an entry in a process-wide handle table holding the root, the
// key's path and the access it was opened with; every call resolves that path
// in the store afresh. Handle numbers are never reused, so a closed handle
// stays invalid.
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "orvane/linux/winreg.h"
#include "platform/linux/advapi32/registry_store.h"

using orv::platform::registry::KeyPath;
using orv::platform::registry::kMaxKeyNameLength;
using orv::platform::registry::kMaxValueNameLength;
using orv::platform::registry::ReadStore;
using orv::platform::registry::RegKey;
using orv::platform::registry::RegTree;
using orv::platform::registry::RegValue;
using orv::platform::registry::Root;
using orv::platform::registry::UpdateStore;

namespace {

// What an open HKEY stands for. It holds no pointer into the store, because each call loads its
// own RegTree and a key found in one tree means nothing in the next.
struct KeyHandle {
  Root root;
  // Key names from the root downwards, one per element; an empty path is the root itself.
  KeyPath path;
  // The rights as EffectiveAccess left them when the handle was made; later calls test their bits
  // and never widen them.
  REGSAM access;
};

// Maps handle numbers to entries. Each method takes the mutex for its own map operation only, so
// no lock is held while a call works on the store.
class HandleTable {
 public:
  HKEY Add(KeyHandle handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Stepping before use makes the first handle 0x1004 and the next 0x1008, so a null HKEY never
    // names an entry.
    next_ += 4;
    handles_.emplace(next_, std::move(handle));
    return reinterpret_cast<HKEY>(next_);
  }
  // False when the number was never issued or is already closed, which is how a second RegCloseKey
  // on one handle comes to fail.
  bool Remove(HKEY key) {
    std::lock_guard<std::mutex> guard(mutex_);
    return handles_.erase(reinterpret_cast<uintptr_t>(key)) != 0;
  }
  // Copies the entry out under the lock instead of returning a pointer, so another thread closing
  // the handle meanwhile cannot pull it from under the caller. On false, out is untouched.
  bool Find(HKEY key, KeyHandle* out) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(key));
    if (it == handles_.end()) return false;
    *out = it->second;
    return true;
  }

 private:
  std::mutex mutex_;
  uintptr_t next_ = 0x1000;
  std::unordered_map<uintptr_t, KeyHandle> handles_;
};

// The table is made at the first call; the language guarantees that concurrent first calls
// construct it once.
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // outlives every static destructor that may close keys
  return *table;
}

// Turns the requested access into the bits stored with a handle. The WOW64 view flags are not
// rights and are dropped: 0x20119 (KEY_READ with KEY_WOW64_64KEY) is kept as 0x20019.
// MAXIMUM_ALLOWED becomes KEY_ALL_ACCESS, since the later checks look for concrete right bits and
// would find none in it.
REGSAM EffectiveAccess(REGSAM desired) {
  const REGSAM access = desired & ~static_cast<REGSAM>(KEY_WOW64_RES);
  return (access & MAXIMUM_ALLOWED) != 0 ? static_cast<REGSAM>(KEY_ALL_ACCESS) : access;
}

// Recognises the four predefined keys that have a root here. Any other value gives false and
// leaves root unset, so root may be read only after true.
bool PredefinedRoot(HKEY key, Root* root) {
  if (key == HKEY_CLASSES_ROOT)
    *root = Root::classes_root;
  else if (key == HKEY_CURRENT_USER)
    *root = Root::current_user;
  else if (key == HKEY_LOCAL_MACHINE)
    *root = Root::local_machine;
  else if (key == HKEY_USERS)
    *root = Root::users;
  else
    return false;
  return true;
}

// Gives predefined keys and opened handles one form, so that callers need not tell them apart. A
// predefined key becomes an empty path with full access and needs no table entry.
bool ResolveHandle(HKEY key, KeyHandle* out) {
  Root root;
  if (PredefinedRoot(key, &root)) {
    *out = KeyHandle{root, {}, static_cast<REGSAM>(KEY_ALL_ACCESS)};
    return true;
  }
  return Handles().Find(key, out);
}

// A null pointer becomes an empty view, because building a string view from null is undefined.
// Null and empty subkeys or value names are therefore treated alike.
std::u16string_view View(LPCWSTR text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// Appends the components of a "\\"-separated subkey path. Empty components
// between separators are skipped as Windows skips them; a leading separator
// is refused as Windows refuses it.
LSTATUS AppendSubkeyPath(LPCWSTR sub_key, KeyPath* path) {
  const std::u16string_view text = View(sub_key);
  if (!text.empty() && text.front() == u'\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  // The bound is inclusive so that an empty text or a trailing separator ends normally. For "ab\c"
  // (size 4) the first pass takes 0 to 2 and sets start to 3, the second takes 3 to 4 and sets
  // start to 5, which ends the loop. An empty text adds nothing and succeeds, so the path then
  // means the handle's own key.
  while (start <= text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == std::u16string_view::npos) end = text.size();
    if (end > start) {
      // The limit applies to each component, not to the whole path. Components before the refused
      // one are already in path, so callers must discard it on failure.
      if (end - start > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
      path->emplace_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// The handle's key in the tree; ERROR_KEY_DELETED if it has gone.
LSTATUS FindHandleKey(RegTree& tree, const KeyHandle& handle, RegKey** key) {
  *key = tree.Find(handle.root, handle.path);
  return *key == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// For the calls that only read: the handle's key, in a fresh copy of the
// store, when the handle has the access right asked for.
LSTATUS ReadHandleKey(HKEY key, REGSAM right, RegTree* tree, RegKey** found) {
  // The handle and its right are checked before the store is read, so a bad handle or a missing
  // right is reported without loading anything. The right test passes if one bit matches; callers
  // therefore pass a single right. The key returned points into tree, which must outlive its use.
  KeyHandle handle;
  if (!ResolveHandle(key, &handle)) return ERROR_INVALID_HANDLE;
  if ((handle.access & right) == 0) return ERROR_ACCESS_DENIED;
  if (LSTATUS rc = ReadStore(tree); rc != ERROR_SUCCESS) return rc;
  return FindHandleKey(*tree, handle, found);
}

// The path of sub_path below the handle's key.
KeyPath JoinPath(const KeyHandle& handle, const KeyPath& sub_path) {
  KeyPath path = handle.path;
  path.insert(path.end(), sub_path.begin(), sub_path.end());
  return path;
}

// Resolves handle + sub_key to a key that must exist.
LSTATUS FindKey(RegTree& tree, const KeyHandle& handle, const KeyPath& sub_path, RegKey** key) {
  RegKey* base;
  // The two failures are kept apart: ERROR_KEY_DELETED means the handle's own key has gone,
  // ERROR_FILE_NOT_FOUND that a component below it is missing.
  if (LSTATUS rc = FindHandleKey(tree, handle, &base); rc != ERROR_SUCCESS) return rc;
  for (const auto& component : sub_path) {
    base = base->FindSubkey(component);
    if (base == nullptr) return ERROR_FILE_NOT_FOUND;
  }
  *key = base;
  return ERROR_SUCCESS;
}

// Creates the missing keys of sub_path below the handle's key.
LSTATUS CreateKeyPath(RegTree& tree, const KeyHandle& handle, const KeyPath& sub_path, RegKey** key,
                      bool* created) {
  RegKey* base;
  // Only keys below the handle's key are created. If that key itself was deleted, the call fails
  // instead of bringing it back. An empty sub_path yields the handle's key with created false.
  if (LSTATUS rc = FindHandleKey(tree, handle, &base); rc != ERROR_SUCCESS) return rc;
  *created = false;
  for (const auto& component : sub_path) {
    base = base->AddSubkey(component, created);
  }
  *key = base;
  return ERROR_SUCCESS;
}

// Runs body, turning an allocation failure into the registry's result: no
// exception leaves a C function.
template <typename Body>
LSTATUS Guarded(Body body) {
  // The exported functions that touch the store run their work through here. Anything thrown other
  // than std::bad_alloc is reported as ERROR_INVALID_PARAMETER.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INVALID_PARAMETER;
  }
}

// Follows the registry's size protocol: with a null buffer it only reports the size, otherwise
// size must not be null and carries the capacity in and the needed size out. For 10 bytes of data
// and a capacity of 4, size becomes 10, nothing is copied and the result is ERROR_MORE_DATA, so
// the caller can retry with a larger buffer.
LSTATUS CopyOut(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
  const DWORD needed = static_cast<DWORD>(data.size());
  if (buffer == nullptr) {
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  // The capacity must be read before size is overwritten with the needed length.
  const DWORD capacity = *size;
  *size = needed;
  if (capacity < needed) return ERROR_MORE_DATA;
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (needed != 0) std::memcpy(buffer, data.data(), needed);
  return ERROR_SUCCESS;
}

// Opens an existing key. The result is cleared before the other checks, so a failure leaves the
// caller with a null handle, and the table entry is added only once the key has been found. The
// tree serves just that test; the handle keeps the joined path.
LSTATUS OpenKey(HKEY key, LPCWSTR sub_key, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyHandle handle;
  if (!ResolveHandle(key, &handle)) return ERROR_INVALID_HANDLE;
  KeyPath sub_path;
  if (LSTATUS rc = AppendSubkeyPath(sub_key, &sub_path); rc != ERROR_SUCCESS) return rc;
  RegTree tree;
  if (LSTATUS rc = ReadStore(&tree); rc != ERROR_SUCCESS) return rc;
  RegKey* found;
  if (LSTATUS rc = FindKey(tree, handle, sub_path, &found); rc != ERROR_SUCCESS) return rc;
  *result = Handles().Add(KeyHandle{handle.root, JoinPath(handle, sub_path), EffectiveAccess(desired)});
  return ERROR_SUCCESS;
}

// Opens the key, creating the missing parts of its path. It differs from OpenKey in working inside
// UpdateStore, and it too clears the result before the remaining checks.
LSTATUS CreateKey(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result,
                  LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // The store keeps only persistent keys; volatile keys, links and backup
  // semantics are refused rather than silently made persistent.
  if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  KeyHandle handle;
  if (!ResolveHandle(key, &handle)) return ERROR_INVALID_HANDLE;
  KeyPath sub_path;
  if (LSTATUS rc = AppendSubkeyPath(sub_key, &sub_path); rc != ERROR_SUCCESS) return rc;
  bool created = false;
  // The callback edits the tree and reports through changed whether there is something to keep;
  // opening a key that already exists reports no change.
  const LSTATUS rc = UpdateStore([&](RegTree& tree, bool* changed) {
    RegKey* found;
    LSTATUS status = CreateKeyPath(tree, handle, sub_path, &found, &created);
    *changed = created;
    return status;
  });
  // The handle is issued only after the update has succeeded, so a failed one leaves no entry in
  // the table.
  if (rc != ERROR_SUCCESS) return rc;
  *result = Handles().Add(KeyHandle{handle.root, JoinPath(handle, sub_path), EffectiveAccess(desired)});
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Null data gives an empty vector without doing arithmetic on the null pointer; SetValue has by
// then refused null data with a nonzero size.
std::vector<BYTE> Bytes(const BYTE* data, DWORD size) {
  return data == nullptr ? std::vector<BYTE>() : std::vector<BYTE>(data, data + size);
}

// Everything that depends on the arguments alone is checked, and the data copied, before
// UpdateStore is entered; only the existence of the key has to be tested inside.
LSTATUS SetValue(HKEY key, LPCWSTR value_name, DWORD type, const BYTE* data, DWORD size) {
  KeyHandle handle;
  if (!ResolveHandle(key, &handle)) return ERROR_INVALID_HANDLE;
  if ((handle.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  const std::u16string_view name = View(value_name);
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> bytes = Bytes(data, size);
  return UpdateStore([&](RegTree& tree, bool* changed) {
    RegKey* found;
    if (LSTATUS rc = FindHandleKey(tree, handle, &found); rc != ERROR_SUCCESS) return rc;
    *changed = found->SetValue(name, type, std::move(bytes));
    // The cast gives this return the same type as rc above; a lambda without a declared return
    // type needs all its returns to agree.
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

// Sets the unnamed value of a key, creating the path to it if needed. Only REG_SZ text is
// accepted.
LSTATUS SetDefaultOfSubkey(HKEY key, LPCWSTR sub_key, DWORD type, LPCWSTR data) {
  if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
  KeyHandle handle;
  if (!ResolveHandle(key, &handle)) return ERROR_INVALID_HANDLE;
  KeyPath sub_path;
  if (LSTATUS rc = AppendSubkeyPath(sub_key, &sub_path); rc != ERROR_SUCCESS) return rc;
  // The handle's set-value right is required only when the value goes on the handle's own key, not
  // on a subkey.
  if (sub_path.empty() && (handle.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::u16string_view text(data);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(data);
  // The stored data includes the terminating zero: "ab" is kept as (2 + 1) * 2 = 6 bytes.
  std::vector<BYTE> value(bytes, bytes + (text.size() + 1) * sizeof(WCHAR));
  return UpdateStore([&](RegTree& tree, bool* changed) {
    RegKey* found;
    bool created = false;
    if (LSTATUS rc = CreateKeyPath(tree, handle, sub_path, &found, &created); rc != ERROR_SUCCESS) return rc;
    // Stored in a variable first so that SetValue runs in both cases; written as the right side of
    // the || below, it would be skipped for a newly created key.
    const bool value_changed = found->SetValue(u"", REG_SZ, std::move(value));
    *changed = created || value_changed;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

LSTATUS QueryValue(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  // Data without a size is refused here because CopyOut would read the capacity through the null
  // pointer. Both may be null, to ask only for the type or whether the value exists.
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  RegTree tree;
  RegKey* found;
  if (LSTATUS rc = ReadHandleKey(key, KEY_QUERY_VALUE, &tree, &found); rc != ERROR_SUCCESS) return rc;
  const RegValue* value = found->FindValue(View(value_name));
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = value->type;
  return CopyOut(value->data, data, size);
}

// Deletes one key, never a whole subtree: callers must remove the subkeys first. A null subkey is
// refused, but an empty one names the handle's own key.
LSTATUS DeleteKey(HKEY key, LPCWSTR sub_key) {
  if (sub_key == nullptr) return ERROR_INVALID_PARAMETER;
  KeyHandle handle;
  if (!ResolveHandle(key, &handle)) return ERROR_INVALID_HANDLE;
  KeyPath sub_path;
  if (LSTATUS rc = AppendSubkeyPath(sub_key, &sub_path); rc != ERROR_SUCCESS) return rc;
  return UpdateStore([&](RegTree& tree, bool* changed) {
    RegKey* target;
    if (LSTATUS rc = FindKey(tree, handle, sub_path, &target); rc != ERROR_SUCCESS) return rc;
    KeyPath path = JoinPath(handle, sub_path);
    // A root cannot be deleted, and neither can a key with subkeys: Windows
    // answers both with ERROR_ACCESS_DENIED (not ERROR_KEY_HAS_CHILDREN).
    if (path.empty() || target->HasSubkeys()) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    // The name is copied because pop_back destroys the element. With a handle at a\b and the
    // subkey c, the path a\b\c splits into the name c and the parent a\b. The parent lookup cannot
    // come back null, as the target was just found beneath it in the same tree.
    const std::u16string name = path.back();
    path.pop_back();
    tree.Find(handle.root, path)->RemoveSubkey(name);
    *changed = true;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

LSTATUS DeleteValue(HKEY key, LPCWSTR value_name) {
  KeyHandle handle;
  if (!ResolveHandle(key, &handle)) return ERROR_INVALID_HANDLE;
  if ((handle.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  return UpdateStore([&](RegTree& tree, bool* changed) {
    RegKey* found;
    if (LSTATUS rc = FindHandleKey(tree, handle, &found); rc != ERROR_SUCCESS) return rc;
    *changed = found->RemoveValue(View(value_name));
    // A value that does not exist leaves changed false and is reported as ERROR_FILE_NOT_FOUND.
    return static_cast<LSTATUS>(*changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  });
}

// Copies name with its terminator into a buffer of *length characters;
// on success *length is the name's length without the terminator.
LSTATUS CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD length) {
  // The comparison leaves room for the terminator: a name of 5 characters needs a length of at
  // least 6. On ERROR_MORE_DATA neither the buffer nor the length is touched, so the needed length
  // is not reported.
  if (name.size() >= *length) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Returns the subkey at index. Each call reads the store again, so adding or removing keys between
// calls can make the same index name a different subkey, or skip one.
LSTATUS EnumKey(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved, LPWSTR class_name,
                LPDWORD class_length, PFILETIME last_write) {
  if (name == nullptr || name_length == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
  RegTree tree;
  RegKey* found;
  if (LSTATUS rc = ReadHandleKey(key, KEY_ENUMERATE_SUB_KEYS, &tree, &found); rc != ERROR_SUCCESS) return rc;
  const std::vector<const RegKey*> subkeys = found->Subkeys();
  if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
  if (LSTATUS rc = CopyName(subkeys[index]->name(), name, name_length); rc != ERROR_SUCCESS) return rc;
  // Key classes are not kept (RegCreateKeyExW ignores its class argument), so the class is
  // reported as empty when the caller gave room for at least the terminator.
  if (class_name != nullptr && class_length != nullptr && *class_length > 0) {
    class_name[0] = u'\0';
    *class_length = 0;
  }
  // No write time is available, so callers get zero and cannot use it to detect changes.
  if (last_write != nullptr) *last_write = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

// Returns the value at index, with the same dependence on an unchanged key between calls as
// EnumKey.
LSTATUS EnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved, LPDWORD type,
                  LPBYTE data, LPDWORD size) {
  if (name == nullptr || name_length == nullptr || reserved != nullptr ||
      (data != nullptr && size == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  RegTree tree;
  RegKey* found;
  if (LSTATUS rc = ReadHandleKey(key, KEY_QUERY_VALUE, &tree, &found); rc != ERROR_SUCCESS) return rc;
  if (index >= found->values().size()) return ERROR_NO_MORE_ITEMS;
  const RegValue& value = found->values()[index];
  // The name is copied first and the data last. If only the data buffer is too small, the name,
  // the type and the needed size have already been written when ERROR_MORE_DATA is returned, and
  // name_length now holds the name's length, so it must be reset before a retry.
  if (LSTATUS rc = CopyName(value.name, name, name_length); rc != ERROR_SUCCESS) return rc;
  if (type != nullptr) *type = value.type;
  return CopyOut(value.data, data, size);
}

}  // namespace

// The reserved, class and security arguments are accepted and ignored; a caller's security
// attributes have no effect on the key.
ORV_PLATFORM_API LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/,
                                                LPWSTR /*lpClass*/, DWORD dwOptions, REGSAM samDesired,
                                                struct _SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/,
                                                PHKEY phkResult, LPDWORD lpdwDisposition) {
  return Guarded(
      [&] { return CreateKey(hKey, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition); });
}

// The short form asks for MAXIMUM_ALLOWED, which yields a handle with full access, and does not
// tell whether the key was created.
ORV_PLATFORM_API LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return Guarded([&] {
    return CreateKey(hKey, lpSubKey, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, phkResult, nullptr);
  });
}

ORV_PLATFORM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/,
                                              REGSAM samDesired, PHKEY phkResult) {
  return Guarded([&] { return OpenKey(hKey, lpSubKey, samDesired, phkResult); });
}

// A null or empty subkey gives a second, independent handle to the same key, to be closed
// separately.
ORV_PLATFORM_API LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return Guarded([&] { return OpenKey(hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult); });
}

ORV_PLATFORM_API LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  Root root;
  // Closing a predefined key succeeds and changes nothing; the key stays usable.
  if (PredefinedRoot(hKey, &root)) return ERROR_SUCCESS;
  return Handles().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

ORV_PLATFORM_API LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/,
                                               DWORD dwType, const BYTE* lpData, DWORD cbData) {
  return Guarded([&] { return SetValue(hKey, lpValueName, dwType, lpData, cbData); });
}

// The byte count is ignored: the length comes from the text's terminator, so lpData must be
// zero-terminated.
ORV_PLATFORM_API LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData,
                                             DWORD /*cbData*/) {
  return Guarded([&] { return SetDefaultOfSubkey(hKey, lpSubKey, dwType, lpData); });
}

ORV_PLATFORM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                                 LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return Guarded([&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}

ORV_PLATFORM_API LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  return Guarded([&] { return DeleteKey(hKey, lpSubKey); });
}

ORV_PLATFORM_API LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return Guarded([&] { return DeleteValue(hKey, lpValueName); });
}

ORV_PLATFORM_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                              LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                              PFILETIME lpftLastWriteTime) {
  return Guarded([&] {
    return EnumKey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
  });
}

ORV_PLATFORM_API LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName,
                                              LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                              LPBYTE lpData, LPDWORD lpcbData) {
  return Guarded([&] {
    return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData);
  });
}
