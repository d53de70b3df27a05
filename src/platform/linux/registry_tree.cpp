/*
 * Keeps registry keys in memory as a tree in which each key owns its subkeys and a list of values.
 * Subkeys are stored under their folded name, while value names are folded on each comparison, so
 * both lookups ignore case yet keep the spelling first given. Find walks down from a root, one
 * path component at a time.
 */
#include "platform/linux/registry_tree.h"

#include <algorithm>

#include "platform/case_fold.h"

namespace orv::platform::registry {
namespace {

// RootName and RootFromName both use the index as the Root value, so this order must match the
// enumerators.
constexpr const char* kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

}  // namespace

const char* RootName(Root root) {
  return kRootNames[static_cast<size_t>(root)];
}

bool RootFromName(std::string_view name, Root* root) {
  for (size_t i = 0; i < kRootCount; ++i) {
    if (name == kRootNames[i]) {
      *root = static_cast<Root>(i);
      return true;
    }
  }
  return false;
}

std::u16string FoldName(std::u16string_view name) {
  return orv::FoldText(name);
}

RegKey* RegKey::FindSubkey(std::u16string_view name) const {
  auto it = subkeys_.find(FoldName(name));
  return it == subkeys_.end() ? nullptr : it->second.get();
}

RegKey* RegKey::AddSubkey(std::u16string_view name, bool* created) {
  // A new entry starts with a null pointer, so the key has to be created before it is returned.
  auto [it, inserted] = subkeys_.try_emplace(FoldName(name));
  if (inserted) it->second = std::make_unique<RegKey>(std::u16string(name));
  *created = inserted;
  return it->second.get();
}

bool RegKey::RemoveSubkey(std::u16string_view name) {
  return subkeys_.erase(FoldName(name)) != 0;
}

std::vector<const RegKey*> RegKey::Subkeys() const {
  std::vector<const RegKey*> keys;
  keys.reserve(subkeys_.size());
  for (const auto& entry : subkeys_) keys.push_back(entry.second.get());
  return keys;
}

const RegValue* RegKey::FindValue(std::u16string_view name) const {
  const std::u16string folded = FoldName(name);
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&](const RegValue& v) { return FoldName(v.name) == folded; });
  return it == values_.end() ? nullptr : &*it;
}

bool RegKey::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
  RegValue* existing = const_cast<RegValue*>(FindValue(name));
  if (existing == nullptr) {
    values_.push_back(RegValue{std::u16string(name), type, std::move(data)});
    return true;
  }
  // False means nothing changed; an update below keeps the name's existing spelling.
  if (existing->type == type && existing->data == data) return false;
  existing->type = type;
  existing->data = std::move(data);
  return true;
}

bool RegKey::RemoveValue(std::u16string_view name) {
  const RegValue* found = FindValue(name);
  if (found == nullptr) return false;
  // The offset from data() is the index to erase; later values shift down, so pointers from
  // earlier FindValue calls become invalid.
  values_.erase(values_.begin() + (found - values_.data()));
  return true;
}

RegKey* RegTree::Find(Root r, const KeyPath& path) {
  // An empty path yields the root key itself.
  RegKey* key = &root(r);
  for (const auto& component : path) {
    key = key->FindSubkey(component);
    if (key == nullptr) return nullptr;
  }
  return key;
}

}  // namespace orv::platform::registry
