// The registry's keys and values in memory: the tree that the store file is
// read into and written from. Names are compared case-insensitively (folded to
// upper case one UTF-16 unit at a time, as Windows compares them) and kept in
// the case they were created with.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane/linux/wintypes.h"

namespace orv::platform::registry {

// The predefined roots, each its own tree.
enum class Root { classes_root, current_user, local_machine, users };
constexpr size_t kRootCount = 4;
const char* RootName(Root root);
bool RootFromName(std::string_view name, Root* root);

// Windows limits: 255 characters for a key name, 16383 for a value name.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

std::u16string FoldName(std::u16string_view name);

// How many names FoldName has folded in this process. Every lookup of a key
// or value by name folds that one name once, so this counts the work of
// reading and changing a tree (tests check that it stays linear).
uint64_t NameFoldings();

struct RegValue {
  std::u16string name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

class RegKey {
 public:
  explicit RegKey(std::u16string name = {}) : name_(std::move(name)) {}

  const std::u16string& name() const { return name_; }

  RegKey* FindSubkey(std::u16string_view name) const;
  // The existing subkey of that name, or a new one named as given.
  RegKey* AddSubkey(std::u16string_view name, bool* created);
  bool RemoveSubkey(std::u16string_view name);
  bool HasSubkeys() const { return !subkeys_.empty(); }
  // Subkeys in case-insensitive name order.
  std::vector<const RegKey*> Subkeys() const;

  const RegValue* FindValue(std::u16string_view name) const;
  // Replaces the data of an existing value (keeping its position and the
  // case of its name) or appends a new one; reports whether anything changed.
  bool SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
  // Appends a new value; false, with nothing changed, when one of that name exists.
  bool AddValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
  bool RemoveValue(std::u16string_view name);
  // In the order they were added.
  const std::vector<RegValue>& values() const { return values_; }

 private:
  // The position in values_ of the value with this folded name, or npos.
  size_t IndexOf(const std::u16string& folded) const;
  void Append(std::u16string folded, RegValue value);

  std::u16string name_;
  std::vector<RegValue> values_;
  // Folded value name -> position in values_: a lookup costs one folding
  // whatever the number of values, so a key with many values is read in
  // linear time.
  std::unordered_map<std::u16string, size_t> value_index_;
  std::map<std::u16string, std::unique_ptr<RegKey>> subkeys_;  // by folded name
};

// A path below a root: its components, none empty, none containing '\\'.
using KeyPath = std::vector<std::u16string>;

class RegTree {
 public:
  RegKey& root(Root r) { return roots_[static_cast<size_t>(r)]; }
  const RegKey& root(Root r) const { return roots_[static_cast<size_t>(r)]; }
  // The key at path under root, or null.
  RegKey* Find(Root r, const KeyPath& path);

 private:
  std::array<RegKey, kRootCount> roots_;
};

}  // namespace orv::platform::registry
