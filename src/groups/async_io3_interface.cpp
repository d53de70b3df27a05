#include "groups/async_io3_interface.h"

#include <memory>

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"

namespace {

constexpr orv::IoInterface kFace = orv::IoInterface::kAsyncIO3;

}  // namespace

STDMETHODIMP CIOPCAsyncIO3::ReadMaxAge(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge,
                                       DWORD dwTransactionID, DWORD* pdwCancelID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO3", "ReadMaxAge", [&]() -> HRESULT {
    orv::ClearOutputs(ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pdwMaxAge) || pdwCancelID == nullptr ||
        ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (!group.HasDataCallback()) return orv::PublishedCode(kFace, orv::IoOutcome::kNoConnection);
    return orv::ComBoundary([&]() -> HRESULT {
      auto request = std::make_unique<CAsyncRequest>(RequestKind::kRead, dwTransactionID);
      request->maxAges.assign(pdwMaxAge, pdwMaxAge + dwCount);
      return orv::QueueItemRequest(group, kFace, std::move(request), dwCount, phServer, nullptr, pdwCancelID,
                                   ppErrors);
    });
  });
}

STDMETHODIMP CIOPCAsyncIO3::WriteVQT(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT,
                                     DWORD dwTransactionID, DWORD* pdwCancelID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO3", "WriteVQT", [&]() -> HRESULT {
    orv::ClearOutputs(ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pItemVQT) || pdwCancelID == nullptr ||
        ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    const HRESULT refusal = orv::RefusalBeforeQueueing(group, kFace);
    if (refusal != S_OK) return refusal;
    return orv::ComBoundary([&]() -> HRESULT {
      const orv::VqtEntries entries = orv::UnpackVqt(dwCount, pItemVQT);
      return orv::QueueItemRequest(
          group, kFace, std::make_unique<CAsyncRequest>(RequestKind::kWrite, dwTransactionID), dwCount,
          phServer, entries.values.data(), pdwCancelID, ppErrors, entries.stamps.data());
    });
  });
}

STDMETHODIMP CIOPCAsyncIO3::RefreshMaxAge(DWORD dwMaxAge, DWORD dwTransactionID, DWORD* pdwCancelID) {
  return orv::TracedCall("IOPCAsyncIO3", "RefreshMaxAge", [&]() -> HRESULT {
    if (pdwCancelID == nullptr) return E_INVALIDARG;
    COPCGroup& group = owner();
    const HRESULT refusal = orv::RefusalBeforeQueueing(group, kFace);
    if (refusal != S_OK) return refusal;
    return orv::ComBoundary([&]() -> HRESULT {
      auto request = std::make_unique<CAsyncRequest>(RequestKind::kRefresh, dwTransactionID);
      request->refreshMaxAge = dwMaxAge;
      return orv::QueueRefresh(group, kFace, std::move(request), pdwCancelID);
    });
  });
}
