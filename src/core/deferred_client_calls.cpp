#include "core/deferred_client_calls.h"

#include <utility>

#include "core/connections.h"

namespace orv {

bool DeferIfInBatch(LibraryState& state, DeferredClientCall call) {
  // A thread without the lock has no batch open; it need not wait for
  // another thread's batch to learn that.
  if (!state.lock.heldByCurrentThread()) return false;
  LockGuard guard(state.lock);
  if (!state.batch.openOnThisThread()) return false;
  DeferredClientCalls& queued = state.deferredCalls;
  if (call == DeferredClientCall::kRefreshAll) {
    queued.refreshAll = true;
  } else {
    queued.requestDisconnect = true;
  }
  return true;
}

void RunDeferredClientCalls(LibraryState& state) {
  if (state.lock.heldByCurrentThread()) return;
  DeferredClientCalls due;
  {
    LockGuard guard(state.lock);
    due = std::exchange(state.deferredCalls, DeferredClientCalls{});
  }
  // The batch has ended whatever happens here: a refresh that finds no
  // memory for its list of connections is skipped, and the request (which
  // needs none) still goes.
  if (due.refreshAll) {
    try {
      RequestRefreshAll(state);
    } catch (...) {
    }
  }
  if (due.requestDisconnect) RequestDisconnectAll(state);
}

}  // namespace orv
