#include "tagdb/address_space.h"

#include <algorithm>
#include <new>

namespace orv {

CProcessTag* AddressSpace::findChild(const CProcessTag& parent, WStringView name, uint32_t* hash) const {
  if (!hash_.enabled()) {
    CProcessTag* found = nullptr;
    switch (childIndex_.find(parent, name, &found)) {
      case ChildIndex::Result::kFound:
        return found;
      case ChildIndex::Result::kAbsent:
        return nullptr;
      case ChildIndex::Result::kUnknown:
        break;
    }
    return walkChildren(parent, name);
  }
  const uint32_t h = NameHash::keyHash(&parent, name);
  if (hash != nullptr) *hash = h;
  CProcessTag* found = nullptr;
  switch (hash_.find(&parent, name, h, &found)) {
    case NameHash::Result::kFound:
      return found;
    case NameHash::Result::kAbsent:
      return nullptr;
    case NameHash::Result::kUnknown:
      break;
  }
  return walkChildren(parent, name);
}

CProcessTag* AddressSpace::walkChildren(const CProcessTag& parent, WStringView name) {
  for (const auto& child : parent.children()) {
    if (KeyMatches(*child, name)) return child.get();
  }
  return nullptr;
}

CProcessTag* AddressSpace::lookup(WStringView path, WStringView itemId) const {
  const WCHAR q = qualifierChar();
  if (path.empty()) return lookupSplitAt(itemId, q);
  return lookupSplitAt(JoinItemId(path, itemId, q), q);
}

CProcessTag* AddressSpace::lookupSplitAt(WStringView full, WCHAR q) const {
  const CProcessTag* node = &root_;
  BranchComponents path(full, q);
  WStringView component;
  while (path.next(&component)) {
    node = findChild(*node, component);
    if (node == nullptr) return nullptr;
  }
  // Tags are found by their full item ID, so the last step compares the
  // whole name.
  return findChild(*node, full);
}

void AddressSpace::nameBelow(CProcessTag& branch, const CProcessTag& parent, WStringView component,
                             char qualifier) const {
  if (&parent == &root_) {
    branch.name.assign(component);
  } else {
    branch.name.assignJoined(component, qualifier);
  }
}

CProcessTag* AddressSpace::appendChild(CProcessTag& parent, NodePtr child, const uint32_t* hash) {
  // Before the child joins the tree, so that a refill does not enter it too.
  if (hash_.crowded()) refillTable();
  child->parent = &parent;
  CProcessTag* node = child.get();
  parent.editChildren().push_back(std::move(child));
  childIndex_.added(parent, *node);
  if (hash_.enabled()) hash_.insert(node, hash != nullptr ? *hash : NameHash::keyHash(*node));
  return node;
}

DWORD AddressSpace::createTag(WStringView name, const VARIANT& value, WORD quality, bool writable) {
  // One reading of the qualifier serves the duplicate check and the placement,
  // so both split the name alike.
  const char q = qualifier();
  BranchComponents path(name, QualifierChar(q));
  WStringView component;

  // The duplicate check and the branch search are one walk: lookup takes the
  // same first-matching child at every level as the placement does. Where the
  // walk leaves the existing tree no node of this name can exist.
  CProcessTag* node = &root_;
  uint32_t missingHash = 0;  // the hash of the first key not found, for its insertion
  bool walkedAll = true;
  while (path.next(&component)) {
    // Any node found is used, a tag included: a tag A.B created after the
    // top-level tag A becomes its child.
    CProcessTag* child = findChild(*node, component, &missingHash);
    if (child == nullptr) {
      walkedAll = false;  // `component` is the first branch to create
      break;
    }
    node = child;
  }
  if (walkedAll && findChild(*node, name, &missingHash) != nullptr) return kNoTagHandle;

  // Everything that can fail for the tag itself comes before the tree changes.
  // (A record given up on the way withdraws its handle as it goes.)
  NodePtr tag = handles_.create();
  if (tag == nullptr) return kNoTagHandle;
  ScopedVariant copy;
  if (!CopyStorableValue(value, copy)) return kNoTagHandle;
  copy.swap(tag->value);  // the record's initial VT_R4 goes to `copy`
  tag->quality = quality;
  tag->accessRights = writable ? (kAccessReadable | kAccessWriteable) : kAccessReadable;
  const DWORD handle = tag->handle;

  CProcessTag* firstNewBranch = nullptr;
  try {
    if (!walkedAll) {
      do {
        auto branch = std::make_unique<CProcessTag>();
        nameBelow(*branch, *node, component, q);
        node = appendChild(*node, std::move(branch), firstNewBranch == nullptr ? &missingHash : nullptr);
        if (firstNewBranch == nullptr) firstNewBranch = node;
      } while (path.next(&component));
    }
    // The tag keeps only its last component when the path above it spells
    // the rest of its name exactly; else (letter case, a qualifier changed
    // since the path was made) it keeps the whole name.
    const WStringView last = path.rest();
    const WStringView above = name.substr(0, name.size() - last.size());
    if (node != &root_ && !above.empty() && node->itemIdEquals(above.substr(0, above.size() - 1))) {
      tag->name.assignJoined(last, q);
    } else {
      tag->name.assign(name);
    }
    appendChild(*node, std::move(tag), walkedAll ? &missingHash : nullptr);
  } catch (const std::bad_alloc&) {
    // Leave the tree as it was: the tag never got in (appending it is the
    // last step that can fail), its handle is withdrawn and the new branches go.
    handles_.release(handle);
    if (firstNewBranch != nullptr) detachAndDestroy(*firstNewBranch);
    throw;
  }
  return handle;
}

void AddressSpace::forget(CProcessTag& node) {
  if (node.isTag()) handles_.release(node.handle);
  if (hash_.enabled()) hash_.erase(&node);
  childIndex_.removed(node);
  // The items that followed the node learn of it now, under the lock: the
  // record itself may be destroyed later, after the lock is released.
  node.observers.detachAllRemoved(node);
}

// Destroys `top` and its subtree bottom-up, as the record's destructor does,
// retiring each node's handle and hash entry just before it goes. Nothing
// here allocates or throws, so a removal never stops halfway.
void AddressSpace::detachAndDestroy(CProcessTag& top) {
  ++removals_;
  CProcessTag* node = &top;
  for (;;) {
    if (!node->children().empty()) {
      node = node->children().back().get();
      continue;
    }
    if (node == &top) break;
    CProcessTag* up = node->parent;
    forget(*node);
    up->editChildren().pop_back();
    node = up;
  }
  forget(top);
  auto& siblings = top.parent->editChildren();
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == &top; });
  siblings.erase(it);  // the array closes up
}

