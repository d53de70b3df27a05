// The address space: the root node and the tree below it, the tag handles,
// the name hash and the qualifier. It builds the tree from delimited tag names
// and finds nodes by item ID. Every operation runs with the global lock held
// by the caller (the library state owns the one instance).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "tagdb/child_index.h"
#include "tagdb/name_hash.h"
#include "tagdb/tag_handles.h"
#include "tagdb/tag_names.h"

namespace orv {

class AddressSpace {
 public:
  AddressSpace() = default;
  AddressSpace(const AddressSpace&) = delete;
  AddressSpace& operator=(const AddressSpace&) = delete;

  CProcessTag& root() { return root_; }
  const CProcessTag& root() const { return root_; }

  // The qualifier: read at every split, so a change affects later lookups and
  // creations while the tree keeps the shape it was built with. A single byte,
  // read and written atomically.
  char qualifier() const { return qualifier_.load(std::memory_order_relaxed); }
  WCHAR qualifierChar() const { return QualifierChar(qualifier()); }
  void setQualifier(char q) { qualifier_.store(q, std::memory_order_relaxed); }

  // The node of the item ID `itemId` under the access path `path`, or null.
  // Walks the first n-1 components (first child whose name matches, ignoring
  // case), then takes the child whose name equals the full joined ID. With one
  // component this can be a top-level branch.
  CProcessTag* lookup(WStringView path, WStringView itemId) const;
  CProcessTag* lookup(WStringView fullId) const { return lookupSplitAt(fullId, qualifierChar()); }

  // Creates the tag `name` with its branches. Returns the new handle, or
  // kNoTagHandle when a node of that name (or a top-level branch with that
  // component) exists, the value cannot be copied or memory runs out; nothing
  // is created then.
  DWORD createTag(WStringView name, const VARIANT& value, WORD quality, bool writable);

  // The live tag a handle names, or null (0, 0xFFFFFFFF, removed, never issued).
  CProcessTag* resolve(DWORD handle) const { return handles_.resolve(handle); }
  // Fetches the handle's record into the cache ahead of an update; safe
  // without the global lock (see TagHandleTable::prefetch).
  void prefetch(DWORD handle) const noexcept { handles_.prefetch(handle); }
  // The live tag a handle names, claimed by the calling thread until
  // unclaim, or null: for updates that run beside each other, where the
  // global lock is held by nobody (see TagHandleTable::claim).
  CProcessTag* claim(DWORD handle) const noexcept { return handles_.claim(handle); }
  static void unclaim(CProcessTag& tag) noexcept { TagHandleTable::unclaim(tag); }

  // Takes the tag out of the tree with every tag below it, that is every tag
  // whose name is the tag's, the qualifier and more: at the top level those
  // are the tag's own children; deeper they live under the branch beside it
  // that its last component names (tag P.Q and branch Q under P, with P.Q.R
  // under Q), and that branch goes too. Then every branch the removal leaves
  // empty, up to (not including) the root or the first node that is a tag or
  // still has children. Every node taken out has its handle retired, its name
  // forgotten and its items told at once; the records themselves are
  // returned, as one tree, for the caller to destroy once the global lock is
  // released, because destroying their values can run foreign code that
  // calls the library again. Null for a handle that names no tag. Throws
  // std::bad_alloc, with nothing changed, when memory runs out.
  NodePtr removeTag(DWORD handle);

  // Sets the name-hash size from a request: below 6 hashing is off, otherwise
  // the smallest prime not below the request. Every existing node is entered
  // into the new table, so the duplicate check and the branch search stay
  // exact whenever hashing is switched on. When the table cannot be allocated
  // the old one stays. Returns the size in force.
  DWORD setTableSize(DWORD requested);
  DWORD tableSize() const { return hash_.size(); }
  const NameHash& nameHash() const { return hash_; }

  // Takes every node below the root out of the tree and releases the table
  // (teardown); the caller destroys the nodes after the lock, as removeTag's.
  std::vector<NodePtr> takeAll();
  // takeAll, destroying the nodes at once (tests, and values that run no
  // foreign code).
  void clear() { takeAll(); }

  size_t tagCount() const { return handles_.liveCount(); }

  // How many times nodes have been taken out of the tree (removeTag,
  // takeAll): while it stays the same, every record seen earlier is still
  // alive at the same address.
  uint64_t removals() const { return removals_; }

 private:
  CProcessTag* lookupSplitAt(WStringView fullId, WCHAR qualifier) const;
  // The child of `parent` whose name equals `name` ignoring case, or null.
  // `hash` receives the key's hash when hashing is on, for appendChild.
  CProcessTag* findChild(const CProcessTag& parent, WStringView name, uint32_t* hash = nullptr) const;
  static CProcessTag* walkChildren(const CProcessTag& parent, WStringView name);
  // Names a new branch `component` below `parent`: standing alone at the
  // top, else joined to the parent's path by `qualifier`.
  void nameBelow(CProcessTag& branch, const CProcessTag& parent, WStringView component, char qualifier) const;
  // Appends `child` to `parent` and enters it in the hash; `hash` is its key's
  // hash when already known.
  CProcessTag* appendChild(CProcessTag& parent, NodePtr child, const uint32_t* hash);
  // Replaces the table by one of `size` slots (0: none) holding every node;
  // false, with the old table kept, when it cannot be allocated.
  bool fillTable(DWORD size);
  // Enters every node into a fresh table of the same size, dropping the
  // retired slots; when memory is short the crowded table stays.
  void refillTable();
  // Retires the node's handle (a tag's) and its hash entry.
  void forget(CProcessTag& node);
  // Removes `node` from its parent and destroys it with its subtree.
  void detachAndDestroy(CProcessTag& node);
  // Where CreateTag puts the tags named below `tag` (its name, the qualifier,
  // more), when that is a branch other than the tag itself; else null.
  CProcessTag* placeOfTagsBelow(const CProcessTag& tag) const;
  // Appends `top` and every node below it to `nodes`.
  static void gatherSubtree(CProcessTag& top, std::vector<CProcessTag*>& nodes);
  // Takes `node` (already forgotten, with its subtree) out of its parent,
  // together with the branches that leave empty, which it forgets; returns
  // the highest node taken out, holding the rest.
  NodePtr cut(CProcessTag& node);

  // The tags' records live in the handle table, which therefore outlives
  // the tree below the root.
  TagHandleTable handles_;
  CProcessTag root_;
  NameHash hash_;
  // Large branches' children by name while the hash is off; built by
  // searches (which are const), hence mutable. Guarded like the rest.
  mutable ChildIndex childIndex_;
  std::atomic<char> qualifier_{'.'};
  uint64_t removals_ = 0;
};

}  // namespace orv
