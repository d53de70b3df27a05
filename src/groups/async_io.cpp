/*
 * Turns a client's asynchronous reads, writes and refreshes into requests on the group's queue,
 * and marks one of them as cancelled on demand. Each starting call checks its arguments and the
 * matching advise first, then builds the request, and only under the library lock takes a
 * transaction id, resolves any handles and appends the request. Nothing here calls the advised
 * sink. A write also stores its values before queueing and dispatches them once the lock is
 * released.
 */
#include "groups/async_io.h"

#include <memory>

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/data_object.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"
#include "groups/write_batch.h"

namespace {

// The origin set here is what Cancel matches on, beside the transaction id.
std::unique_ptr<CAsyncRequest> NewRequest(RequestKind kind) {
  auto request = std::make_unique<CAsyncRequest>(kind, 0);
  request->origin = RequestOrigin::kAsyncIO;
  return request;
}

bool HasDataAdvise(const COPCGroup& group) {
  const CIOPCDataObject* data = group.dataObject();
  return data != nullptr && data->HasDataAdvise();
}

bool HasWriteAdvise(const COPCGroup& group) {
  const CIOPCDataObject* data = group.dataObject();
  return data != nullptr && data->HasWriteAdvise();
}

}  // namespace

STDMETHODIMP CIOPCASyncIO::Read(DWORD /*dwConnection*/, OPCDATASOURCE dwSource, DWORD dwCount,
                                OPCHANDLE* phServer, DWORD* pTransactionID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO", "Read", [&]() -> HRESULT {
    // Cleared ahead of the checks, so a call that fails early leaves null rather than whatever the
    // caller's pointer held.
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (!orv::IsInRange(dwSource, OPC_DS_CACHE, OPC_DS_DEVICE) || dwCount == 0 ||
        !orv::CountedArraysGiven(dwCount, phServer) || pTransactionID == nullptr || ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (!HasDataAdvise(group)) return CONNECT_E_NOCONNECTION;
    return orv::ComBoundary([&]() -> HRESULT {
      orv::TaskArray<HRESULT> errors(dwCount);
      if (!errors.allocated()) return E_OUTOFMEMORY;
      std::unique_ptr<CAsyncRequest> request = NewRequest(RequestKind::kRead);
      // Declared after the request and the error array, so it is destroyed first: a request that
      // is not queued is freed with the lock already released.
      orv::LockGuard guard(orv::Library().lock);
      if (!AcceptsRequest(group)) return E_FAIL;
      request->transactionId = group.NextRequestId();
      *pTransactionID = request->transactionId;
      const bool allFound = TakeRequestHandles(group, dwCount, phServer, *request, errors.get());
      // One unknown handle rejects the whole call: of three handles with one bad, none is read,
      // yet the client still receives the array of three results.
      if (allFound) group.requests().push_back(std::move(request));
      *ppErrors = errors.release();
      return allFound ? S_OK : OPC_E_INVALIDHANDLE;
    });
  });
}

STDMETHODIMP CIOPCASyncIO::Write(DWORD /*dwConnection*/, DWORD dwCount, OPCHANDLE* phServer,
                                 VARIANT* pItemValues, DWORD* pTransactionID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO", "Write", [&]() -> HRESULT {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pItemValues) ||
        pTransactionID == nullptr || ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    // Tested before this method takes the lock, so the answer can be outdated by then;
    // AcceptsRequest decides again under it.
    if (RequestQueueIsFull(group)) return E_FAIL;
    if (!HasWriteAdvise(group)) return CONNECT_E_NOCONNECTION;
    return orv::ComBoundary([&]() -> HRESULT {
      orv::TaskArray<HRESULT> errors(dwCount);
      if (!errors.allocated()) return E_OUTOFMEMORY;
      std::unique_ptr<CAsyncRequest> request = NewRequest(RequestKind::kWrite);
      request->results.resize(dwCount);
      orv::WriteBatch batch(dwCount);  // declared before the lock: it releases replaced values
      {
        orv::LibraryState& library = orv::Library();
        // Read once, so every item of the call follows the same conversion setting.
        const bool convert = library.callbacks.convertWrittenValues.load();
        orv::LockGuard guard(library.lock);
        if (!AcceptsRequest(group)) return E_FAIL;
        request->transactionId = group.NextRequestId();
        *pTransactionID = request->transactionId;
        if (!TakeRequestHandles(group, dwCount, phServer, *request, errors.get())) {
          *ppErrors = errors.release();
          return OPC_E_INVALIDHANDLE;  // nothing stored, written or queued
        }
        // Makes room before the first store, since this can throw. With 4 requests queued it
        // reserves 5, so the later push_back cannot fail and leave stored values without a
        // request.
        group.requests().reserve(group.requests().size() + 1);
        // Each store's own result (no write right, a value that does not
        // convert, an array of other bounds) goes to the client with the
        // completion.
        for (DWORD i = 0; i < dwCount; ++i)
          request->results[i] = batch.Store(i, *group.items().find(phServer[i]), pItemValues[i], convert);
        group.requests().push_back(std::move(request));
      }
      batch.Dispatch(pItemValues);
      *ppErrors = errors.release();
      // S_OK even if a store failed: with the second of three items refused, the error is in
      // results[1] of the request.
      return S_OK;
    });
  });
}

STDMETHODIMP CIOPCASyncIO::Refresh(DWORD /*dwConnection*/, OPCDATASOURCE dwSource, DWORD* pTransactionID) {
  return orv::TracedCall("IOPCAsyncIO", "Refresh", [&]() -> HRESULT {
    if (!orv::IsInRange(dwSource, OPC_DS_CACHE, OPC_DS_DEVICE) || pTransactionID == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (RequestQueueIsFull(group)) return E_FAIL;
    if (!HasDataAdvise(group)) return CONNECT_E_NOCONNECTION;
    return orv::ComBoundary([&]() -> HRESULT {
      std::unique_ptr<CAsyncRequest> request = NewRequest(RequestKind::kRefresh);
      orv::LockGuard guard(orv::Library().lock);
      if (!AcceptsRequest(group)) return E_FAIL;
      request->transactionId = group.NextRequestId();
      *pTransactionID = request->transactionId;
      group.requests().push_back(std::move(request));
      return S_OK;
    });
  });
}

STDMETHODIMP CIOPCASyncIO::Cancel(DWORD dwTransactionID) {
  return orv::TracedCall("IOPCAsyncIO", "Cancel", [&]() -> HRESULT {
    COPCGroup& group = owner();
    orv::LockGuard guard(orv::Library().lock);
    for (const std::unique_ptr<CAsyncRequest>& request : group.requests()) {
      // The queue can hold requests of another origin; their ids are not this interface's to
      // cancel.
      if (request->origin != RequestOrigin::kAsyncIO || request->transactionId != dwTransactionID) continue;
      // Only marks the request, which stays in the queue. An id no longer queued gives E_FAIL.
      request->cancelled = true;
      return S_OK;
    }
    return E_FAIL;
  });
}
