#include "groups/write_batch.h"

#include "core/library_state.h"
#include "core/write_dispatch.h"

namespace orv {

WriteBatch::WriteBatch(DWORD count)
    : entries_(count), prepared_(new ScopedVariant[count]), replaced_(new ScopedVariant[count]) {}

HRESULT WriteBatch::Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert) {
  return Store(index, item, written, convert, WrittenStamp{});
}

HRESULT WriteBatch::Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert,
                          const WrittenStamp& stamp) {
  Entry& entry = entries_[index];
  entry.tagHandle = item.tagHandle();
  const HRESULT hr = item.StoreWrittenValue(written, convert, prepared_[index], replaced_[index]);
  entry.stored = hr == S_OK;
  entry.converted = prepared_[index].get().vt != VT_EMPTY;
  if (!entry.stored) return hr;
  item.StoreWrittenStamp(stamp.quality, stamp.timestamp);
  entry.hasQuality = stamp.quality != nullptr;
  entry.hasTimestamp = stamp.timestamp != nullptr;
  if (entry.hasQuality) entry.quality = *stamp.quality;
  if (entry.hasTimestamp) entry.timestamp = *stamp.timestamp;
  return hr;
}

void WriteBatch::Dispatch(const VARIANT* written) {
  LibraryState& state = Library();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.stored) continue;
    WrittenStamp stamp;
    if (entry.hasQuality) stamp.quality = &entry.quality;
    if (entry.hasTimestamp) stamp.timestamp = &entry.timestamp;
    DispatchWrite(state, entry.tagHandle, entry.converted ? prepared_[i].get() : written[i], stamp);
  }
}

}  // namespace orv
