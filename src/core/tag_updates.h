// Tag value updates and their propagation: what a host update does to a tag
// record and how it reaches the client items that follow that tag, singly or
// in a batch that holds the global lock from start to end.
#pragma once

#include "core/library_state.h"

namespace orv {

// The common core of every host update: a deep copy of `value` (the tag takes
// its type), the quality and `timestamp` (read by the caller before it took
// the lock). The old value moves to `replaced`, which the caller declares
// before taking the lock so that it is released after it (see
// tagdb/stored_value.h). False, with the tag unchanged, when the value is
// refused or cannot be copied.
bool StoreTagValue(LibraryState& state, CProcessTag& tag, const VARIANT& value, WORD quality,
                   const FILETIME& timestamp, ScopedVariant& replaced) ORV_REQUIRES(state.lock);

// Fetches the record of `handle` into the cache, without the lock: an update
// or a read takes its cache misses before it takes the lock, while other
// threads may still hold it.
void PrefetchTag(const LibraryState& state, DWORD handle);

// Offers the tag's new state to every client item that follows it (and to no
// other).
void PropagateTag(LibraryState& state, const CProcessTag& tag) ORV_REQUIRES(state.lock);

// UpdateTag and UpdateTagWithTimeStamp: store, propagate, evaluate the limit
// alarms and queue a raised alarm event in one holding of the lock; the event
// reaches the subscribers' sinks later, without the lock. False for a handle
// that names no tag.
bool UpdateTagByHandle(LibraryState& state, DWORD handle, const VARIANT& value, WORD quality,
                       const FILETIME* timestamp);

// UpdateTagByName: store and propagate the node `itemId`; no alarm evaluation.
bool UpdateTagByItemId(LibraryState& state, WStringView itemId, const VARIANT& value, WORD quality);

// The update batch. One batch per thread at a time, and the opening thread
// holds the global lock exactly once from StartBatch to EndBatch:
//   - StartBatch on a thread whose batch is open fails and leaves it as it is;
//     on any other thread it waits for the lock, so it cannot disturb a batch
//     another thread has open.
//   - UpdateInBatch and EndBatch on a thread that has no batch open fail and
//     change nothing; from another thread they wait for the open batch to end
//     first, because they take the (recursive) lock before looking at it.
//   - The values UpdateInBatch replaces are released by EndBatch, last, with
//     the lock released (see tagdb/stored_value.h).
// StartBatch's true result is the batch's holding of the lock.
bool StartBatch(LibraryState& state) ORV_TRY_ACQUIRE(true, state.lock);
bool UpdateInBatch(LibraryState& state, DWORD handle, const VARIANT& value, WORD quality);
bool EndBatch(LibraryState& state);

}  // namespace orv
