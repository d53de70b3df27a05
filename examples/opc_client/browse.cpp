// `browse`: the server's address space through IOPCBrowseServerAddressSpace,
// as a tree of branches with the item ID of every leaf, or as the flat list;
// the server applies the filters (pattern, type, rights) to the item IDs.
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

class TreePrinter {
 public:
  TreePrinter(IOPCBrowseServerAddressSpace* browse, const Options& options)
      : browse_(browse), options_(options), records_(options.format, kColumns) {
    // The tree's text form has no heading; the CSV header comes even
    // without items.
    if (options.format == Format::kCsv) records_.Heading();
  }

  // The branch at the current position: its leaves, then each sub-branch.
  HRESULT Print(int depth) {
    std::vector<WString> leaves, branches;
    HRESULT result = List(browse_, {OPC_LEAF, &options_}, &leaves);
    if (FAILED(result)) return result;
    for (WString& leaf : leaves) {
      TaskMemory<WCHAR> itemId;
      {
        PendingCall call("asking for an item ID (GetItemID)");
        result = browse_->GetItemID(&leaf[0], itemId.out());
      }
      if (FAILED(result)) return result;
      PrintLeaf(depth, Narrow(leaf), Narrow(itemId.get()));
    }
    if (FAILED(result = List(browse_, {OPC_BRANCH, nullptr}, &branches))) return result;
    branchCount_ += static_cast<int>(branches.size());
    for (const WString& branch : branches) {
      if (options_.format == Format::kText)
        std::printf("%*s%s/\n", depth * 2, "", DisplayName(Narrow(branch), true).c_str());
      {
        PendingCall call("moving down the address space (ChangeBrowsePosition)");
        result = browse_->ChangeBrowsePosition(OPC_BROWSE_DOWN, branch.c_str());
      }
      if (FAILED(result)) return result;
      if (FAILED(result = Print(depth + 1))) return result;
      PendingCall call("moving up the address space (ChangeBrowsePosition)");
      if (FAILED(result = browse_->ChangeBrowsePosition(OPC_BROWSE_UP, OLESTR("")))) return result;
    }
    return S_OK;
  }
  int leafCount() const { return leafCount_; }
  int branchCount() const { return branchCount_; }

 private:
  void PrintLeaf(int depth, const std::string& name, const std::string& itemId) {
    ++leafCount_;
    if (options_.format != Format::kText) {
      records_.Write({Name(itemId), Name(name)});
      return;
    }
    const size_t width = depth * 2 < 16 ? 24 - depth * 2 : 8;
    std::printf("%*s%s%s\n", depth * 2, "", PadTo(DisplayName(name, true), width).c_str(),
                DisplayName(itemId).c_str());
  }

  IOPCBrowseServerAddressSpace* browse_;
  const Options& options_;
  Records records_;
  int leafCount_ = 0;
  int branchCount_ = 0;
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

int BrowseFlat(IOPCBrowseServerAddressSpace* browse, const Options& options) {
  std::vector<WString> items;
  const HRESULT result = List(browse, {OPC_FLAT, &options}, &items);
  if (FAILED(result)) return Report("listing the item IDs", result);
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
  return kExitOk;
}

}  // namespace

int Browse(Connection& connection, const WString& branch, const Options& options) {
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

  if (options.flat || organisation == OPC_NS_FLAT) return BrowseFlat(browse.get(), options);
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
  TreePrinter tree(browse.get(), options);
  if (FAILED(result = tree.Print(0))) return Report("browsing", result);
  // A server may move "to" an item as to an empty branch.
  if (!branch.empty() && tree.leafCount() == 0 && tree.branchCount() == 0 && IsItem(connection, branch))
    return NotABranch(branch);
  Note(options.format, "%d items\n", tree.leafCount());
  return kExitOk;
}

}  // namespace client
