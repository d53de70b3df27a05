// `browse`: the server's address space as a tree of branches with the item
// ID of every leaf, or as the flat list. Through IOPCBrowse when the server
// offers it, in pages; through IOPCBrowseServerAddressSpace when it does
// not, when asked (--da2), or when filters are given: the server applies
// those (pattern, type, rights) to the item IDs, and only that interface
// filters by item ID.
#include <cstdio>
#include <string>
#include <vector>

#include "call_timer.h"
#include "commands.h"
#include "connection.h"
#include "outcome.h"

namespace client {
namespace {

// What the server is asked to list: the options' filters for items, none
// for branches (a branch whose name does not match may hold items that do).
struct Listing {
  OPCBROWSETYPE type;
  const Options* filters;  // null: no filter
};

HRESULT List(IOPCBrowseServerAddressSpace* browse, const Listing& listing, std::vector<WString>* names) {
  PendingCall call("listing the address space (BrowseOPCItemIDs)");
  const Options* f = listing.filters;
  ComRef<IEnumString> strings;
  const HRESULT result = browse->BrowseOPCItemIDs(
      listing.type, f != nullptr ? f->pattern.c_str() : OLESTR(""),
      f != nullptr ? f->type : VARTYPE{VT_EMPTY}, f != nullptr ? f->rights : 0, strings.out());
  if (FAILED(result)) return result;
  *names = TakeStrings(strings.get());
  return S_OK;
}

const std::vector<Records::Column> kColumns = {{"item", 0}, {"name", 0}};

// The tree as the client prints it, whichever interface listed it: at each
// level the leaves with their item IDs, then each branch with what it holds.
class TreePrinter {
 public:
  explicit TreePrinter(const Options& options) : options_(options), records_(options.format, kColumns) {
    // The tree's text form has no heading; the CSV header comes even
    // without items.
    if (options.format == Format::kCsv) records_.Heading();
  }

  void Leaf(int depth, const std::string& name, const std::string& itemId) {
    ++leafCount_;
    if (options_.format != Format::kText) {
      records_.Write({Name(itemId), Name(name)});
      return;
    }
    const size_t width = depth * 2 < 16 ? 24 - depth * 2 : 8;
    std::printf("%*s%s%s\n", depth * 2, "", PadTo(DisplayName(name, true), width).c_str(),
                DisplayName(itemId).c_str());
  }
  void Branch(int depth, const std::string& name) {
    ++branchCount_;
    if (options_.format == Format::kText)
      std::printf("%*s%s/\n", depth * 2, "", DisplayName(name, true).c_str());
  }
  int leafCount() const { return leafCount_; }
  int branchCount() const { return branchCount_; }

 private:
  const Options& options_;
  Records records_;
  int leafCount_ = 0;
  int branchCount_ = 0;
};

// The branch at the current browse position, through
// IOPCBrowseServerAddressSpace: its leaves, then each sub-branch.
HRESULT PrintPosition(IOPCBrowseServerAddressSpace* browse, const Options& options, int depth,
                      TreePrinter& tree) {
  std::vector<WString> leaves, branches;
  HRESULT result = List(browse, {OPC_LEAF, &options}, &leaves);
  if (FAILED(result)) return result;
  for (WString& leaf : leaves) {
    TaskMemory<WCHAR> itemId;
    {
      PendingCall call("asking for an item ID (GetItemID)");
      result = browse->GetItemID(&leaf[0], itemId.out());
    }
    if (FAILED(result)) return result;
    tree.Leaf(depth, Narrow(leaf), Narrow(itemId.get()));
  }
  if (FAILED(result = List(browse, {OPC_BRANCH, nullptr}, &branches))) return result;
  for (const WString& branch : branches) {
    tree.Branch(depth, Narrow(branch));
    {
      PendingCall call("moving down the address space (ChangeBrowsePosition)");
      result = browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, branch.c_str());
    }
    if (FAILED(result)) return result;
    if (FAILED(result = PrintPosition(browse, options, depth + 1, tree))) return result;
    PendingCall call("moving up the address space (ChangeBrowsePosition)");
    if (FAILED(result = browse->ChangeBrowsePosition(OPC_BROWSE_UP, OLESTR("")))) return result;
  }
  return S_OK;
}

// One element of an IOPCBrowse listing, copied out of the server's memory.
struct Element {
  WString name;
  WString itemId;
  DWORD flags = 0;
  bool isItem() const { return (flags & OPC_BROWSE_ISITEM) != 0; }
  // A branch: anything that holds more, or that is not an item.
  bool isBranch() const { return (flags & OPC_BROWSE_HASCHILDREN) != 0 || !isItem(); }
};

// Copies the page's elements and frees everything the server allocated.
void TakeElements(OPCBROWSEELEMENT* elements, DWORD count, std::vector<Element>* out) {
  for (DWORD i = 0; i < count; ++i) {
    OPCBROWSEELEMENT& e = elements[i];
    out->push_back({e.szName != nullptr ? e.szName : OLESTR(""),
                    e.szItemID != nullptr ? e.szItemID : OLESTR(""), e.dwFlagValue});
    CoTaskMemFree(e.szName);
    CoTaskMemFree(e.szItemID);
    for (DWORD k = 0; k < e.ItemProperties.dwNumProperties; ++k) {
      CoTaskMemFree(e.ItemProperties.pItemProperties[k].szItemID);
      CoTaskMemFree(e.ItemProperties.pItemProperties[k].szDescription);
      VariantClear(&e.ItemProperties.pItemProperties[k].vValue);
    }
    CoTaskMemFree(e.ItemProperties.pItemProperties);
  }
  CoTaskMemFree(elements);
}

// The address space through IOPCBrowse: each branch listed by item ID, a
// page of at most `pageSize` elements at a time (0: as many as the server
// gives), each further page asked for with the continuation point the last
// one returned. Every page is announced on stderr when pages were asked for
// or the server split a listing itself.
class ElementBrowser {
 public:
  ElementBrowser(IOPCBrowse* browse, DWORD pageSize) : browse_(browse), pageSize_(pageSize) {}

