#include "groups/write_batch.h"

#include "core/library_state.h"
#include "core/write_dispatch.h"

namespace orv {

WriteBatch::WriteBatch(DWORD count)
    : entries_(count), prepared_(new ScopedVariant[count]), replaced_(new ScopedVariant[count]) {}

HRESULT WriteBatch::Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert) {
  AssertGlobalLockHeld();
  Entry& entry = entries_[index];
  entry.tagHandle = item.tagHandle();
  const HRESULT hr = item.StoreWrittenValue(written, convert, prepared_[index], replaced_[index]);
  entry.stored = hr == S_OK;
  entry.converted = prepared_[index].get().vt != VT_EMPTY;
  return hr;
}

void WriteBatch::Dispatch(const VARIANT* written) {
  LibraryState& state = Library();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.stored) continue;
    DispatchWrite(state, entry.tagHandle, entry.converted ? prepared_[i].get() : written[i]);
  }
}

}  // namespace orv
