#include "core/tag_updates.h"

#include <cstring>

#include "core/level_alarms.h"

namespace orv {

namespace {

// Makes room for one more entry, growing by at least 100 entries and
// geometrically beyond, so that long batches stay linear.
template <typename T>
void ReserveOneMore(std::vector<T>& list) {
  if (list.size() < list.capacity()) return;
  list.reserve(list.capacity() < 100 ? list.capacity() + 100 : list.capacity() * 2);
}

// A tag without an enabled limit cannot raise an alarm: most tags have none,
// and for them this is one test of a field the update has just touched.
COPCEventNotification* EvaluateAlarms(LibraryState& state, CProcessTag& tag) {
  if (!tag.hasEnabledLimit()) return nullptr;
  LevelAlarms* alarms = state.levelAlarms.load(std::memory_order_acquire);
  return alarms != nullptr ? alarms->Evaluate(tag) : nullptr;
}

// Records exist only when the alarms are installed.
void Publish(LibraryState& state, COPCEventNotification* record) ORV_REQUIRES(state.lock) {
  state.levelAlarms.load(std::memory_order_acquire)->Publish(record);
}

}  // namespace

// Reads only atomics of the handle table, so it needs no lock.
void PrefetchTag(const LibraryState& state, DWORD handle) ORV_NO_THREAD_SAFETY_ANALYSIS {
  state.addressSpace.prefetch(handle);
}

bool StoreTagValue(LibraryState& state, CProcessTag& tag, const VARIANT& value, WORD quality,
                   const FILETIME& timestamp, ScopedVariant& replaced) {
  state.lock.assertHeld();
  if (!ReplaceValue(tag.value, value, replaced)) return false;
  tag.quality = quality;
  tag.timestamp = timestamp;
  return true;
}

void PropagateTag(LibraryState& state, const CProcessTag& tag) {
  state.lock.assertHeld();
  tag.observers.notifyUpdated(tag);
}

namespace {

enum class BesideTheLock { kStored, kNoTag, kNeedsTheLock };

// Stores a scalar over a scalar in a tag that no item follows and no limit
// alarm watches: the one update that needs nothing the global lock guards
// but the record itself. It runs in a shared section of the lock, beside the
// same updates on other threads and never beside a holder of the lock, so a
// reader under the lock sees the value, quality and timestamp of one update,
// and an item that starts following the tag (under the lock) copies its
// state as the last such update left it; the record's claim orders two
// threads that update one tag. Anything else is left for the lock.
BesideTheLock StoreInSharedSection(LibraryState& state, DWORD handle, const VARIANT& value, WORD quality,
                                   const FILETIME& stamp) ORV_REQUIRES_SHARED(state.lock) {
  CProcessTag* tag = state.addressSpace.claim(handle);
  if (tag == nullptr) return BesideTheLock::kNoTag;
  const bool alone = tag->observers.empty() && !tag->hasEnabledLimit() && OwnsNothing(tag->value.vt);
  if (alone) {
    std::memcpy(&tag->value, &value, sizeof(VARIANT));
    tag->quality = quality;
    tag->timestamp = stamp;
  }
  AddressSpace::unclaim(*tag);
  return alone ? BesideTheLock::kStored : BesideTheLock::kNeedsTheLock;
}

// Host threads that update different tags this way share no cache line
// that any of them writes: updates from many threads scale with their number.
BesideTheLock UpdateBesideTheLock(LibraryState& state, DWORD handle, const VARIANT& value, WORD quality,
                                  const FILETIME& stamp) {
  if (!OwnsNothing(value.vt)) return BesideTheLock::kNeedsTheLock;
  RecursiveLock::SharedStripe* section = state.lock.tryEnterShared();
  if (section == nullptr) return BesideTheLock::kNeedsTheLock;
  const BesideTheLock outcome = StoreInSharedSection(state, handle, value, quality, stamp);
  state.lock.leaveShared(section);
  return outcome;
}

}  // namespace

bool UpdateTagByHandle(LibraryState& state, DWORD handle, const VARIANT& value, WORD quality,
                       const FILETIME* timestamp) {
  // The clock is read before the lock is taken: the lock is held only for
  // the store and the propagation, never for a system call.
  PrefetchTag(state, handle);
  const FILETIME stamp = timestamp != nullptr ? *timestamp : CurrentFileTime();
  switch (UpdateBesideTheLock(state, handle, value, quality, stamp)) {
    case BesideTheLock::kStored:
      return true;
    case BesideTheLock::kNoTag:
      return false;
    case BesideTheLock::kNeedsTheLock:
      break;
  }
  ScopedVariant replaced;  // released last, after the lock
  LockGuard guard(state.lock);
  CProcessTag* tag = state.addressSpace.resolve(handle);
  if (tag == nullptr || !StoreTagValue(state, *tag, value, quality, stamp, replaced)) return false;
  PropagateTag(state, *tag);
  // Every item cache holds the new value before the alarm is queued; it is
  // queued before the lock goes, so a later update's alarm queues after it.
  if (COPCEventNotification* record = EvaluateAlarms(state, *tag)) Publish(state, record);
  return true;
}

bool UpdateTagByItemId(LibraryState& state, WStringView itemId, const VARIANT& value, WORD quality) {
  const FILETIME stamp = CurrentFileTime();  // read before the lock, as above
  ScopedVariant replaced;                    // released after the lock
  LockGuard guard(state.lock);
  CProcessTag* node = state.addressSpace.lookup(itemId);
  if (node == nullptr || !StoreTagValue(state, *node, value, quality, stamp, replaced)) return false;
  PropagateTag(state, *node);
  return true;
}

namespace {

// Opens the batch on the calling thread, which holds the lock.
void OpenBatch(LibraryState& state) ORV_REQUIRES(state.lock) {
  state.lock.assertHeld();
  // No other thread can have a batch open: it would hold the lock. The lists
  // are emptied only now, under the lock, so a late StartBatch can never
  // empty the lists of a batch that is still running.
  UpdateBatch& batch = state.batch;
  batch.open = true;
  batch.owner = std::this_thread::get_id();
  batch.tags.clear();
  batch.removalsAtStart = state.addressSpace.removals();
}

}  // namespace

// The batch's holding of the lock, taken here, is the one EndBatch lets go
// of: from here to there the analysis sees the lock held by the caller.
bool StartBatch(LibraryState& state) ORV_TRY_ACQUIRE(true, state.lock) {
  state.lock.lock();
  if (state.batch.openOnThisThread()) {
    state.lock.unlock();  // the open batch still holds it once
    return false;
  }
  OpenBatch(state);
  return true;
}

bool UpdateInBatch(LibraryState& state, DWORD handle, const VARIANT& value, WORD quality) {
  // The record's cache miss overlaps with the checks and the clock read.
  PrefetchTag(state, handle);
  const std::thread::id self = std::this_thread::get_id();  // asked once: a call into the run time
  if (!state.lock.heldBy(self)) {
    // No batch can be open on this thread, since the batch holds the lock;
    // wait for another thread's batch to end, as every caller of the lock does.
    LockGuard wait(state.lock);
    return false;
  }
  // The batch's own thread: the lock it holds all along covers this update,
  // so it is not taken again.
  state.lock.assertHeld();
  UpdateBatch& batch = state.batch;
  if (!batch.openOn(self)) return false;
  const FILETIME stamp = CurrentFileTime();
  CProcessTag* tag = state.addressSpace.resolve(handle);
  if (tag == nullptr) return false;
  // Room in the lists first, so that nothing can fail after the store. The
  // old value needs a place only when it owns something, the event list
  // only when the tag has an enabled limit.
  ReserveOneMore(batch.tags);
  const bool keepsOldValue = !OwnsNothing(tag->value.vt);
  if (keepsOldValue) ReserveOneMore(batch.replacedValues);
  if (tag->hasEnabledLimit()) ReserveOneMore(batch.pendingEvents);
  // The old value is kept until EndBatch has released the lock the batch
  // holds all along, and has finished offering the records to the clients.
  ScopedVariant replaced;
  if (!StoreTagValue(state, *tag, value, quality, stamp, replaced)) return false;
  if (keepsOldValue) {
    batch.replacedValues.emplace_back();
    replaced.swap(batch.replacedValues.back());
  }
  batch.tags.emplace_back(tag, handle, !tag->observers.empty());
  if (COPCEventNotification* record = EvaluateAlarms(state, *tag)) batch.pendingEvents.push_back(record);
  return true;
}

namespace {

// Offers every tag of the batch with its final state, once per update.
// When nothing was removed during the batch every listed record is alive
// and is offered directly; otherwise the handles are resolved again, so
// that a removed tag is skipped instead of reached after it was freed.
void PropagateBatch(LibraryState& state) ORV_REQUIRES(state.lock) {
  state.lock.assertHeld();
  if (state.addressSpace.removals() == state.batch.removalsAtStart) {
    // Only the records of followed tags are touched again, fetched a few
    // entries ahead so that their cache misses overlap.
    constexpr size_t kAhead = 8;
    const UpdateBatch::Entry* entries = state.batch.tags.data();
    const size_t count = state.batch.tags.size();
    for (size_t i = 0; i < count; ++i) {
      if (i + kAhead < count && entries[i + kAhead].followed != 0)
        __builtin_prefetch(entries[i + kAhead].tag);
      if (entries[i].followed != 0) PropagateTag(state, *entries[i].tag);
    }
  } else {
    for (const UpdateBatch::Entry& entry : state.batch.tags) {
      if (entry.followed == 0) continue;
      if (CProcessTag* tag = state.addressSpace.resolve(entry.handle)) PropagateTag(state, *tag);
    }
  }
}

// Propagates and closes the open batch of the calling thread; the values its
// updates replaced go to `replaced`, to be released after the lock.
void CloseBatch(LibraryState& state, std::vector<VARIANT>& replaced) ORV_REQUIRES(state.lock) {
  state.lock.assertHeld();
  PropagateBatch(state);
  // Queued in update order, after every item cache holds the batch, and
  // before the lock goes, so that no later update's alarm overtakes them.
  UpdateBatch& batch = state.batch;
  for (COPCEventNotification* record : batch.pendingEvents) Publish(state, record);
  batch.pendingEvents.clear();
  replaced.swap(batch.replacedValues);
  batch.tags.clear();
  batch.open = false;
  batch.owner = std::thread::id();
}

}  // namespace

bool EndBatch(LibraryState& state) {
  std::vector<VARIANT> replaced;
  {
    LockGuard guard(state.lock);
    if (!state.batch.openOnThisThread()) return false;
    CloseBatch(state, replaced);
  }
  // The batch's own holding, taken by StartBatch, is still the calling
  // thread's: checked, and let go of.
  state.lock.assertHeld();
  state.lock.unlock();

  for (VARIANT& old : replaced) VariantClear(&old);
  return true;
}

}  // namespace orv