  // Every element of the branch `itemId` ("": the root).
  HRESULT Elements(const WString& itemId, std::vector<Element>* elements) {
    LPWSTR point = nullptr;  // the server frees the one it gets and returns the next
    HRESULT result = S_OK;
    for (int page = 1;; ++page) {
      BOOL more = FALSE;
      DWORD count = 0;
      OPCBROWSEELEMENT* found = nullptr;
      WString branch = itemId;
      // No property is asked for, but the proxy refuses a null array.
      DWORD noProperty = 0;
      {
        PendingCall call("listing a branch (IOPCBrowse::Browse)");
        result = browse_->Browse(&branch[0], &point, pageSize_, OPC_BROWSE_FILTER_ALL,
                                 const_cast<LPWSTR>(OLESTR("")), const_cast<LPWSTR>(OLESTR("")), FALSE, FALSE,
                                 0, &noProperty, &more, &count, &found);
      }
      if (FAILED(result)) break;
      TakeElements(found, count, elements);
      const bool last = point == nullptr || point[0] == 0;
      if (pageSize_ != 0 || page > 1 || !last)
        std::fprintf(stderr, "page %d of %s: %lu elements%s\n", page,
                     itemId.empty() ? "the root" : ("'" + Narrow(itemId) + "'").c_str(),
                     static_cast<unsigned long>(count), last ? "" : ", more follow");
      if (last) break;
      // A page that brings nothing yet promises more would never end.
      if (count == 0) {
        result = OPC_E_INVALIDCONTINUATIONPOINT;
        break;
      }
    }
    CoTaskMemFree(point);
    return result;
  }

  HRESULT PrintTree(const WString& itemId, int depth, TreePrinter& tree) {
    std::vector<Element> elements;
    HRESULT result = Elements(itemId, &elements);
    if (FAILED(result)) return result;
    for (const Element& e : elements) {
      if (e.isItem()) tree.Leaf(depth, Narrow(e.name), Narrow(e.itemId));
    }
    for (const Element& e : elements) {
      if (!e.isBranch()) continue;
      tree.Branch(depth, Narrow(e.name));
      if (FAILED(result = PrintTree(e.itemId, depth + 1, tree))) return result;
    }
    return S_OK;
  }

  // The item IDs of every item from the branch on, in tree order.
  HRESULT CollectItems(const WString& itemId, std::vector<WString>* items) {
    std::vector<Element> elements;
    HRESULT result = Elements(itemId, &elements);
    if (FAILED(result)) return result;
    for (const Element& e : elements) {
      if (e.isItem()) items->push_back(e.itemId);
    }
    for (const Element& e : elements) {
      if (e.isBranch() && FAILED(result = CollectItems(e.itemId, items))) return result;
    }
    return S_OK;
  }

