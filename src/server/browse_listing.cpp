#include "server/browse_listing.h"

#include <utility>
#include <vector>

#include "core/library_state.h"
#include "orvane/opc.h"
#include "server/browse_position.h"

namespace orv {

bool LeafFilter::accepts(const CProcessTag& leaf, WString& itemId) const {
  if (dataType != VT_EMPTY && leaf.value.vt != dataType) return false;
  if ((leaf.accessRights & accessRights) != accessRights) return false;
  if (pattern == nullptr || pattern->matchesEverything()) return true;
  itemId.clear();
  leaf.appendItemId(itemId);
  return pattern->matches(itemId);
}

namespace {

// Branches are listed by short name: for a branch node that is its name as
// stored; for a tag that has children of its own (tag A.B below the tag A)
// it is the last component, the name DOWN and GetItemID expect below the
// current position.
void ListBranches(const CProcessTag& start, WCHAR qualifier, const NameSink& sink) {
  WString scratch;
  for (const auto& child : start.children()) {
    if (!child->children().empty()) sink(ShortName(*child, qualifier, scratch));
  }
}

void ListLeaves(const CProcessTag& start, const LeafFilter& filter, WCHAR qualifier, const NameSink& sink) {
  WString itemId, scratch;
  for (const auto& child : start.children()) {
    if (child->children().empty() && filter.accepts(*child, itemId))
      sink(ShortName(*child, qualifier, scratch));
  }
}

// Depth first without recursion: a name of 64k characters can make a tree
// of 32k levels, deeper than a thread's stack would take.
void ListFlat(const CProcessTag& start, const LeafFilter& filter, const NameSink& sink) {
  std::vector<std::pair<const CProcessTag*, size_t>> stack;  // node, next child to visit
  WString itemId;                                            // one buffer for every name listed
  stack.emplace_back(&start, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->children().size()) {
      stack.pop_back();
      continue;
    }
    const CProcessTag& child = *node->children()[next++];
    if (!child.children().empty()) {
      stack.emplace_back(&child, 0);  // searched completely before its next sibling
    } else if (filter.accepts(child, itemId)) {
      itemId.clear();
      child.appendItemId(itemId);
      sink(itemId);
    }
  }
}

}  // namespace

void ListNames(const CProcessTag& start, DWORD kind, const LeafFilter& filter, WCHAR qualifier,
               const NameSink& sink) {
  AssertGlobalLockHeld();
  switch (kind) {
    case OPC_BRANCH:
      ListBranches(start, qualifier, sink);
      return;
    case OPC_LEAF:
      ListLeaves(start, filter, qualifier, sink);
      return;
    case OPC_FLAT:
      ListFlat(start, filter, sink);
      return;
    default:
      return;  // an unknown kind lists nothing
  }
}

}  // namespace orv
