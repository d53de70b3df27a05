// `browse`: the server's address space through IOPCBrowseServerAddressSpace,
// as a tree of branches with the item ID of every leaf, or as the flat list.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "connection.h"
#include "outcome.h"

namespace client {
namespace {

HRESULT List(IOPCBrowseServerAddressSpace* browse, OPCBROWSETYPE type, std::vector<WString>* names) {
  ComRef<IEnumString> strings;
  const HRESULT result = browse->BrowseOPCItemIDs(type, OLESTR(""), VT_EMPTY, 0, strings.out());
  if (FAILED(result)) return result;
  *names = TakeStrings(strings.get());
  return S_OK;
}

class TreePrinter {
 public:
  explicit TreePrinter(IOPCBrowseServerAddressSpace* browse) : browse_(browse) {}

  // The branch at the current position: its leaves, then each sub-branch.
  HRESULT Print(int depth) {
    std::vector<WString> leaves, branches;
    HRESULT result = List(browse_, OPC_LEAF, &leaves);
    if (FAILED(result)) return result;
    for (WString& leaf : leaves) {
      TaskMemory<WCHAR> itemId;
      result = browse_->GetItemID(&leaf[0], itemId.out());
      if (FAILED(result)) return result;
      std::printf("%*s%-*s %s\n", depth * 2, "", 24 - depth * 2 > 8 ? 24 - depth * 2 : 8,
                  Narrow(leaf).c_str(), Narrow(itemId.get()).c_str());
      ++leafCount_;
    }
    if (FAILED(result = List(browse_, OPC_BRANCH, &branches))) return result;
    for (const WString& branch : branches) {
      std::printf("%*s%s/\n", depth * 2, "", Narrow(branch).c_str());
      if (FAILED(result = browse_->ChangeBrowsePosition(OPC_BROWSE_DOWN, branch.c_str()))) return result;
      if (FAILED(result = Print(depth + 1))) return result;
      if (FAILED(result = browse_->ChangeBrowsePosition(OPC_BROWSE_UP, OLESTR("")))) return result;
    }
    return S_OK;
  }
  int leafCount() const { return leafCount_; }

 private:
  IOPCBrowseServerAddressSpace* browse_;
  int leafCount_ = 0;
};

}  // namespace

int Browse(Connection& connection, const WString& branch, const Options& options) {
  ComRef<IOPCBrowseServerAddressSpace> browse;
  if (!connection.Query(IID_IOPCBrowseServerAddressSpace, "browsing interface", browse.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  OPCNAMESPACETYPE organisation = OPC_NS_HIERARCHIAL;
  HRESULT result = browse->QueryOrganization(&organisation);
  if (FAILED(result)) return Report("asking for the address space's organisation", result);

  if (options.flat || organisation == OPC_NS_FLAT) {
    std::vector<WString> items;
    if (FAILED(result = List(browse.get(), OPC_FLAT, &items))) return Report("listing the item IDs", result);
    for (const WString& item : items) std::printf("%s\n", Narrow(item).c_str());
    std::printf("%zu items\n", items.size());
    return kExitOk;
  }
  if (!branch.empty()) {
    result = browse->ChangeBrowsePosition(OPC_BROWSE_TO, branch.c_str());
    if (FAILED(result)) return Report("moving to the branch '" + Narrow(branch) + "'", result);
  }
  TreePrinter tree(browse.get());
  if (FAILED(result = tree.Print(0))) return Report("browsing", result);
  std::printf("%d items\n", tree.leafCount());
  return kExitOk;
}

}  // namespace client
