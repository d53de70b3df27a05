// Client writes reach the host here: the write methods hand each accepted
// item, one at a time and in request order, with the global lock released.
#pragma once

#include "core/library_state.h"

namespace orv {

// Stores a deep copy of `value` in the tag named by the full item ID `itemId`
// (its quality and timestamp stay; no client item is touched and no alarm is
// evaluated), then, with the lock released, calls the host's write callback
// with the tag's handle. An item ID that no longer names a tag (removed after
// the item was added), or names a branch, is dropped without a word: the
// client's per-item result was decided before. Must be called without the
// global lock, so that the callback may call every host function.
void DispatchWrite(LibraryState& state, WStringView itemId, const VARIANT& value);
// As above for an item ID joined with `qualifier` (the one in force when the
// client's item was made, which the host may have changed since).
void DispatchWrite(LibraryState& state, WStringView itemId, WCHAR qualifier, const VARIANT& value);

}  // namespace orv
