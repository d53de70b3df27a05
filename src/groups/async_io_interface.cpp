#include "groups/async_io_interface.h"

#include <memory>

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/data_object.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"

namespace {

constexpr orv::IoInterface kFace = orv::IoInterface::kAsyncIO;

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

STDMETHODIMP CIOPCAsyncIO::Read(DWORD /*dwConnection*/, OPCDATASOURCE dwSource, DWORD dwCount,
                                OPCHANDLE* phServer, DWORD* pTransactionID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO", "Read", [&]() -> HRESULT {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (!orv::IsInRange(dwSource, OPC_DS_CACHE, OPC_DS_DEVICE) || dwCount == 0 ||
        !orv::CountedArraysGiven(dwCount, phServer) || pTransactionID == nullptr || ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (!HasDataAdvise(group)) return orv::PublishedCode(kFace, orv::IoOutcome::kNoConnection);
    return orv::ComBoundary([&]() -> HRESULT {
      return orv::QueueItemRequest(group, kFace, NewRequest(RequestKind::kRead), dwCount, phServer, nullptr,
                                   pTransactionID, ppErrors);
    });
  });
}

STDMETHODIMP CIOPCAsyncIO::Write(DWORD /*dwConnection*/, DWORD dwCount, OPCHANDLE* phServer,
                                 VARIANT* pItemValues, DWORD* pTransactionID, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCAsyncIO", "Write", [&]() -> HRESULT {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pItemValues) ||
        pTransactionID == nullptr || ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (RequestQueueIsFull(group)) return orv::PublishedCode(kFace, orv::IoOutcome::kNotAccepted);
    if (!HasWriteAdvise(group)) return orv::PublishedCode(kFace, orv::IoOutcome::kNoConnection);
    // Each store's own result (no write right, a value that does not
    // convert, an array of other bounds) goes to the client with the
    // completion; the error array holds the handle checks.
    return orv::ComBoundary([&]() -> HRESULT {
      return orv::QueueItemRequest(group, kFace, NewRequest(RequestKind::kWrite), dwCount, phServer,
                                   pItemValues, pTransactionID, ppErrors);
    });
  });
}

STDMETHODIMP CIOPCAsyncIO::Refresh(DWORD /*dwConnection*/, OPCDATASOURCE dwSource, DWORD* pTransactionID) {
  return orv::TracedCall("IOPCAsyncIO", "Refresh", [&]() -> HRESULT {
    if (!orv::IsInRange(dwSource, OPC_DS_CACHE, OPC_DS_DEVICE) || pTransactionID == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (RequestQueueIsFull(group)) return orv::PublishedCode(kFace, orv::IoOutcome::kNotAccepted);
    if (!HasDataAdvise(group)) return orv::PublishedCode(kFace, orv::IoOutcome::kNoConnection);
    return orv::ComBoundary([&]() -> HRESULT {
      return orv::QueueRefresh(group, kFace, NewRequest(RequestKind::kRefresh), pTransactionID);
    });
  });
}

STDMETHODIMP CIOPCAsyncIO::Cancel(DWORD dwTransactionID) {
  return orv::TracedCall("IOPCAsyncIO", "Cancel", [&]() -> HRESULT {
    COPCGroup& group = owner();
    orv::LockGuard guard(orv::Library().lock);
    for (const std::unique_ptr<CAsyncRequest>& request : group.requests()) {
      if (request->origin != RequestOrigin::kAsyncIO || request->transactionId != dwTransactionID) continue;
      request->cancelled = true;
      return S_OK;
    }
    return E_FAIL;
  });
}
