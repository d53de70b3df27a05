#include "groups/async_request.h"

#include <atomic>

#include "core/library_state.h"
#include "groups/opc_group.h"

namespace {

// Read at every request, without the lock: a plain setting of the process.
std::atomic<size_t> pendingRequestLimit{kDefaultPendingRequestLimit};

}  // namespace

size_t PendingRequestLimit() {
  return pendingRequestLimit.load(std::memory_order_relaxed);
}

bool SetPendingRequestLimit(size_t limit) {
  if (limit < kMinPendingRequestLimit || limit > kMaxPendingRequestLimit) return false;
  pendingRequestLimit.store(limit, std::memory_order_relaxed);
  return true;
}

bool RequestQueueIsFull(COPCGroup& group) {
  orv::LockGuard guard(orv::Library().lock);
  return group.requests().size() >= PendingRequestLimit();
}

bool AcceptsRequest(COPCGroup& group) {
  orv::AssertGlobalLockHeld();
  return !group.retired() && group.owner().serving() && group.requests().size() < PendingRequestLimit();
}

DWORD IssueRequestId(COPCGroup& group, CAsyncRequest& request) {
  orv::AssertGlobalLockHeld();
  DWORD& id = request.origin == RequestOrigin::kAsyncIO ? request.transactionId : request.cancelId;
  id = group.NextRequestId();
  return id;
}

bool TakeRequestHandles(const COPCGroup& group, DWORD count, const OPCHANDLE* handles, CAsyncRequest& request,
                        HRESULT* errors) {
  orv::AssertGlobalLockHeld();
  bool allFound = true;
  request.serverHandles.assign(handles, handles + count);
  for (DWORD i = 0; i < count; ++i) {
    const bool found = group.items().find(handles[i]) != nullptr;
    errors[i] = found ? S_OK : OPC_E_INVALIDHANDLE;
    allFound = allFound && found;
  }
  return allFound;
}

std::vector<COPCItem*> ItemsOfRequest(const COPCGroup& group, const CAsyncRequest& request,
                                      std::vector<DWORD>* maxAges) {
  orv::AssertGlobalLockHeld();
  std::vector<COPCItem*> items;
  if (request.kind == RequestKind::kRead) {
    for (size_t i = 0; i < request.serverHandles.size(); ++i) {
      COPCItem* item = group.items().find(request.serverHandles[i]);
      if (item == nullptr) continue;
      items.push_back(item);
      if (maxAges != nullptr)
        maxAges->push_back(i < request.maxAges.size() ? request.maxAges[i] : request.refreshMaxAge);
    }
  } else {
    for (COPCItem* item : group.items().inListOrder()) {
      if (!item->active()) continue;
      items.push_back(item);
      if (maxAges != nullptr) maxAges->push_back(request.refreshMaxAge);
    }
  }
  return items;
}

std::vector<DWORD> ClientHandlesOfRequest(const COPCGroup& group, const CAsyncRequest& request) {
  orv::AssertGlobalLockHeld();
  std::vector<DWORD> clientHandles;
  clientHandles.reserve(request.serverHandles.size());
  for (DWORD handle : request.serverHandles) {
    const COPCItem* item = group.items().find(handle);
    clientHandles.push_back(item != nullptr ? item->clientHandle() : handle);
  }
  return clientHandles;
}
