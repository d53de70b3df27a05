#include "groups/group_scan.h"

#include <new>

#include "core/library_state.h"
#include "groups/callback_block.h"

namespace orv {

namespace {

// Counts one server period for the group; true when it is due (its period
// then starts again).
bool CountPeriod(COPCGroup& group, bool force, DWORD serverRate) ORV_REQUIRES(Library().lock) {
  AssertGlobalLockHeld();
  if (!group.listed() || group.retired() || !group.state().active) return false;
  // Counted in 64 bits and held at the largest 32-bit value, so a group
  // whose rate is near 0xFFFFFFFF becomes due instead of wrapping round.
  const uint64_t counted = static_cast<uint64_t>(group.elapsed()) + serverRate;
  group.setElapsed(counted > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<DWORD>(counted));
  if (group.elapsed() < group.state().updateRate && !force) return false;
  group.setElapsed(0);
  return true;
}

// Counts one server period on the keep-alive's clock of a group that has a
// keep-alive time; true when that time has gone by without an OnDataChange.
// Nothing is counted for an inactive group: it sends no keep-alive.
bool CountKeepAlive(COPCGroup& group, DWORD serverRate) ORV_REQUIRES(Library().lock) {
  AssertGlobalLockHeld();
  const DWORD keepAlive = group.state().keepAliveTime;
  if (keepAlive == 0 || !group.listed() || group.retired() || !group.state().active) return false;
  const uint64_t counted = static_cast<uint64_t>(group.sinceDataChange()) + serverRate;
  group.setSinceDataChange(counted > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<DWORD>(counted));
  return group.sinceDataChange() >= keepAlive;
}

}  // namespace

bool ScanGroup(COPCGroup& group, bool force, DWORD serverRate) {
  // Taken before the lock and so released after it: the release may be the
  // sink's last and run the client's code.
  ComPtr<IOPCDataCallback> sink = group.AcquireDataCallback();
  const ConnectionPoint* point = group.dataCallbackPoint();
  const bool enabled = sink && point != nullptr && point->enabled() != FALSE;
  CIOPCDataObject* dataObject = group.dataObject();
  CIOPCDataObject::DataSinks streamSinks;
  if (dataObject != nullptr) streamSinks = dataObject->AcquireDataSinks();
  bool due = false;
  try {
    std::vector<StreamItem> streamItems;  // its values are cleared after the lock
    CallbackBlock block;                  // so are these
    OPCHANDLE groupClientHandle = 0;
    bool sendsCallback = false;
    {
      LockGuard guard(Library().lock);
      due = CountPeriod(group, force, serverRate);
      const bool keepAliveDue = CountKeepAlive(group, serverRate);
      std::vector<COPCItem*> marked;
      if (due) marked = group.items().markedInListOrder();
      if (!marked.empty()) {
        // The 1.0 streams and the 2.0 callback carry the same items, read in
        // this one holding of the lock: a change that came between two
        // readings would be cleared by the second without reaching the first.
        if (streamSinks.any()) streamItems = CIOPCDataObject::CopyForStream(marked);
        sendsCallback = enabled && block.Allocate(marked.size());
        if (sendsCallback) FillCallbackBlock(block, marked);
        // The marks go with a sent callback, and with the streams when no 2.0
        // sink is advised (leaving them to a connection point that holds no
        // sink would send every item ever changed again at each due scan).
        // Otherwise they stay for a later due scan.
        if (sendsCallback || (dataObject != nullptr && !sink)) group.items().clearMarks();
      } else if (keepAliveDue && enabled) {
        // Nothing changed for the keep-alive time: an OnDataChange of no
        // item says the group is still served.
        sendsCallback = block.Allocate(0);
        due = sendsCallback;
      }
      if (sendsCallback) group.setSinceDataChange(0);
      groupClientHandle = group.state().clientHandle;
    }
    // The 1.0 streams go first.
    if (!streamItems.empty())
      CIOPCDataObject::SendDataStreams(streamSinks, groupClientHandle, 0, streamItems);
    if (sendsCallback)
      SendValues(group, *sink.get(), ValuesCallback::kDataChange, 0, groupClientHandle, block);
  } catch (const std::bad_alloc&) {
    // No memory to copy the streams' values: the marks stay for the next
    // due scan.
  }
  return due;
}

namespace {

// The items a completion sends (ItemsOfRequest), read into `block`. False
// when there is none or the block cannot be had: nothing is sent then.
bool CollectForRequest(COPCGroup& group, const CAsyncRequest& request, CallbackBlock& block)
    ORV_REQUIRES(Library().lock) {
  AssertGlobalLockHeld();
  std::vector<DWORD> maxAges;
  const std::vector<COPCItem*> items = ItemsOfRequest(group, request, &maxAges);
  if (items.empty() || !block.Allocate(items.size())) return false;
  FillCallbackBlock(block, items, maxAges.data());
  return true;
}

// Sends one request's completion; the request is the caller's, out of the
// group's list.
void CompleteRequest(COPCGroup& group, CAsyncRequest& request) {
  // Each completion goes to both paths, whichever interface queued it: the
  // 1.0 streams first.
  if (CIOPCDataObject* dataObject = group.dataObject()) dataObject->SendRequestCompletion(request);
  ComPtr<IOPCDataCallback> sink = group.AcquireDataCallback();
  if (!sink) return;
  OPCHANDLE groupClientHandle = 0;
  CallbackBlock block;
  std::vector<OPCHANDLE> clientHandles;
  {
    LockGuard guard(Library().lock);
    groupClientHandle = group.state().clientHandle;
    if (!request.cancelled) {
      if (request.kind == RequestKind::kWrite) {
        clientHandles = ClientHandlesOfRequest(group, request);
      } else if (!CollectForRequest(group, request, block)) {
        return;
      } else if (request.kind == RequestKind::kRefresh) {
        group.setSinceDataChange(0);  // a refresh's OnDataChange restarts the keep-alive's clock
      }
    }
  }
  if (request.cancelled) {
    SendCancelComplete(group, *sink.get(), request.transactionId, groupClientHandle);
  } else if (request.kind == RequestKind::kWrite) {
    SendWriteComplete(group, *sink.get(), request.transactionId, groupClientHandle, clientHandles,
                      request.results);
  } else {
    // A refresh comes through OnDataChange with its transaction ID, whatever
    // the enable flag and the group's active state say.
    const ValuesCallback kind =
        request.kind == RequestKind::kRead ? ValuesCallback::kReadComplete : ValuesCallback::kDataChange;
    SendValues(group, *sink.get(), kind, request.transactionId, groupClientHandle, block);
  }
}

}  // namespace

void CompleteRequests(COPCGroup& group) {
  RequestList finished;
  {
    LockGuard guard(Library().lock);
    if (!group.listed() || group.requests().empty()) return;
    finished.swap(group.requests());
  }
  // Each request is completed once, whether anything could be sent or not.
  for (std::unique_ptr<CAsyncRequest>& request : finished) {
    try {
      CompleteRequest(group, *request);
    } catch (const std::bad_alloc&) {
      // No memory for this completion: it is lost, the others go on.
    }
  }
}

}  // namespace orv
