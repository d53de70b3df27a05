// The group scan: the per-tick passes of a server object over its groups.
//   - CompleteRequests: every pending request of the group is completed and
//     discarded.
//   - ScanGroup: an active group counts one server period; once its update
//     rate has elapsed (or at once when forced) its marked items are
//     collected, under the lock, with their marks cleared, and sent to the
//     client after the lock has been released.
// The scan counts server periods, not real time, so a test runs the passes
// directly and counts them.
#pragma once

#include <optional>
#include <vector>

#include "groups/data_callbacks.h"
#include "groups/opc_group.h"

namespace orv {

// One item's entry in a data change: what the client receives for it.
struct ItemSample {
  DWORD clientHandle = 0;
  VARIANT value;  // owned by the DataChange
  WORD quality = 0;
  FILETIME timestamp{};
  HRESULT error = S_OK;
};

// The marked items of one group, copied out of the items under the lock so
// that the send needs neither the lock nor the items.
class DataChange {
 public:
  DataChange() = default;
  ~DataChange();
  DataChange(DataChange&& other) noexcept = default;
  DataChange& operator=(DataChange&& other) noexcept;
  DataChange(const DataChange&) = delete;
  DataChange& operator=(const DataChange&) = delete;

  DWORD groupClientHandle = 0;
  std::vector<ItemSample> items;  // in the group's list order
};

// The group's marked items in list order, each read as a client reads it
// (the cached value converted to its requested type, quality 0 when that
// fails). When `clear`, their marks are cleared. Global lock held. Throws
// std::bad_alloc with the marks as they were.
DataChange CollectMarkedItems(COPCGroup& group, bool clear);

// One timed scan of the group with the server rate `serverRate`: nothing for
// an inactive, removed or retired group; otherwise it counts one period and,
// when its update rate has elapsed or `force` is set, starts its period
// again and returns its marked items (an empty change when none is marked),
// their marks cleared. Takes the global lock.
std::optional<DataChange> ScanGroup(COPCGroup& group, bool force, DWORD serverRate);

// The server's timed scan of one group for its data callback: counts the
// period as ScanGroup does and, when the group is due, its point enabled and
// a sink advised, sends its marked items through OnDataChange (transaction
// ID 0), their marks cleared. The items are read into the argument block
// under the lock and sent after it is released, through a reference on the
// sink of the call's own. Without a sink, while disabled, or when the block
// cannot be had, nothing is sent and every mark stays, so the items go with
// a later due scan (the first values reach a client that advises after
// adding its items). When a 1.0 client asked the group for its data object,
// the due group's marked items, read under the same holding of the lock,
// go first as streams to its advised sinks (data_object.h); without a 2.0
// sink their marks are cleared then. Takes the global lock; without it on
// entry.
void ScanAndSendDataChange(COPCGroup& group, bool force, DWORD serverRate);

// Completes and discards the group's pending requests: they are taken out
// under the lock and completed after it is released, each through the data
// object (when there is one) and then through the data callback, whichever
// interface queued it. Nothing for a group
// that is no longer listed: its requests are never completed.
void CompleteRequests(COPCGroup& group);

}  // namespace orv
