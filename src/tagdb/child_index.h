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
// least kMinChildren children while the name hash is off (the hash answers
// every search when it is on), and kept up to date from then on.
#pragma once

#include <unordered_map>

#include "tagdb/tag_names.h"

namespace orv {

class ChildIndex {
 public:
  static constexpr size_t kMinChildren = 8;

  enum class Result { kFound, kAbsent, kUnknown };

  // The child of `parent` named `name` ignoring case (kFound, *child set),
  // kAbsent when there is none, kUnknown when the caller must walk (a small
  // branch, no memory for the index, or two matching siblings).
  Result find(const CProcessTag& parent, WStringView name, CProcessTag** child);
  // `child` has just been appended to `parent`'s children.
  void added(const CProcessTag& parent, CProcessTag& child) noexcept;
  // `node` is about to leave its parent's children; its own index goes too.
  void removed(const CProcessTag& node) noexcept;
  void clear() noexcept;

 private:
  // Makes `parent` indexed when it is large enough; false when it is not
  // (or memory ran out, leaving it as it was).
  bool ensureIndexed(const CProcessTag& parent);
  void eraseEntry(const CProcessTag& child) noexcept;

  // Every indexed branch's children under the name hash's key (parent,
  // folded name), in one table: one probe per level of a lookup.
  std::unordered_multimap<uint32_t, CProcessTag*> entries_;
};

}  // namespace orv
