// The calls into a group's IOPCDataCallback: OnDataChange and
// OnReadComplete with their argument block, OnWriteComplete and
// OnCancelComplete. Each is made without the global lock, through a
// reference of the caller's own on the sink, so that the client may unadvise,
// remove the group or release its server from inside the call. The client's
// result is ignored, except that a disconnection result drops the sink and
// is reported to the group's owner (a client found dead).
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "core/client_results.h"
#include "core/library_state.h"
#include "groups/callback_block.h"
#include "orvane/opc.h"

class COPCGroup;
class COPCItem;

namespace orv {

// Fills `block` (already allocated for items.size() entries) with the items'
// values as a client reads them (ReadItem: from the cache, or by the max
// age beside each item when `maxAges` is given), their client handles,
// qualities and timestamps, per-item errors S_OK.
void FillCallbackBlock(CallbackBlock& block, const std::vector<COPCItem*>& items,
                       const DWORD* maxAges = nullptr) ORV_REQUIRES(orv::Library().lock);

enum class ValuesCallback { kDataChange, kReadComplete };

// Calls OnDataChange or OnReadComplete with the block (hrMasterquality
// S_FALSE unless every quality is exactly good). Without the lock.
void SendValues(COPCGroup& group, IOPCDataCallback& sink, ValuesCallback kind, DWORD transactionId,
                OPCHANDLE groupClientHandle, CallbackBlock& block);

// OnWriteComplete with one client handle and result per entry
// (hrMastererr S_FALSE unless every result is S_OK); nothing when the arrays
// cannot be had. Without the lock.
void SendWriteComplete(COPCGroup& group, IOPCDataCallback& sink, DWORD transactionId,
                       OPCHANDLE groupClientHandle, std::vector<OPCHANDLE>& clientHandles,
                       std::vector<HRESULT>& results);

void SendCancelComplete(COPCGroup& group, IOPCDataCallback& sink, DWORD transactionId,
                        OPCHANDLE groupClientHandle);

}  // namespace orv
