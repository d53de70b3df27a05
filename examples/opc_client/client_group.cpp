/*
 * Opening a group takes the server's IOPCServer, adds one group and then adds the items to it in a
 * single AddItems call. The answers are stored in items_ at the same index as the requested IDs,
 * and that index is also the client handle, so callbacks can find their item. The destructor
 * undoes this on the server, whether or not any item was added.
 */
#include "client_group.h"

#include <cstdio>

#include "call_timer.h"
#include "connection.h"
#include "outcome.h"

namespace client {

ClientGroup::~ClientGroup() {
  PendingCall call("removing the group (IOPCServer::RemoveGroup)");
  group_.reset();
  // The handle stays 0 when Open never got as far as a group, and then there is nothing to remove.
  if (server_ && groupHandle_ != 0) server_->RemoveGroup(groupHandle_, FALSE);
}

int ClientGroup::Open(Connection& connection, DWORD rateMs, const std::vector<WString>& itemIds,
                      const float* deadband) {
  if (!connection.Query(IID_IOPCServer, "IOPCServer", server_.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  // Lives to the end of Open, so AddGroup, the query for IOPCItemMgt and AddItems share one
  // timeout.
  PendingCall call("adding a group with the items (AddGroup, AddItems)");
  float percent = deadband != nullptr ? *deadband : 0;
  HRESULT result = server_->AddGroup(OLESTR("opc_client"), TRUE, rateMs, 0, nullptr,
                                     deadband != nullptr ? &percent : nullptr, 0x409, &groupHandle_,
                                     &revisedRate_, IID_IUnknown, group_.out());
  if (FAILED(result)) return Report("adding a group", result);
  ComRef<IOPCItemMgt> itemMgt;
  if (FAILED(result = group_->QueryInterface(IID_IOPCItemMgt, itemMgt.outVoid())))
    return Report("the group's IOPCItemMgt", result);

  // Sized once, before the loop: the definitions point into these id strings, so items_ must not
  // be resized until AddItems returns.
  items_.assign(itemIds.size(), GroupItem{});
  std::vector<OPCITEMDEF> definitions(itemIds.size());
  for (size_t i = 0; i < itemIds.size(); ++i) {
    items_[i].id = itemIds[i];
    definitions[i].szAccessPath = const_cast<LPWSTR>(OLESTR(""));
    definitions[i].szItemID = &items_[i].id[0];
    definitions[i].bActive = TRUE;
    definitions[i].hClient = ClientHandleOf(i);
  }
  TaskMemory<OPCITEMRESULT> results;
  TaskMemory<HRESULT> errors;
  result = itemMgt->AddItems(static_cast<DWORD>(definitions.size()), definitions.data(), results.out(),
                             errors.out());
  if (FAILED(result)) return Report("adding the items", result);
  bool anyAdded = false;
  for (size_t i = 0; i < items_.size(); ++i) {
    items_[i].added = errors[i];
    items_[i].serverHandle = results[i].hServer;
    items_[i].canonicalType = results[i].vtCanonicalDataType;
    items_[i].accessRights = results[i].dwAccessRights;
    // Each result may carry a blob of its own; freeing the results array does not free it.
    CoTaskMemFree(results[i].pBlob);
    if (SUCCEEDED(errors[i])) {
      anyAdded = true;
    } else {
      Report("item '" + Narrow(items_[i].id) + "'", errors[i]);
    }
  }
  return anyAdded ? kExitOk : kExitFailed;
}

bool ClientGroup::anyItemFailed() const {
  for (const GroupItem& item : items_) {
    if (FAILED(item.added)) return true;
  }
  return false;
}

}  // namespace client
