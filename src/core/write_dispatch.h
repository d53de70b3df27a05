// Client writes reach the host here: the write methods hand each accepted
// item, one at a time and in request order, with the global lock released.
#pragma once

#include "core/library_state.h"

namespace orv {

// Stores a deep copy of `value` in the tag `tagHandle` names (its quality and
// timestamp stay; no client item is touched and no alarm is evaluated), then,
// with the lock released, calls the host's write callback with that handle.
// A handle that no longer names a tag (removed after the item was added) is
// dropped without a word: the client's per-item result was decided before.
// Must be called without the global lock, so that the callback may call
// every host function.
void DispatchWrite(LibraryState& state, DWORD tagHandle, const VARIANT& value);

// A client's quality and timestamp written with a value; each one given
// (not null) is stored in the tag beside the value.
struct WrittenStamp {
  const WORD* quality = nullptr;
  const FILETIME* timestamp = nullptr;
};
void DispatchWrite(LibraryState& state, DWORD tagHandle, const VARIANT& value, const WrittenStamp& stamp);

// Asks the host's write-result callback whether `value`, which a client
// writes to the tag `tagHandle`, may be stored, and returns its answer: a
// success code accepts it, a failure code is the client's result for the
// item. S_OK when no such callback is registered (any longer). Nothing is
// stored. Without the global lock, as DispatchWrite. Every write asks the
// host through this one call.
HRESULT AskHostToAcceptWrite(LibraryState& state, DWORD tagHandle, const VARIANT& value);

}  // namespace orv
