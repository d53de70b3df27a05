// Browsing by element (the interface object CIOPCBrowse hands Browse on to
// this): the children of one node of the address space, each with its short
// name, its full item ID, whether it has children and whether it is an item,
// filtered by kind and by name patterns, returned a page at a time.
//
// A page that leaves elements over hands out a continuation point: a short
// text that names the rest of the listing, kept by this object. The rest is
// the list of elements as the first call found them (copies: names and
// flags); each later page resolves its elements again in the tree as it is
// then, and leaves out those the host has removed meanwhile, so a listing
// continued across tags being created and removed returns no element twice
// and none that is gone. Elements created after the first call are not
// added: a new listing sees them. An object keeps a bounded number of
// listings; a new one beyond that displaces the oldest, whose continuation
// point then no longer answers. A tag is found again by its handle (a tag
// created anew under the same name is another tag, and not in the listing),
// a branch by its name below the listing's node.
#pragma once

#include <cstdint>
#include <vector>

#include "core/library_state.h"
#include "orvane/opc.h"

namespace orv {

// The properties each element that is an item carries.
struct ElementProperties {
  bool all = false;     // every property of the item
  bool values = false;  // with their values
  DWORD count = 0;      // else these IDs (none when 0)
  const DWORD* ids = nullptr;
};

// The listings one object keeps at most.
constexpr size_t kMaxPendingListings = 16;

class ElementBrowser {
 public:
  explicit ElementBrowser(LibraryState& state) : state_(state) {}
  ElementBrowser(const ElementBrowser&) = delete;
  ElementBrowser& operator=(const ElementBrowser&) = delete;

  // One page of the children of the node `branch` names (null or empty: the
  // root), of `filter` (an OPCBROWSEFILTER value), whose short names match
  // `namePattern` and `vendorPattern` (null or empty: every name). At most
  // `maxElements` elements (0: no limit of the client's own), and never more
  // than kMaxCountPerCall elements or property entries. `*continuation` in:
  // null or empty for a new listing, else a point this object handed out
  // for the same branch; out: a new point when elements are left, else an
  // empty string (task memory; the one given is freed). `*more` stays FALSE:
  // a point is offered whenever elements are left. S_OK, or S_FALSE when an
  // element's properties carry an error; OPC_E_UNKNOWNITEMID for a branch
  // that names nothing; OPC_E_INVALIDCONTINUATIONPOINT; E_OUTOFMEMORY. The
  // arguments are checked by the caller. On failure the out-values are
  // empty and `*continuation` is as given.
  HRESULT browse(const WCHAR* branch, WCHAR** continuation, DWORD maxElements, DWORD filter,
                 const WCHAR* namePattern, const WCHAR* vendorPattern, const ElementProperties& properties,
                 BOOL* more, DWORD* count, OPCBROWSEELEMENT** elements);

 private:
  // An element as the first call found it: a tag by its handle (its item
  // ID is its name), a branch by its short name below the listing's node.
  struct Entry {
    WString name;
    DWORD handle = kNoTagHandle;  // kNoTagHandle: a branch that is no tag
    DWORD flags = 0;
  };
  // The nodes one page's entries lead to now.
  class PageNodes;
  struct Listing {
    uint32_t token = 0;
    WString branch;
    std::vector<Entry> entries;
    size_t next = 0;  // the first entry not yet returned
  };

  // Every child of `node` as an element, in child order.
  static std::vector<Entry> ElementsBelow(const CProcessTag& node, WCHAR qualifier);
  // The listing `text` names for `branch`, taken out of the pending list,
  // or false.
  bool takeListing(const WCHAR* text, const WString& branch, Listing& listing) ORV_REQUIRES(state_.lock);
  // Keeps `listing` under a new token, displacing the oldest when full.
  uint32_t keepListing(Listing listing) ORV_REQUIRES(state_.lock);

  LibraryState& state_;
  std::vector<Listing> pending_ ORV_GUARDED_BY(state_.lock);  // oldest first
  uint32_t lastToken_ ORV_GUARDED_BY(state_.lock) = 0;
};

// Frees `count` elements of a Browse result, with everything they hold, and
// the array.
void FreeBrowseElements(OPCBROWSEELEMENT* elements, DWORD count);

}  // namespace orv
