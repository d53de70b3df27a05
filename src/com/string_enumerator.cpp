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
    if (celt != 0 && rgelt == nullptr) return E_INVALIDARG;
    orv::NextRange range;
    const HRESULT hr = BeginNext(celt, pceltFetched, orv::NullFetchedCheck::kFirst, &range);
    if (hr != S_OK) return hr;
    for (size_t i = 0; i < range.count; ++i) {
      rgelt[i] = orv::DuplicateWideString(at(range.first + i).c_str(), true);
      if (rgelt[i] == nullptr) {
        while (i > 0) orv::FreeWideString(rgelt[--i], true);
        Rewind(range);
        return E_OUTOFMEMORY;
      }
    }
    if (pceltFetched != nullptr) *pceltFetched = static_cast<ULONG>(range.count);
    // S_FALSE when fewer than celt were left: COM's stub for a client in
    // another process reads S_OK as "all celt returned" and sends celt
    // strings, the ones never written among them.
    return range.count == celt ? S_OK : S_FALSE;
  });
}
