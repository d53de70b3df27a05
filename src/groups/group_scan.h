// The group scan: the per-tick passes of a server object over its groups.
//   - CompleteRequests: every pending request of the group is completed and
//     discarded.
//   - ScanGroup: an active group counts one server period; once its update
//     rate has elapsed (or at once when forced) its marked items are read
//     under the lock and sent to the client after the lock has been
//     released.
// The scan counts server periods, not real time, so a test runs the passes
// directly and counts them.
#pragma once

#include "groups/data_callbacks.h"
#include "groups/opc_group.h"

namespace orv {

// The server's timed scan of one group, with the server rate `serverRate`:
// nothing for an inactive, removed or retired group; otherwise it counts one
// period and, when the group's update rate has elapsed or `force` is set,
// starts its period again and sends its marked items. They go through
// OnDataChange (transaction ID 0), their marks cleared, while the group's
// point is enabled and a sink advised. The items are read into the argument
// block under the lock and sent after it is released, through a reference
// on the sink of the call's own. Without a sink, while disabled, or when the
// block cannot be had, nothing is sent and every mark stays, so the items go
// with a later due scan (the first values reach a client that advises after
// adding its items). When a 1.0 client asked the group for its data object,
// the due group's marked items, read under the same holding of the lock, go
// first as streams to its advised sinks (data_object.h); without a 2.0 sink
// their marks are cleared then.
// A group with a keep-alive time (IOPCGroupStateMgt2) counts it too, each
// server period while it is active: when that time went by without an
// OnDataChange (a scan's or a refresh's) and the scan has nothing else to
// send, it sends an OnDataChange of no item (transaction ID 0), while the
// point is enabled and a sink advised, and the time starts again.
// True when the group was due or sent a keep-alive. Takes the global lock;
// without it on entry.
bool ScanGroup(COPCGroup& group, bool force, DWORD serverRate);

// Completes and discards the group's pending requests: they are taken out
// under the lock and completed after it is released, each through the data
// object (when there is one) and then through the data callback, whichever
// interface queued it. Nothing for a group
// that is no longer listed: its requests are never completed.
void CompleteRequests(COPCGroup& group);

}  // namespace orv
