#include "groups/async_io2.h"

#include <memory>

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"
#include "groups/write_batch.h"

STDMETHODIMP CIOPCAsyncIO2::Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID,
                                 DWORD* pdwCancelID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO2", "Read", [&]() -> HRESULT {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || pdwCancelID == nullptr ||
        ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (!group.HasDataCallback()) return CONNECT_E_NOCONNECTION;
    return orv::ComBoundary([&]() -> HRESULT {
      orv::TaskArray<HRESULT> errors(dwCount);
      if (!errors.allocated()) return E_OUTOFMEMORY;
      auto request = std::make_unique<CAsyncRequest>(RequestKind::kRead, dwTransactionID);
      {
        orv::LockGuard guard(orv::Library().lock);
        if (!AcceptsRequest(group)) return E_FAIL;
        request->cancelId = group.NextRequestId();
        *pdwCancelID = request->cancelId;
        if (TakeRequestHandles(group, dwCount, phServer, *request, errors.get()))
          group.requests().push_back(std::move(request));
      }
      const HRESULT overall = orv::OverallResult(errors.get(), dwCount);
      *ppErrors = errors.release();
      return overall;
    });
  });
}

STDMETHODIMP CIOPCAsyncIO2::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues,
                                  DWORD dwTransactionID, DWORD* pdwCancelID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO2", "Write", [&]() -> HRESULT {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pItemValues) || pdwCancelID == nullptr ||
        ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (RequestQueueIsFull(group)) return E_FAIL;
    if (!group.HasDataCallback()) return CONNECT_E_NOCONNECTION;
    return orv::ComBoundary([&]() -> HRESULT {
      orv::TaskArray<HRESULT> errors(dwCount);
      if (!errors.allocated()) return E_OUTOFMEMORY;
      auto request = std::make_unique<CAsyncRequest>(RequestKind::kWrite, dwTransactionID);
      request->results.resize(dwCount);
      orv::WriteBatch batch(dwCount);  // declared before the lock: it releases replaced values
      {
        orv::LibraryState& library = orv::Library();
        const bool convert = library.callbacks.convertWrittenValues.load();
        orv::LockGuard guard(library.lock);
        if (!AcceptsRequest(group)) return E_FAIL;
        request->cancelId = group.NextRequestId();
        *pdwCancelID = request->cancelId;
        if (!TakeRequestHandles(group, dwCount, phServer, *request, errors.get())) {
          *ppErrors = errors.release();
          return S_FALSE;
        }
        group.requests().reserve(group.requests().size() + 1);
        for (DWORD i = 0; i < dwCount; ++i)
          request->results[i] = batch.Store(i, *group.items().find(phServer[i]), pItemValues[i], convert);
        group.requests().push_back(std::move(request));
      }
      batch.Dispatch(pItemValues);
      *ppErrors = errors.release();
      return S_OK;
    });
  });
}

STDMETHODIMP CIOPCAsyncIO2::Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) {
  return orv::TracedCall("IOPCAsyncIO2", "Refresh2", [&]() -> HRESULT {
    if (!orv::IsInRange(dwSource, OPC_DS_CACHE, OPC_DS_DEVICE) || pdwCancelID == nullptr) return E_INVALIDARG;
    COPCGroup& group = owner();
    if (RequestQueueIsFull(group)) return E_FAIL;
    if (!group.HasDataCallback()) return CONNECT_E_NOCONNECTION;
    return orv::ComBoundary([&]() -> HRESULT {
      auto request = std::make_unique<CAsyncRequest>(RequestKind::kRefresh, dwTransactionID);
      orv::LockGuard guard(orv::Library().lock);
      if (!AcceptsRequest(group)) return E_FAIL;
      request->cancelId = group.NextRequestId();
      group.requests().push_back(std::move(request));
      *pdwCancelID = group.requests().back()->cancelId;
      return S_OK;
    });
  });
}

STDMETHODIMP CIOPCAsyncIO2::Cancel2(DWORD dwCancelID) {
  return orv::TracedCall("IOPCAsyncIO2", "Cancel2", [&]() -> HRESULT {
    COPCGroup& group = owner();
    orv::LockGuard guard(orv::Library().lock);
    // Zero is refused before the search, so it cannot match a queued request whose cancelId is
    // zero.
    if (dwCancelID == 0) return E_FAIL;
    for (const std::unique_ptr<CAsyncRequest>& request : group.requests()) {
      if (request->cancelId != dwCancelID) continue;
      // The request stays in the queue, so a second Cancel2 with the same ID also gives S_OK while
      // it is there.
      request->cancelled = true;
      return S_OK;
    }
    return E_FAIL;
  });
}

STDMETHODIMP CIOPCAsyncIO2::SetEnable(BOOL bEnable) {
  return orv::TracedCall("IOPCAsyncIO2", "SetEnable", [&]() -> HRESULT {
    orv::ConnectionPoint* point = owner().dataCallbackPoint();
    if (point == nullptr || !point->HasSink()) return CONNECT_E_NOCONNECTION;
    point->setEnabled(bEnable);
    return S_OK;
  });
}

STDMETHODIMP CIOPCAsyncIO2::GetEnable(BOOL* pbEnable) {
  return orv::TracedCall("IOPCAsyncIO2", "GetEnable", [&]() -> HRESULT {
    orv::ConnectionPoint* point = owner().dataCallbackPoint();
    // The sink is tested before the pointer, so a null pointer gives CONNECT_E_NOCONNECTION when
    // no sink is advised.
    if (point == nullptr || !point->HasSink()) return CONNECT_E_NOCONNECTION;
    if (pbEnable == nullptr) return E_INVALIDARG;
    *pbEnable = point->enabled();
    return S_OK;
  });
}
