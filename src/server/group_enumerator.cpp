/*
 * Hands out the listed groups as IUnknown pointers, one page for each call of Next, under the lock
 * NextLock returns.
 */
#include "server/group_enumerator.h"

#include "core/trace.h"
#include "server/server_object.h"

const orv::InterfaceEntry<COPCGroupEnum> COPCGroupEnum::kInterfaces[2] = {
    {&IID_IUnknown, orv::SelfAs<COPCGroupEnum, IEnumUnknown>},
    {&IID_IEnumUnknown, orv::SelfAs<COPCGroupEnum, IEnumUnknown>},
};

COPCGroupEnum::COPCGroupEnum(COPCServer& server) : server_(static_cast<IUnknown*>(&server)) {}

STDMETHODIMP COPCGroupEnum::Next(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) {
  return orv::TracedCall("IEnumUnknown", "Next", [&]() -> HRESULT {
    auto hold = NextLock();
    orv::NextRange range;
    const HRESULT hr = BeginNext(celt, celt == 0 || rgelt != nullptr, pceltFetched,
                                 orv::NullFetchedCheck::kAfterEmptyList, &range);
    // S_FALSE for an empty list or a cursor at the end also leaves here, before rgelt is touched.
    if (hr != S_OK) return hr;
    for (size_t i = 0; i < range.count; ++i) {
      IUnknown* group = at(range.first + i).get();
      // The list keeps its own reference; this one is the client's to release.
      group->AddRef();
      rgelt[i] = group;
    }
    return EndNext(celt, range, pceltFetched);
  });
}
