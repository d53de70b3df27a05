// RefreshAllClients and RequestDisconnect asked for inside the host's own
// update batch. Both call clients, which must never happen while the batch's
// thread holds the global lock (a client that calls back from another
// thread would wait for the batch, and the batch for the client). Inside a
// batch they are queued instead, and EndUpdateTags runs them on its own
// thread once it has offered the batch to the items and released the lock,
// so a refresh carries the batch's values.
//
// The queue is two flags, not a list: a second refresh asked for in the
// same batch would send nothing the first does not, and a second shutdown
// request in one batch asks the same clients once. Nothing in the queue
// refers to a connection, so a batch that is never ended leaves nothing to
// release; the work stays queued for the end of that batch.
#pragma once

#include "core/library_state.h"

namespace orv {

enum class DeferredClientCall { kRefreshAll, kRequestDisconnect };

// Queues `call` when the calling thread has an update batch open; true then.
// False, queueing nothing, on any other thread.
bool DeferIfInBatch(LibraryState& state, DeferredClientCall call);

// Runs what the batch just ended had queued, refresh first and then the
// shutdown requests (handed to the connections' own threads), and empties
// the queue. Called by EndUpdateTags after the
// batch is closed. When the calling thread still holds the lock (it ended the
// batch inside an outer holding of its own), nothing runs: the work stays
// queued and runs at the next end of a batch that leaves the lock free.
void RunDeferredClientCalls(LibraryState& state);

}  // namespace orv
