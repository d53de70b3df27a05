#include "groups/write_batch.h"

#include "core/library_state.h"
#include "core/write_dispatch.h"
#include "groups/opc_group.h"

namespace orv {

WriteBatch::WriteBatch(DWORD count)
    : hostDecides_(Library().callbacks.writeResult.load() != nullptr),
      entries_(count),
      prepared_(new ScopedVariant[count]),
      replaced_(new ScopedVariant[count]) {}

HRESULT WriteBatch::Store(DWORD index, COPCItem& item, const VARIANT& written, bool convert) {
  AssertGlobalLockHeld();
  Entry& entry = entries_[index];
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
  entry.converted = prepared_[index].get().vt != VT_EMPTY;
  return hr;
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
      if (FAILED(answer)) continue;
      if (!StoreIntoItem(group, i, value)) {
        results[i] = E_OUTOFMEMORY;
        continue;
      }
    }
    DispatchWrite(state, entry.tagHandle, value);
  }
}

bool WriteBatch::StoreIntoItem(COPCGroup& group, size_t index, const VARIANT& value) {
  const Entry& entry = entries_[index];
  LockGuard guard(Library().lock);
  COPCItem* item = group.items().find(entry.serverHandle);
  // An item removed while the host answered keeps nothing; the tag still
  // takes the value.
  if (item == nullptr || item->tagHandle() != entry.tagHandle) return true;
  return item->StorePreparedValue(value, replaced_[index]);
}

}  // namespace orv