CProcessTag* AddressSpace::placeOfTagsBelow(const CProcessTag& tag) const {
  // The walk a creation of `tag.name`, the qualifier and one more component
  // makes before it places the new tag.
  WString prefix = tag.itemId();
  prefix.push_back(qualifierChar());
  const CProcessTag* parent = &root_;
  CProcessTag* node = nullptr;
  for (WStringView component : SplitItemId(prefix, qualifierChar())) {
    node = findChild(*parent, component);
    if (node == nullptr) return nullptr;
    parent = node;
  }
  // A top-level tag holds its own children (its name is its one component).
  // Only a branch is taken along: under a qualifier changed since the tree
  // was built, the walk can end at another tag, which is not below this one.
  if (node == &tag || node->isTag()) return nullptr;
  for (const CProcessTag* up = tag.parent; up != nullptr; up = up->parent) {
    if (up == node) return nullptr;  // an ancestor of the tag
  }
  for (const CProcessTag* up = node->parent; up != nullptr; up = up->parent) {
    if (up == &tag) return nullptr;  // inside the tag's own subtree
  }
  return node;
}

void AddressSpace::gatherSubtree(CProcessTag& top, std::vector<CProcessTag*>& nodes) {
  const size_t first = nodes.size();
  nodes.push_back(&top);
  for (size_t i = first; i < nodes.size(); ++i) {
    for (auto& child : nodes[i]->children()) nodes.push_back(child.get());
  }
}

