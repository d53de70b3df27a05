#include "tagdb/address_space.h"

#include <algorithm>
#include <new>

namespace orv {

CProcessTag* AddressSpace::findChild(const CProcessTag& parent, WStringView name) const {
  CProcessTag* found = nullptr;
  switch (hash_.find(&parent, name, &found)) {
    case NameHash::Result::kFound:
      return found;
    case NameHash::Result::kAbsent:
      return nullptr;
    case NameHash::Result::kUnknown:
      break;
  }
  for (const auto& child : parent.children) {
    if (EqualsIgnoringCase(child->name, name)) return child.get();
  }
  return nullptr;
}

CProcessTag* AddressSpace::lookup(WStringView path, WStringView itemId) const {
  const WCHAR q = qualifierChar();
  if (path.empty()) return lookupSplitAt(itemId, q);
  return lookupSplitAt(JoinItemId(path, itemId, q), q);
}

CProcessTag* AddressSpace::lookupSplitAt(WStringView full, WCHAR q) const {
  const std::vector<WStringView> components = SplitItemId(full, q);
  const CProcessTag* node = &root_;
  for (size_t k = 0; k + 1 < components.size(); ++k) {
    node = findChild(*node, components[k]);
    if (node == nullptr) return nullptr;
  }
  // Tags hold their full item ID, so the last step compares the whole name.
  return findChild(*node, full);
}

CProcessTag* AddressSpace::appendChild(CProcessTag& parent, std::unique_ptr<CProcessTag> child) {
  child->parent = &parent;
  CProcessTag* node = child.get();
  parent.children.push_back(std::move(child));
  hash_.insert(node);
  return node;
}

DWORD AddressSpace::createTag(WStringView name, const VARIANT& value, WORD quality, bool writable) {
  // One reading of the qualifier serves the duplicate check and the placement,
  // so both split the name alike.
  const std::vector<WStringView> components = SplitItemId(name, qualifierChar());

  // The duplicate check and the branch search are one walk: lookup takes the
  // same first-matching child at every level as the placement does. Where the
  // walk leaves the existing tree no node of this name can exist.
  CProcessTag* node = &root_;
  size_t level = 0;
  for (; level + 1 < components.size(); ++level) {
    // Any node found is used, a tag included: a tag A.B created after the
    // top-level tag A becomes its child.
    CProcessTag* child = findChild(*node, components[level]);
    if (child == nullptr) break;
    node = child;
  }
  const bool walkedAll = level + 1 >= components.size();
  if (walkedAll && findChild(*node, name) != nullptr) return kNoTagHandle;

  // Everything that can fail for the tag itself comes before the tree changes.
  auto tag = std::make_unique<CProcessTag>();
  tag->name.assign(name.begin(), name.end());
  if (!CopyValueInto(tag->value, value)) return kNoTagHandle;
  tag->quality = quality;
  tag->accessRights = writable ? (kAccessReadable | kAccessWriteable) : kAccessReadable;
  const DWORD handle = handles_.issue(tag.get());
  if (handle == kNoTagHandle) return kNoTagHandle;
  tag->handle = handle;

  CProcessTag* firstNewBranch = nullptr;
  try {
    for (; level + 1 < components.size(); ++level) {
      auto branch = std::make_unique<CProcessTag>();
      branch->name.assign(components[level].begin(), components[level].end());
      node = appendChild(*node, std::move(branch));
      if (firstNewBranch == nullptr) firstNewBranch = node;
    }
    appendChild(*node, std::move(tag));
  } catch (const std::bad_alloc&) {
    // Leave the tree as it was: the tag never got in (appending it is the
    // last step that can fail), its handle is withdrawn and the new branches go.
    handles_.release(handle);
    if (firstNewBranch != nullptr) detachAndDestroy(*firstNewBranch);
    throw;
  }
  return handle;
}

void AddressSpace::forgetSubtree(const CProcessTag& top) {
  std::vector<const CProcessTag*> pending{&top};
  while (!pending.empty()) {
    const CProcessTag* node = pending.back();
    pending.pop_back();
    if (node->isTag()) handles_.release(node->handle);
    hash_.erase(node);
    for (const auto& child : node->children) pending.push_back(child.get());
  }
}

void AddressSpace::enterSubtree(CProcessTag& top) {
  std::vector<CProcessTag*> pending;
  for (auto& child : top.children) pending.push_back(child.get());
  while (!pending.empty()) {
    CProcessTag* node = pending.back();
    pending.pop_back();
    hash_.insert(node);
    for (auto& child : node->children) pending.push_back(child.get());
  }
}

void AddressSpace::detachAndDestroy(CProcessTag& node) {
  forgetSubtree(node);
  auto& siblings = node.parent->children;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == &node; });
  siblings.erase(it);  // destroys the node and its subtree; the array closes up
}

bool AddressSpace::removeTag(DWORD handle) {
  CProcessTag* node = resolve(handle);
  if (node == nullptr) return false;
  for (;;) {
    CProcessTag* parent = node->parent;
    detachAndDestroy(*node);
    // Prune a branch left empty; a tag stays even without children.
    if (parent == &root_ || parent->isTag() || !parent->children.empty()) break;
    node = parent;
  }
  return true;
}

DWORD AddressSpace::setTableSize(DWORD requested) {
  DWORD size = 0;
  if (requested >= 6) {
    size = SmallestPrimeAtLeast(requested);
    if (size == 0) return hash_.size();  // no prime of 32 bits is that large
  }
  if (!hash_.reset(size)) return hash_.size();
  enterSubtree(root_);
  return size;
}

void AddressSpace::clear() {
  handles_.releaseAll();
  hash_.reset(0);
  root_.children.clear();
}

}  // namespace orv
