/*
 * Passes item values and request results to a client's IOPCDataCallback in two stages.
 * FillCallbackBlock copies values, handles, qualities and timestamps out of the items while the
 * global lock is held; the Send functions then call the client from those copies without reading
 * any item. A block must therefore be allocated and filled before SendValues gets it. The result
 * of each call ends in AfterCall, which decides whether the sink is kept.
 */
#include "groups/data_callbacks.h"

#include "core/task_memory.h"
#include "core/trace.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"

namespace orv {

namespace {

// What a call's result says of the client: a dead one loses its sink here,
// so nothing calls it again, and its owner hears of it.
void AfterCall(COPCGroup& group, const char* method, HRESULT hr) {
  TraceCallback("IOPCDataCallback", method, hr);
  // Without a connection point only the code itself can tell a dead client, and there is no sink
  // here to drop; the owner is told either way.
  ConnectionPoint* point = group.dataCallbackPoint();
  const bool dead = point != nullptr ? point->ClientGoneAfter(hr) : IsDisconnection(hr);
  if (dead && point != nullptr) point->DropSink();
  group.owner().NoteClientCall(!dead);
}

}  // namespace

void FillCallbackBlock(CallbackBlock& block, const std::vector<COPCItem*>& items, const DWORD* maxAges) {
  AssertGlobalLockHeld();
  // Read once, so that all items of the block are measured against the same moment; without max
  // ages a zero time goes along instead.
  const FILETIME now = maxAges != nullptr ? CurrentFileTime() : FILETIME{};
  ReadFrom from;
  OPCHANDLE* handles = block.clientHandles();
  VARIANT* values = block.values();
  WORD* qualities = block.qualities();
  FILETIME* timestamps = block.timestamps();
  for (size_t i = 0; i < items.size(); ++i) {
    handles[i] = items[i]->clientHandle();
    // A value that cannot be read or converted goes with quality 0.
    if (maxAges != nullptr) from.maxAge = maxAges[i];
    // ReadItem writes straight into the block's slots, so the block owns the values and clears
    // them. The errors array is not touched: its zero fill already reads as S_OK.
    ReadItem(items[i]->group(), *items[i], from, now, &values[i], &qualities[i], &timestamps[i]);
  }
}

void SendValues(COPCGroup& group, IOPCDataCallback& sink, ValuesCallback kind, DWORD transactionId,
                OPCHANDLE groupClientHandle, CallbackBlock& block) {
  const DWORD count = static_cast<DWORD>(block.count());
  HRESULT masterQuality = S_OK;
  const WORD* qualities = block.qualities();
  // One quality other than good settles the answer, so the scan stops there; an empty block keeps
  // S_OK.
  for (DWORD i = 0; i < count; ++i) {
    if (qualities[i] != kQualityGood) {
      masterQuality = S_FALSE;
      break;
    }
  }
  const HRESULT hr = kind == ValuesCallback::kDataChange
                         ? sink.OnDataChange(transactionId, groupClientHandle, masterQuality, S_OK, count,
                                             block.clientHandles(), block.values(), block.qualities(),
                                             block.timestamps(), block.errors())
                         : sink.OnReadComplete(transactionId, groupClientHandle, masterQuality, S_OK, count,
                                               block.clientHandles(), block.values(), block.qualities(),
                                               block.timestamps(), block.errors());
  AfterCall(group, kind == ValuesCallback::kDataChange ? "OnDataChange" : "OnReadComplete", hr);
}

void SendWriteComplete(COPCGroup& group, IOPCDataCallback& sink, DWORD transactionId,
                       OPCHANDLE groupClientHandle, std::vector<OPCHANDLE>& clientHandles,
                       std::vector<HRESULT>& results) {
  // The results set the length, and clientHandles is indexed up to it unchecked, so it must be at
  // least as long.
  const DWORD count = static_cast<DWORD>(results.size());
  TaskArray<OPCHANDLE> handles(count);
  TaskArray<HRESULT> errors(count);
  if (!handles.allocated() || !errors.allocated()) return;
  for (DWORD i = 0; i < count; ++i) {
    handles[i] = clientHandles[i];
    errors[i] = results[i];
  }
  const HRESULT hr =
      sink.OnWriteComplete(transactionId, groupClientHandle, OverallResult(errors.get(), count), count,
                           handles.get(), errors.get());
  AfterCall(group, "OnWriteComplete", hr);
}

void SendCancelComplete(COPCGroup& group, IOPCDataCallback& sink, DWORD transactionId,
                        OPCHANDLE groupClientHandle) {
  AfterCall(group, "OnCancelComplete", sink.OnCancelComplete(transactionId, groupClientHandle));
}

}  // namespace orv
