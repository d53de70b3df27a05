// The names a browse listing returns, collected from the tree in one pass
// with the global lock held by the caller. The caller keeps what it is given
// (the enumerator holds copies), so the client later iterates without the
// lock.
#pragma once

#include <functional>

#include "tagdb/name_pattern.h"
#include "tagdb/process_tag.h"

namespace orv {

// What a leaf must be to be listed. Branches are listed without filters.
struct LeafFilter {
  const NamePattern* pattern = nullptr;  // null: every name
  VARTYPE dataType = VT_EMPTY;           // VT_EMPTY: every type; else exactly the value's type
  DWORD accessRights = 0;                // 0: every leaf; else every bit must be granted

  // The name matched is a tag's full item ID, also in leaf listings, which
  // return the short name; it is built into `itemId` when a pattern asks
  // for it (one buffer serves a whole listing).
  bool accepts(const CProcessTag& leaf, WString& itemId) const;
};

using NameSink = std::function<void(WStringView name)>;

// Gives `sink` the names below `start` that a listing of `kind` (an
// OPCBROWSETYPE) returns, in child order:
//   OPC_BRANCH  the children that have children, by short name;
//   OPC_LEAF    the children without children that pass `filter`, by short name;
//   OPC_FLAT    every node without children below `start`, depth first, that
//               passes `filter`, by its full item ID.
// Any other kind gives nothing. A node is a branch for browsing when it has
// children and a leaf when it has none, whether it is a tag or not.
void ListNames(const CProcessTag& start, DWORD kind, const LeafFilter& filter, WCHAR qualifier,
               const NameSink& sink);

}  // namespace orv
