// A group of the client's own on the server, with the items a command
// names: what `read`, `write` and `watch` work through. The group is removed
// when it goes.
#pragma once

#include <string>
#include <vector>

#include "com_support.h"

namespace client {

class Connection;

struct GroupItem {
  WString id;
  OPCHANDLE serverHandle = 0;
  VARTYPE canonicalType = VT_EMPTY;
  DWORD accessRights = 0;
  HRESULT added = E_FAIL;  // the server's answer to AddItems
};

class ClientGroup {
 public:
  ClientGroup() = default;
  ClientGroup(const ClientGroup&) = delete;
  ClientGroup& operator=(const ClientGroup&) = delete;
  ~ClientGroup();

  // Adds an active group with `rateMs` and the items; an item the server
  // does not know is reported and keeps its error. Returns kExitOk, or
  // prints why not and returns the exit code (kExitFailed when no item
  // could be added).
  int Open(Connection& connection, DWORD rateMs, const std::vector<WString>& itemIds);

  std::vector<GroupItem>& items() { return items_; }
  // Whether any item failed to be added (the command then ends with 1).
  bool anyItemFailed() const;
  IUnknown* group() const { return group_.get(); }
  // The client handle of item i is i.
  static OPCHANDLE ClientHandleOf(size_t index) { return static_cast<OPCHANDLE>(index); }

 private:
  ComRef<IOPCServer> server_;
  ComRef<IUnknown> group_;
  OPCHANDLE groupHandle_ = 0;
  std::vector<GroupItem> items_;
};

}  // namespace client
