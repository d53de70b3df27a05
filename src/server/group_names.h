// The names of a server object's listed groups, indexed so that a name check
// costs the same with 100,000 groups as with one, and the default names
// "Group 1", "Group 2", ... handed to groups a client leaves unnamed.
//
// A default name is the first "Group n" (n from 1) that no listed group
// carries, whoever gave it: a number is reused once its group has left the
// list or been renamed, and a name a client chose in that form is passed
// over. The index finds it without trying the numbers one by one: every
// number below `nextNumber_` is carried, except those in `freedNumbers_`,
// so the answer is the smallest freed number or, when there is none, the
// first free one from `nextNumber_` on. That forward walk passes only over
// names clients gave themselves, each at most once while it stays listed.
#pragma once

#include <set>
#include <unordered_map>

#include "tagdb/tag_names.h"

class COPCGroup;

namespace orv {

class GroupNameIndex {
 public:
  // The listed group named exactly `name` (letter case counts), or null.
  // Throws std::bad_alloc.
  COPCGroup* find(WStringView name) const;
  // `group` joined the list, or was renamed, under `name`, which no other
  // listed group has. Throws std::bad_alloc with nothing changed.
  void add(const WString& name, COPCGroup* group);
  // `group` left the list, or was renamed, and no longer carries `name`.
  void remove(const WString& name, const COPCGroup* group) noexcept;
  // The first "Group n" no listed group carries; "No Default Group Names
  // Available" when every number is taken. Throws std::bad_alloc.
  WString defaultName();
  void clear() noexcept;

 private:
  std::unordered_map<WString, COPCGroup*> groupsByName_;
  int nextNumber_ = 1;
  std::set<int> freedNumbers_;
};

}  // namespace orv
