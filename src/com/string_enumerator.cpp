/*
 * Hands out a list of strings in batches: under the list's mutex, BeginNext picks the range and
 * advances the cursor, the loop copies it for the client, and EndNext reports the count.
 */
#include "com/string_enumerator.h"

#include "core/task_memory.h"
#include "core/trace.h"

const orv::InterfaceEntry<CIOPCStringEnum> CIOPCStringEnum::kInterfaces[2] = {
    {&IID_IUnknown, orv::SelfAs<CIOPCStringEnum, IEnumString>},
    {&IID_IEnumString, orv::SelfAs<CIOPCStringEnum, IEnumString>},
};

STDMETHODIMP CIOPCStringEnum::Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) {
  return orv::TracedCall("IEnumString", "Next", [&]() -> HRESULT {
    auto hold = NextLock();
    orv::NextRange range;
    const HRESULT hr =
        BeginNext(celt, celt == 0 || rgelt != nullptr, pceltFetched, orv::NullFetchedCheck::kFirst, &range);
    if (hr != S_OK) return hr;
    for (size_t i = 0; i < range.count; ++i) {
      rgelt[i] = orv::DuplicateWideString(at(range.first + i).c_str(), true);
      if (rgelt[i] == nullptr) {
        while (i > 0) orv::FreeWideString(rgelt[--i], true);
        // BeginNext already moved the cursor but left the count at 0, so only the cursor is
        // undone: 5 goes back to 2 for a range of 3 from 2.
        Rewind(range);
        return E_OUTOFMEMORY;
      }
    }
    return EndNext(celt, range, pceltFetched);
  });
}
