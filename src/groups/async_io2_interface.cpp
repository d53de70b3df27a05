#include "groups/async_io2_interface.h"

#include <memory>

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"

namespace {

constexpr orv::IoInterface kFace = orv::IoInterface::kAsyncIO2;

}  // namespace

STDMETHODIMP CIOPCAsyncIO2::Read(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID,
                                 DWORD* pdwCancelID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO2", "Read", [&]() -> HRESULT {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || pdwCancelID == nullptr ||
        ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (!group.HasDataCallback()) return orv::PublishedCode(kFace, orv::IoOutcome::kNoConnection);
    return orv::ComBoundary([&]() -> HRESULT {
      return orv::QueueItemRequest(group, kFace,
                                   std::make_unique<CAsyncRequest>(RequestKind::kRead, dwTransactionID),
                                   dwCount, phServer, nullptr, pdwCancelID, ppErrors);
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
    const HRESULT refusal = orv::RefusalBeforeQueueing(group, kFace);
    if (refusal != S_OK) return refusal;
    return orv::ComBoundary([&]() -> HRESULT {
      return orv::QueueItemRequest(group, kFace,
                                   std::make_unique<CAsyncRequest>(RequestKind::kWrite, dwTransactionID),
                                   dwCount, phServer, pItemValues, pdwCancelID, ppErrors);
    });
  });
}

STDMETHODIMP CIOPCAsyncIO2::Refresh2(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) {
  return orv::TracedCall("IOPCAsyncIO2", "Refresh2", [&]() -> HRESULT {
    if (!orv::IsInRange(dwSource, OPC_DS_CACHE, OPC_DS_DEVICE) || pdwCancelID == nullptr) return E_INVALIDARG;
    COPCGroup& group = owner();
    const HRESULT refusal = orv::RefusalBeforeQueueing(group, kFace);
    if (refusal != S_OK) return refusal;
    return orv::ComBoundary([&]() -> HRESULT {
      return orv::QueueRefresh(
          group, kFace, std::make_unique<CAsyncRequest>(RequestKind::kRefresh, dwTransactionID), pdwCancelID);
    });
  });
}

STDMETHODIMP CIOPCAsyncIO2::Cancel2(DWORD dwCancelID) {
  return orv::TracedCall("IOPCAsyncIO2", "Cancel2", [&]() -> HRESULT {
    COPCGroup& group = owner();
    orv::LockGuard guard(orv::Library().lock);
    if (dwCancelID == 0) return E_FAIL;
    for (const std::unique_ptr<CAsyncRequest>& request : group.requests()) {
      if (request->cancelId != dwCancelID) continue;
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
    if (point == nullptr || !point->HasSink()) return CONNECT_E_NOCONNECTION;
    if (pbEnable == nullptr) return E_INVALIDARG;
    *pbEnable = point->enabled();
    return S_OK;
  });
}