 private:
  IOPCBrowse* browse_;
  DWORD pageSize_;
};

// Whether `name` is an item ID the server knows (its properties can be
// listed), for a branch that turned out not to be one.
bool IsItem(Connection& connection, const WString& name) {
  ComRef<IOPCItemProperties> properties;
  if (FAILED(connection.QuerySilently(IID_IOPCItemProperties, properties.outVoid()))) return false;
  PendingCall call("asking for the item's properties (QueryAvailableProperties)");
  DWORD count = 0;
  TaskMemory<DWORD> ids;
  TaskMemory<LPWSTR> descriptions;
  TaskMemory<VARTYPE> types;
  WString item = name;
  if (FAILED(
          properties->QueryAvailableProperties(&item[0], &count, ids.out(), descriptions.out(), types.out())))
    return false;
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(descriptions[i]);
  return true;
}

int NotABranch(const WString& branch) {
  std::fprintf(stderr,
               "opc_client: '%s' is an item, not a branch: browse its branch, or see the item with read "
               "or properties\n",
               Narrow(branch).c_str());
  return kExitFailed;
}

void PrintFlat(const std::vector<WString>& items, const Options& options) {
  Records records(options.format, kColumns);
  if (options.format == Format::kCsv) records.Heading();
  for (const WString& item : items) {
    if (options.format == Format::kText) {
      std::printf("%s\n", DisplayName(Narrow(item)).c_str());
    } else {
      records.Write({Name(Narrow(item)), Name(Narrow(item))});
    }
  }
  Note(options.format, "%zu items\n", items.size());
}

// The filters apply to item IDs, which only the older interface filters by.
bool FiltersGiven(const Options& options) {
  return !options.pattern.empty() || options.type != VT_EMPTY || options.rights != 0;
}

int BrowseDa2(Connection& connection, const WString& branch, const Options& options) {
  ComRef<IOPCBrowseServerAddressSpace> browse;
  if (!connection.Query(IID_IOPCBrowseServerAddressSpace, "browsing interface", browse.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  OPCNAMESPACETYPE organisation = OPC_NS_HIERARCHIAL;
  HRESULT result = E_FAIL;
  {
    PendingCall call("asking for the address space's organisation (QueryOrganization)");
    result = browse->QueryOrganization(&organisation);
  }
  if (FAILED(result)) return Report("asking for the address space's organisation", result);

  if (options.flat || organisation == OPC_NS_FLAT) {
    std::vector<WString> items;
    if (FAILED(result = List(browse.get(), {OPC_FLAT, &options}, &items)))
      return Report("listing the item IDs", result);
    PrintFlat(items, options);
    return kExitOk;
  }
  if (!branch.empty()) {
    {
      PendingCall call("moving to the branch (ChangeBrowsePosition)");
      result = browse->ChangeBrowsePosition(OPC_BROWSE_TO, branch.c_str());
    }
    if (FAILED(result)) {
      if (IsItem(connection, branch)) return NotABranch(branch);
      return Report("moving to the branch '" + Narrow(branch) + "'", result);
    }
  }
  TreePrinter tree(options);
  if (FAILED(result = PrintPosition(browse.get(), options, 0, tree))) return Report("browsing", result);
  // A server may move "to" an item as to an empty branch.
  if (!branch.empty() && tree.leafCount() == 0 && tree.branchCount() == 0 && IsItem(connection, branch))
    return NotABranch(branch);
  Note(options.format, "%d items\n", tree.leafCount());
  return kExitOk;
}

int BrowseDa3(Connection& connection, IOPCBrowse* browse, const WString& branch, const Options& options) {
  ElementBrowser elements(browse, options.pageSize);
  HRESULT result = S_OK;
  if (options.flat) {
    std::vector<WString> items;
    if (FAILED(result = elements.CollectItems(branch, &items))) {
      if (!branch.empty() && IsItem(connection, branch)) return NotABranch(branch);
      return Report("listing the item IDs", result);
    }
    PrintFlat(items, options);
    return kExitOk;
  }
  TreePrinter tree(options);
  if (FAILED(result = elements.PrintTree(branch, 0, tree))) {
    if (!branch.empty() && IsItem(connection, branch)) return NotABranch(branch);
    return Report(branch.empty() ? std::string("browsing") : "browsing the branch '" + Narrow(branch) + "'",
                  result);
  }
  // An item may answer as an empty branch.
  if (!branch.empty() && tree.leafCount() == 0 && tree.branchCount() == 0 && IsItem(connection, branch))
    return NotABranch(branch);
  Note(options.format, "%d items\n", tree.leafCount());
  return kExitOk;
}

}  // namespace

int Browse(Connection& connection, const WString& branch, const Options& options) {
  ComRef<IOPCBrowse> browse;
  if (!options.da2 && !FiltersGiven(options) &&
      SUCCEEDED(connection.QuerySilently(IID_IOPCBrowse, browse.outVoid()))) {
    std::fprintf(stderr, "(browsing through IOPCBrowse)\n");
    return BrowseDa3(connection, browse.get(), branch, options);
  }
  std::fprintf(stderr, "(browsing through IOPCBrowseServerAddressSpace)\n");
  return BrowseDa2(connection, branch, options);
}

}  // namespace client
