#include "tagdb/child_index.h"

#include <new>

#include "tagdb/name_hash.h"

namespace orv {

ChildIndex::Children* ChildIndex::indexOf(const CProcessTag& parent) {
  auto it = byParent_.find(&parent);
  if (it != byParent_.end()) return it->second.get();
  if (parent.children.size() < kMinChildren) return nullptr;
  auto index = std::make_unique<Children>();
  index->reserve(parent.children.size() * 2);
  for (const auto& child : parent.children)
    index->emplace(NameHash::keyHash(&parent, child->name), child.get());
  Children* made = index.get();
  byParent_.emplace(&parent, std::move(index));
  return made;
}

ChildIndex::Result ChildIndex::find(const CProcessTag& parent, WStringView name, CProcessTag** child) {
  Children* index = nullptr;
  try {
    index = indexOf(parent);
  } catch (const std::bad_alloc&) {
    return Result::kUnknown;  // the walk still answers
  }
  if (index == nullptr) return Result::kUnknown;
  CProcessTag* match = nullptr;
  const auto range = index->equal_range(NameHash::keyHash(&parent, name));
  for (auto it = range.first; it != range.second; ++it) {
    if (!EqualsIgnoringCase(it->second->name, name)) continue;
    if (match != nullptr) return Result::kUnknown;  // only the walk knows which comes first
    match = it->second;
  }
  *child = match;
  return match != nullptr ? Result::kFound : Result::kAbsent;
}

void ChildIndex::added(const CProcessTag& parent, CProcessTag& child) noexcept {
  auto it = byParent_.find(&parent);
  if (it == byParent_.end()) return;
  try {
    it->second->emplace(NameHash::keyHash(&parent, child.name), &child);
  } catch (const std::bad_alloc&) {
    byParent_.erase(it);  // rebuilt whole at the next search
  }
}

void ChildIndex::removed(const CProcessTag& node) noexcept {
  byParent_.erase(&node);
  if (node.parent == nullptr) return;
  auto it = byParent_.find(node.parent);
  if (it == byParent_.end()) return;
  Children& index = *it->second;
  const auto range = index.equal_range(NameHash::keyHash(node.parent, node.name));
  for (auto entry = range.first; entry != range.second; ++entry) {
    if (entry->second == &node) {
      index.erase(entry);
      return;
    }
  }
}

}  // namespace orv