NodePtr AddressSpace::cut(CProcessTag& node) {
  // Branches left empty go too; a tag stays even without children.
  CProcessTag* top = &node;
  while (top->parent != &root_ && !top->parent->isTag() && top->parent->children().size() == 1) {
    top = top->parent;
    forget(*top);
  }
  auto& siblings = top->parent->editChildren();
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == top; });
  NodePtr detached = std::move(*it);
  siblings.erase(it);  // the array closes up
  detached->parent = nullptr;
  return detached;
}

NodePtr AddressSpace::removeTag(DWORD handle) {
  CProcessTag* tag = resolve(handle);
  if (tag == nullptr) return nullptr;
  // Every step that can fail comes before anything has changed: finding and
  // gathering both subtrees, and the room for the second one under the tag.
  CProcessTag* below = placeOfTagsBelow(*tag);
  std::vector<CProcessTag*> going;
  gatherSubtree(*tag, going);
  if (below != nullptr) {
    gatherSubtree(*below, going);
    tag->editChildren().reserve(tag->children().size() + 1);
  }
  ++removals_;
  for (CProcessTag* node : going) forget(*node);
  // The branch of the tags below goes first, so that the tag's own cut sees
  // a parent it may have left empty.
  NodePtr belowTree = below != nullptr ? cut(*below) : nullptr;
  NodePtr removed = cut(*tag);
  if (belowTree != nullptr) {
    // One owner for the whole removal: the branch rides under the removed
    // tag, and goes with it when the caller destroys it. (Reserved above.)
    belowTree->parent = tag;
    tag->editChildren().push_back(std::move(belowTree));
  }
  return removed;
}

DWORD AddressSpace::setTableSize(DWORD requested) {
  DWORD size = 0;
  if (requested >= 6) {
    size = SmallestPrimeAtLeast(requested);
    if (size == 0) return hash_.size();  // no prime of 32 bits is that large
  }
  fillTable(size);
  return hash_.size();
}

bool AddressSpace::fillTable(DWORD size) {
  // Gather the nodes first: if that fails, the old table is still whole.
  std::vector<CProcessTag*> nodes;
  if (size != 0) {
    nodes.reserve(handles_.liveCount());
    for (auto& child : root_.children()) nodes.push_back(child.get());
    for (size_t i = 0; i < nodes.size(); ++i) {
      for (auto& child : nodes[i]->children()) nodes.push_back(child.get());
    }
  }
  if (!hash_.reset(size)) return false;
  // Branch indexes built while the hash was off are kept up to date while
  // it is on, ready for when it goes off again; a space that always hashes
  // never builds one.
  for (CProcessTag* node : nodes) hash_.insert(node, NameHash::keyHash(*node));
  return true;
}

void AddressSpace::refillTable() {
  try {
    fillTable(hash_.size());
  } catch (const std::bad_alloc&) {
    // The crowded table stays; it still gives exact answers, only slower.
  }
}

std::vector<NodePtr> AddressSpace::takeAll() {
  ++removals_;
  // As forget does for one subtree: every item learns now, under the lock,
  // while its tag's handle still resolves. Only tags have items, and every
  // tag is in the handle table, so the walk needs no memory of its own.
  handles_.forEachLive([](CProcessTag& tag) { tag.observers.detachAllRemoved(tag); });
  handles_.releaseAll();
  hash_.reset(0);
  childIndex_.clear();
  std::vector<NodePtr> nodes;
  if (!root_.children().empty()) nodes.swap(root_.editChildren());  // nothing to allocate
  return nodes;
}

}  // namespace orv
