// A group of the client's own on the server, with the items a command
// names: what `read`, `write` and `watch` work through. The group is removed
// when it goes.
#pragma once

#include <string>
#include <vector>

#include "com_support.h"

namespace client {

class Connection;
struct Options;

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
  // `deadband` (a percent; null: none) is the group's percent deadband.
  int Open(Connection& connection, DWORD rateMs, const std::vector<WString>& itemIds,
           const float* deadband = nullptr);
  // The update rate the server revised the asked one to.
  DWORD revisedRateMs() const { return revisedRate_; }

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
  DWORD revisedRate_ = 0;
  std::vector<GroupItem> items_;
};

// Says what `watch` watches: how many items (`how`: through what), at the
// update rate the server revised the asked one to, with the deadband, and
// which timestamp the values carry.
void NoteWatching(const ClientGroup& group, size_t items, const Options& options, const char* how);

}  // namespace client
