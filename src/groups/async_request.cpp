#include "groups/async_request.h"

#include "core/library_state.h"
#include "groups/opc_group.h"

bool RequestQueueIsFull(COPCGroup& group) {
  orv::LockGuard guard(orv::Library().lock);
  return group.requests().size() >= kMaxPendingRequests;
}

bool AcceptsRequest(COPCGroup& group) {
  return !group.retired() && group.requests().size() < kMaxPendingRequests;
}

bool TakeRequestHandles(const COPCGroup& group, DWORD count, const OPCHANDLE* handles, CAsyncRequest& request,
                        HRESULT* errors) {
  bool allFound = true;
  request.serverHandles.assign(handles, handles + count);
  for (DWORD i = 0; i < count; ++i) {
    const bool found = group.items().find(handles[i]) != nullptr;
    errors[i] = found ? S_OK : OPC_E_INVALIDHANDLE;
    allFound = allFound && found;
  }
  return allFound;
}
