#include "groups/item_io.h"

#include <optional>

#include "core/library_state.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"

namespace orv {

namespace {

constexpr WORD kQualityOutOfService = 0x001C;

// One row per IoInterface, one column per IoOutcome. IOPCSyncIO queues
// nothing and needs no sink: its call result is S_FALSE whenever an entry
// failed, and its group refuses only when retired. IOPCItemIO names items by
// ID: an entry whose item is not there is an unknown item ID.
constexpr HRESULT kPublishedCodes[][4] = {
    // kUnknownHandle     kSomeHandlesUnknown   kNotAccepted  kNoConnection
    {OPC_E_INVALIDHANDLE, S_FALSE, E_FAIL, CONNECT_E_NOCONNECTION},              // IOPCSyncIO
    {OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE, E_FAIL, CONNECT_E_NOCONNECTION},  // IOPCAsyncIO
    {OPC_E_INVALIDHANDLE, S_FALSE, E_FAIL, CONNECT_E_NOCONNECTION},              // IOPCAsyncIO2
    {OPC_E_UNKNOWNITEMID, S_FALSE, E_FAIL, CONNECT_E_NOCONNECTION},              // IOPCItemIO
};

// Queues a write whose results the host has decided. A group retired or no
// longer served meanwhile owes nobody a completion: the request is dropped.
void QueueAnsweredWrite(COPCGroup& group, std::unique_ptr<CAsyncRequest> request) {
  LockGuard guard(Library().lock);
  if (AcceptsRequest(group)) group.requests().push_back(std::move(request));
}

}  // namespace

HRESULT PublishedCode(IoInterface face, IoOutcome outcome) {
  return kPublishedCodes[static_cast<int>(face)][static_cast<int>(outcome)];
}

HRESULT ReadItem(const COPCGroup& group, const COPCItem& item, OPCDATASOURCE source, OPCITEMSTATE& state) {
  AssertGlobalLockHeld();
  state.hClient = item.clientHandle();
  const HRESULT result = item.ReadValue(&state.vDataValue, &state.wQuality, &state.ftTimeStamp);
  if (source == OPC_DS_CACHE && (!group.state().active || !item.active()))
    state.wQuality = kQualityOutOfService;
  return result;
}

void ReadItems(const COPCGroup& group, IoInterface face, OPCDATASOURCE source, DWORD count,
               const OPCHANDLE* handles, OPCITEMSTATE* states, HRESULT* errors) {
  AssertGlobalLockHeld();
  for (DWORD i = 0; i < count; ++i) {
    const COPCItem* item = group.items().find(handles[i]);
    errors[i] = item != nullptr ? ReadItem(group, *item, source, states[i])
                                : PublishedCode(face, IoOutcome::kUnknownHandle);
  }
}

HRESULT WriteItem(WriteBatch& batch, DWORD index, COPCItem& item, const VARIANT& value, bool convert) {
  AssertGlobalLockHeld();
  return batch.Store(index, item, value, convert);
}

void WriteItems(COPCGroup& group, IoInterface face, WriteBatch& batch, DWORD count, const OPCHANDLE* handles,
                const VARIANT* values, bool convert, HRESULT* results) {
  AssertGlobalLockHeld();
  for (DWORD i = 0; i < count; ++i) {
    COPCItem* item = group.items().find(handles[i]);
    results[i] = item != nullptr ? WriteItem(batch, i, *item, values[i], convert)
                                 : PublishedCode(face, IoOutcome::kUnknownHandle);
  }
}

HRESULT QueueItemRequest(COPCGroup& group, IoInterface face, std::unique_ptr<CAsyncRequest> request,
                         DWORD count, const OPCHANDLE* handles, const VARIANT* values, DWORD* id,
                         HRESULT** ppErrors) {
  TaskArray<HRESULT> errors(count);
  if (!errors.allocated()) return E_OUTOFMEMORY;
  std::optional<WriteBatch> batch;  // made before the lock: it releases replaced values
  if (values != nullptr) {
    batch.emplace(count);
    request->results.resize(count);
  }
  // A write the host decides is queued only once its answers are in the
  // request: until then no pass may complete it.
  std::unique_ptr<CAsyncRequest> awaitingHost;
  HRESULT result = S_OK;
  {
    LibraryState& library = Library();
    const bool convert = library.callbacks.convertWrittenValues.load();
    LockGuard guard(Library().lock);
    if (!AcceptsRequest(group)) return PublishedCode(face, IoOutcome::kNotAccepted);
    *id = IssueRequestId(group, *request);
    if (TakeRequestHandles(group, count, handles, *request, errors.get())) {
      group.requests().reserve(group.requests().size() + 1);  // nothing fails once a value is stored
      if (batch) WriteItems(group, face, *batch, count, handles, values, convert, request->results.data());
      if (batch && batch->hostDecides()) {
        awaitingHost = std::move(request);
      } else {
        group.requests().push_back(std::move(request));
      }
    } else {
      result = PublishedCode(face, IoOutcome::kSomeHandlesUnknown);
    }
  }
  // Nothing when nothing was taken.
  if (batch) batch->Dispatch(group, values, awaitingHost ? awaitingHost->results.data() : nullptr);
  if (awaitingHost) QueueAnsweredWrite(group, std::move(awaitingHost));
  *ppErrors = errors.release();
  return result;
}

HRESULT QueueRefresh(COPCGroup& group, IoInterface face, std::unique_ptr<CAsyncRequest> request, DWORD* id) {
  LockGuard guard(Library().lock);
  if (!AcceptsRequest(group)) return PublishedCode(face, IoOutcome::kNotAccepted);
  const DWORD issued = IssueRequestId(group, *request);
  group.requests().push_back(std::move(request));
  *id = issued;
  return S_OK;
}

}  // namespace orv
