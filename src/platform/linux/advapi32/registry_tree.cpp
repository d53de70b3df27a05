#include "platform/linux/advapi32/registry_tree.h"

#include <algorithm>
#include <atomic>

#include "platform/case_fold.h"

namespace orv::platform::registry {
namespace {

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

std::atomic<uint64_t> foldings{0};

std::u16string FoldName(std::u16string_view name) {
  foldings.fetch_add(1, std::memory_order_relaxed);
  return orv::FoldText(name);
}

uint64_t NameFoldings() {
  return foldings.load(std::memory_order_relaxed);
}

RegKey* RegKey::FindSubkey(std::u16string_view name) const {
  auto it = subkeys_.find(FoldName(name));
  return it == subkeys_.end() ? nullptr : it->second.get();
}

RegKey* RegKey::AddSubkey(std::u16string_view name, bool* created) {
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

size_t RegKey::IndexOf(const std::u16string& folded) const {
  auto it = value_index_.find(folded);
  return it == value_index_.end() ? std::u16string::npos : it->second;
}

// Both containers grow, or neither: the vector has room before the index
// takes the entry, and moving the value in cannot fail. The room grows
// geometrically, so appending many values stays linear.
void RegKey::Append(std::u16string folded, RegValue value) {
  if (values_.size() == values_.capacity()) values_.reserve(values_.empty() ? 4 : 2 * values_.size());
  value_index_.emplace(std::move(folded), values_.size());
  values_.push_back(std::move(value));
}

const RegValue* RegKey::FindValue(std::u16string_view name) const {
  const size_t index = IndexOf(FoldName(name));
  return index == std::u16string::npos ? nullptr : &values_[index];
}

bool RegKey::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
  std::u16string folded = FoldName(name);
  const size_t index = IndexOf(folded);
  if (index == std::u16string::npos) {
    Append(std::move(folded), RegValue{std::u16string(name), type, std::move(data)});
    return true;
  }
  RegValue& existing = values_[index];
  if (existing.type == type && existing.data == data) return false;
  existing.type = type;
  existing.data = std::move(data);
  return true;
}

bool RegKey::AddValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
  std::u16string folded = FoldName(name);
  if (IndexOf(folded) != std::u16string::npos) return false;
  Append(std::move(folded), RegValue{std::u16string(name), type, std::move(data)});
  return true;
}

bool RegKey::RemoveValue(std::u16string_view name) {
  auto it = value_index_.find(FoldName(name));
  if (it == value_index_.end()) return false;
  const size_t index = it->second;
  value_index_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  // The values after it moved up one place.
  for (auto& entry : value_index_) {
    if (entry.second > index) --entry.second;
  }
  return true;
}

RegKey* RegTree::Find(Root r, const KeyPath& path) {
  RegKey* key = &root(r);
  for (const auto& component : path) {
    key = key->FindSubkey(component);
    if (key == nullptr) return nullptr;
  }
  return key;
}

}  // namespace orv::platform::registry
