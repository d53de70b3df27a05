/*
 * Carries a client's write across the release of the global lock, with one Entry per index joining
 * the two halves. Store runs under the lock and either puts the value into the item or, when the
 * host decides, only checks and converts it. Dispatch runs afterwards without the lock, skips
 * entries that did not pass, asks the host where it decides and sends the remaining values to the
 * tags.
 */
#include "groups/write_batch.h"

#include "core/library_state.h"
#include "core/write_dispatch.h"
#include "groups/opc_group.h"

namespace orv {

// The choice is fixed here so that Store and Dispatch take the same path even if the callback
// registration changes between them.
WriteBatch::WriteBatch(DWORD count)
    : hostDecides_(Library().callbacks.writeResult.load() != nullptr),
      entries_(count),
      prepared_(new ScopedVariant[count]),
      replaced_(new ScopedVariant[count]) {}

HRESULT WriteBatch::Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert) {
  return Store(index, item, written, convert, WrittenStamp{});
}

HRESULT WriteBatch::Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert,
                          const WrittenStamp& stamp) {
  AssertGlobalLockHeld();
  Entry& entry = entries_[index];
  // Handles are kept rather than the item's address, because the item may be removed once the lock
  // is dropped.
  entry.tagHandle = item.tagHandle();
  entry.serverHandle = item.serverHandle();
  HRESULT hr = S_OK;
  if (!hostDecides_) {
    hr = item.StoreWrittenValue(written, convert, prepared_[index], replaced_[index]);
  } else {
    hr = item.PrepareWrittenValue(written, convert, prepared_[index]);
    // The host is never shown a value the library could not keep.
    if (hr == S_OK &&
        !IsStorableValue(prepared_[index].get().vt != VT_EMPTY ? prepared_[index].get() : written))
      hr = DISP_E_BADVARTYPE;
  }
  entry.passed = hr == S_OK;
  // An empty prepared value means no converted copy was made, and Dispatch then uses the client's
  // own value.
  entry.converted = prepared_[index].get().vt != VT_EMPTY;
  if (!entry.passed) return hr;
  entry.hasQuality = stamp.quality != nullptr;
  entry.hasTimestamp = stamp.timestamp != nullptr;
  if (entry.hasQuality) entry.quality = *stamp.quality;
  if (entry.hasTimestamp) entry.timestamp = *stamp.timestamp;
  // A value the host decides on reaches the item with its stamp only once
  // accepted (StoreIntoItem).
  if (!hostDecides_) item.StoreWrittenStamp(stamp.quality, stamp.timestamp);
  return hr;
}

// The pointers lead into the entry, so the stamp is valid only as long as the batch.
WrittenStamp WriteBatch::stampOf(const Entry& entry) const {
  WrittenStamp stamp;
  if (entry.hasQuality) stamp.quality = &entry.quality;
  if (entry.hasTimestamp) stamp.timestamp = &entry.timestamp;
  return stamp;
}

void WriteBatch::Dispatch(COPCGroup& group, const VARIANT* written, HRESULT* results) {
  LibraryState& state = Library();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.passed) continue;
    const VARIANT& value = entry.converted ? prepared_[i].get() : written[i];
    if (hostDecides_) {
      const HRESULT answer = AskHostToAcceptWrite(state, entry.tagHandle, value);
      results[i] = answer;
      // Only failure codes refuse the write: an answer of S_FALSE stays as the item's result, yet
      // the value is stored and dispatched.
      if (FAILED(answer)) continue;
      if (!StoreIntoItem(group, i, value)) {
        // The host's acceptance is overwritten, and the tag does not get the value either, so item
        // and tag stay in step.
        results[i] = E_OUTOFMEMORY;
        continue;
      }
    }
    DispatchWrite(state, entry.tagHandle, value, stampOf(entry));
  }
}

bool WriteBatch::StoreIntoItem(COPCGroup& group, size_t index, const VARIANT& value) {
  const Entry& entry = entries_[index];
  // Taken per entry, so it is not held while the host answers for the next one.
  LockGuard guard(Library().lock);
  COPCItem* item = group.items().find(entry.serverHandle);
  // An item removed while the host answered keeps nothing; the tag still
  // takes the value.
  if (item == nullptr || item->tagHandle() != entry.tagHandle) return true;
  // The old value moves into the batch and is released with it, after this lock is gone.
  if (!item->StorePreparedValue(value, replaced_[index])) return false;
  const WrittenStamp stamp = stampOf(entry);
  item->StoreWrittenStamp(stamp.quality, stamp.timestamp);
  return true;
}

}  // namespace orv
