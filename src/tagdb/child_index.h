// The children of large branches indexed by folded name, so that finding a
// child by name costs the same with the name hash off as with it on: a host
// that puts 100,000 tags in one branch creates and finds each of them in
// constant time on average instead of walking its siblings.
//
// An index answers exactly as the walk over the children would: the first
// child in array order whose name matches ignoring case. Siblings whose names
// match each other ignoring case cannot normally exist (creation refuses
// them); should a branch ever hold two, the index says it cannot tell and the
// caller walks. A branch is indexed the first time a search meets it with at
// least kMinChildren children, and only while the name hash is off: the hash
// already answers every search when it is on.
#pragma once

#include <memory>
#include <unordered_map>

#include "tagdb/tag_names.h"

namespace orv {

class ChildIndex {
 public:
  static constexpr size_t kMinChildren = 16;

  enum class Result { kFound, kAbsent, kUnknown };

  // The child of `parent` named `name` ignoring case (kFound, *child set),
  // kAbsent when there is none, kUnknown when the caller must walk (a small
  // branch, no memory for the index, or two matching siblings).
  Result find(const CProcessTag& parent, WStringView name, CProcessTag** child);
  // `child` has just been appended to `parent`'s children.
  void added(const CProcessTag& parent, CProcessTag& child) noexcept;
  // `node` is about to leave its parent's children; its own index goes too.
  void removed(const CProcessTag& node) noexcept;
  void clear() noexcept { byParent_.clear(); }

 private:
  using Children = std::unordered_multimap<uint32_t, CProcessTag*>;
  Children* indexOf(const CProcessTag& parent);

  std::unordered_map<const CProcessTag*, std::unique_ptr<Children>> byParent_;
};

}  // namespace orv
