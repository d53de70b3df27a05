// Where a client stands in the address space while it browses, and the walk
// from the root that finds a node by the short names of its path.
//
// A position is a path of names from the root, not a pointer into the tree:
// the host creates and removes tags at any time, and a node the position
// pointed at could be freed under it. Every use resolves the path again, under
// the global lock, in the tree as it is now. A position whose branch the host
// removed names nothing: listings there are empty, and DOWN and GetItemID
// find no target, while UP and TO still move, since they need no node. When
// the host creates the branch again, the position leads to it again.
//
// Every function here runs with the global lock held by the caller.
#pragma once

#include <vector>

#include "tagdb/process_tag.h"
#include "tagdb/tag_names.h"

namespace orv {

// The part of the node's name after its last qualifier, or the whole name:
// a branch's component, the last component of a tag's item ID. A view of
// `scratch`, where it is built, valid until `scratch` next changes.
WStringView ShortName(const CProcessTag& node, WCHAR qualifier, WString& scratch);

// The child of `parent` whose short name is `name` (letter case counting),
// or null: the first such child that has children of its own, else the first
// such child. A tag and a branch can share a short name (tag Area1.Temp and
// the branch Temp that tag Area1.Temp.Alarm makes beside it); the branch is
// the one a walk can go on through, and taking the tag would hide it.
const CProcessTag* ChildByShortName(const CProcessTag& parent, WStringView name, WCHAR qualifier);

// The node that `path` names: its components, split at the qualifier, walked
// from `root` by short name. The empty path is the root. Null when a level
// has no such child.
const CProcessTag* FindNode(const CProcessTag& root, WStringView path, WCHAR qualifier);

// True when at least one child of the root has children of its own.
bool IsHierarchical(const CProcessTag& root);

class BrowsePosition {
 public:
  bool atRoot() const { return names_.empty(); }
  const std::vector<WString>& names() const { return names_; }

  // The node the position leads to now, or null when it no longer leads
  // anywhere.
  const CProcessTag* resolve(const CProcessTag& root, WCHAR qualifier) const;

  // One level up; false at the root.
  bool moveUp();
  // Into the child named by `name`, or by the part of it after its last
  // qualifier. False, with the position unchanged, when the position leads
  // nowhere or has no such child.
  bool moveDown(const CProcessTag& root, WStringView name, WCHAR qualifier);
  // To the node `path` names (the empty path is the root). False, with the
  // position unchanged, when it names none.
  bool moveTo(const CProcessTag& root, WStringView path, WCHAR qualifier);
  void clear() { names_.clear(); }

  // The names of the position joined with the qualifier (empty at the root).
  WString joined(WCHAR qualifier) const;
  // The item ID of `name` below the position: the position's names, the
  // qualifier, then `name`; `name` alone at the root.
  WString itemIdOf(WStringView name, WCHAR qualifier) const;

 private:
  std::vector<WString> names_;  // from the root down
};

}  // namespace orv
