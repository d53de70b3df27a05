#include "groups/group_scan.h"

#include "core/library_state.h"

namespace orv {

namespace {

void ClearSamples(std::vector<ItemSample>& samples) noexcept {
  for (ItemSample& sample : samples) VariantClear(&sample.value);
  samples.clear();
}

}  // namespace

DataChange::~DataChange() {
  ClearSamples(items);
}

DataChange& DataChange::operator=(DataChange&& other) noexcept {
  if (this == &other) return *this;
  ClearSamples(items);
  groupClientHandle = other.groupClientHandle;
  items = std::move(other.items);
  return *this;
}

DataChange CollectMarkedItems(COPCGroup& group, bool clear) {
  AssertGlobalLockHeld();
  DataChange change;
  change.groupClientHandle = group.state().clientHandle;
  // Everything that can fail comes before the marks are touched.
  std::vector<COPCItem*> marked = group.items().markedInListOrder();
  change.items.resize(marked.size());
  for (ItemSample& sample : change.items) VariantInit(&sample.value);
  for (size_t i = 0; i < marked.size(); ++i) {
    ItemSample& sample = change.items[i];
    sample.clientHandle = marked[i]->clientHandle();
    // A value that cannot be read or converted goes with quality 0.
    marked[i]->ReadValue(&sample.value, &sample.quality, &sample.timestamp);
  }
  if (clear) group.items().clearMarks();
  return change;
}

std::optional<DataChange> ScanGroup(COPCGroup& group, bool force, DWORD serverRate) {
  LockGuard guard(Library().lock);
  if (!group.listed() || group.retired() || !group.state().active) return std::nullopt;
  // Counted in 64 bits and held at the largest 32-bit value, so a group
  // whose rate is near 0xFFFFFFFF becomes due instead of wrapping round.
  const uint64_t counted = static_cast<uint64_t>(group.elapsed()) + serverRate;
  group.setElapsed(counted > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<DWORD>(counted));
  if (group.elapsed() < group.state().updateRate && !force) return std::nullopt;
  group.setElapsed(0);
  return CollectMarkedItems(group, true);
}

void SendDataChange(COPCGroup&, DataChange&) {}

void CompleteRequests(COPCGroup& group) {
  RequestList finished;
  {
    LockGuard guard(Library().lock);
    if (!group.listed() || group.requests().empty()) return;
    finished.swap(group.requests());
  }
  // Completing a request calls the client; the request senders come with
  // the asynchronous interfaces. The requests are destroyed here.
}

}  // namespace orv
