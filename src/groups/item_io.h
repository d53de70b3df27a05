// The reads and writes of a group's items that every I/O interface of the
// group calls (CIOPCSyncIO, CIOPCAsyncIO, CIOPCAsyncIO2) and the server
// object's IOPCItemIO, and the one table
// from what a call came to inside the group to the code each interface
// answers with. The interfaces keep only their own argument checks and the
// sink they need; the loops over the client's handles are here, once.
#pragma once

#include <memory>

#include "core/library_state.h"
#include "groups/async_request.h"
#include "groups/write_batch.h"
#include "orvane/opc.h"

class COPCGroup;

namespace orv {

// The interfaces that read and write a group's items. IOPCItemIO reads and
// writes by item ID, through items of a group of the call's own.
enum class IoInterface { kSyncIO, kAsyncIO, kAsyncIO2, kItemIO };

// What a call or one of its entries came to, before any interface's code.
enum class IoOutcome {
  kUnknownHandle,       // one entry: its handle names no item of the group
  kSomeHandlesUnknown,  // the call: an entry's handle names no item (nothing queued)
  kNotAccepted,         // the call: the group is retired, or its queue full or no longer served
  kNoConnection,        // the call: no sink advised for what the call completes through
};

// The code `face` answers with for `outcome`.
HRESULT PublishedCode(IoInterface face, IoOutcome outcome);

// One item read for a client into `state`: its client handle, its cached
// value converted to the requested type (the conversion's error, quality 0
// and the unconverted value when that fails), quality and timestamp. From
// OPC_DS_CACHE an item that is inactive, or in an inactive group, reads with
// quality OPC_QUALITY_OUT_OF_SERVICE; OPC_DS_DEVICE reads the same cache as
// it is. Returns the entry's result.
HRESULT ReadItem(const COPCGroup& group, const COPCItem& item, OPCDATASOURCE source, OPCITEMSTATE& state)
    ORV_REQUIRES(orv::Library().lock);

// ReadItem for each handle, in order, into `states` and `errors`; a handle of
// no item gives face's code for kUnknownHandle and an all-zero state.
void ReadItems(const COPCGroup& group, IoInterface face, OPCDATASOURCE source, DWORD count,
               const OPCHANDLE* handles, OPCITEMSTATE* states, HRESULT* errors)
    ORV_REQUIRES(orv::Library().lock);

// One item written for a client: `value` is taken as entry `index` of
// `batch` (stored into its cache now, unless the host decides first), for
// the host once the lock is released. Returns WriteBatch::Store's result.
// Throws std::bad_alloc, nothing stored.
HRESULT WriteItem(WriteBatch& batch, DWORD index, COPCItem& item, const VARIANT& value, bool convert)
    ORV_REQUIRES(orv::Library().lock);

// WriteItem for each handle, in order, with its result in `results`; a
// handle of no item gives face's code for kUnknownHandle.
void WriteItems(COPCGroup& group, IoInterface face, WriteBatch& batch, DWORD count, const OPCHANDLE* handles,
                const VARIANT* values, bool convert, HRESULT* results) ORV_REQUIRES(orv::Library().lock);

// Queues `request` (a read, or a write when `values` is given) for the
// handles, as both asynchronous interfaces do: under the lock the group must
// accept it (else kNotAccepted), its request ID goes to `*id`
// (IssueRequestId) and every handle must name an item (else
// kSomeHandlesUnknown, with the error array marking those, and nothing
// stored or queued). A write stores each value now, keeps each store's
// result for the completion, and hands the values to the host after the
// lock; when the host decides the writes (WriteBatch::hostDecides), the
// values are stored and the request queued only after its answers, which
// the completion then carries. `*ppErrors` receives the handle checks whenever the request got its
// ID. Without the lock on entry. Throws std::bad_alloc.
HRESULT QueueItemRequest(COPCGroup& group, IoInterface face, std::unique_ptr<CAsyncRequest> request,
                         DWORD count, const OPCHANDLE* handles, const VARIANT* values, DWORD* id,
                         HRESULT** ppErrors);

// Queues a refresh `request` as both asynchronous interfaces do: the group
// must accept it (else kNotAccepted); its request ID goes to `*id` once it
// is queued. Without the lock on entry. Throws std::bad_alloc.
HRESULT QueueRefresh(COPCGroup& group, IoInterface face, std::unique_ptr<CAsyncRequest> request, DWORD* id);

}  // namespace orv
