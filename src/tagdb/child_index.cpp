#include "tagdb/child_index.h"

#include <new>

#include "tagdb/name_hash.h"

namespace orv {

bool ChildIndex::ensureIndexed(const CProcessTag& parent) {
  if (parent.childrenIndexed_) return true;
  if (parent.children().size() < kMinChildren) return false;
  try {
    // No reserve: growing by emplace stays geometric, a reserve per branch
    // would rehash the whole table every time.
    for (const auto& child : parent.children()) entries_.emplace(NameHash::keyHash(*child), child.get());
  } catch (const std::bad_alloc&) {
    for (const auto& child : parent.children()) eraseEntry(*child);
    return false;
  }
  parent.childrenIndexed_ = true;
  return true;
}

ChildIndex::Result ChildIndex::find(const CProcessTag& parent, WStringView name, CProcessTag** child) {
  if (!ensureIndexed(parent)) return Result::kUnknown;  // the walk answers
  CProcessTag* match = nullptr;
  const auto range = entries_.equal_range(NameHash::keyHash(&parent, name));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second->parent != &parent || !KeyMatches(*it->second, name)) continue;
    if (match != nullptr) return Result::kUnknown;  // only the walk knows which comes first
    match = it->second;
  }
  *child = match;
  return match != nullptr ? Result::kFound : Result::kAbsent;
}

void ChildIndex::added(const CProcessTag& parent, CProcessTag& child) noexcept {
  if (!parent.childrenIndexed_) return;
  try {
    entries_.emplace(NameHash::keyHash(child), &child);
  } catch (const std::bad_alloc&) {
    // The branch goes back to the walk, and is indexed again whole later.
    for (const auto& sibling : parent.children()) eraseEntry(*sibling);
    parent.childrenIndexed_ = false;
  }
}

void ChildIndex::eraseEntry(const CProcessTag& child) noexcept {
  const auto range = entries_.equal_range(NameHash::keyHash(child));
  for (auto entry = range.first; entry != range.second; ++entry) {
    if (entry->second == &child) {
      entries_.erase(entry);
      return;
    }
  }
}

void ChildIndex::removed(const CProcessTag& node) noexcept {
  if (node.childrenIndexed_) {
    for (const auto& child : node.children()) eraseEntry(*child);
    node.childrenIndexed_ = false;
  }
  if (node.parent != nullptr && node.parent->childrenIndexed_) eraseEntry(node);
}

void ChildIndex::clear() noexcept {
  // The flags go with the entries: walk the indexed parents through them.
  for (auto& entry : entries_) {
    if (entry.second->parent != nullptr) entry.second->parent->childrenIndexed_ = false;
  }
  entries_.clear();
}

}  // namespace orv
