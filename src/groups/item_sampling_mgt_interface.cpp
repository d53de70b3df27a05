/*
 * Answers a client's per-item sampling and buffering calls on a group. The methods share one path:
 * clear the outputs, check the arguments, allocate a value array where one is returned, then let
 * ManageEachItem run a small function for the handles, which either calls the per-item rules or
 * answers on the spot. A value array passes to the client only when the call as a whole succeeds.
 * The interface object keeps no settings of its own; the group and its items are reached through
 * owner().
 */
#include "groups/item_sampling_mgt_interface.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"

namespace {

constexpr orv::IoInterface kFace = orv::IoInterface::kItemSamplingMgt;

}  // namespace

STDMETHODIMP CIOPCItemSamplingMgt::SetItemSamplingRate(DWORD dwCount, OPCHANDLE* phServer,
                                                       DWORD* pdwRequestedSamplingRate,
                                                       DWORD** ppdwRevisedSamplingRate, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemSamplingMgt", "SetItemSamplingRate", [&]() -> HRESULT {
    // Comes before the argument check, so that a refused call still leaves null in the
    // out-pointers that were given.
    orv::ClearOutputs(ppdwRevisedSamplingRate, ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pdwRequestedSamplingRate) ||
        ppdwRevisedSamplingRate == nullptr || ppErrors == nullptr)
      return E_INVALIDARG;
    // Allocated before an item is visited: if there is no memory for the array, the call ends with
    // no item's rate changed.
    orv::TaskArray<DWORD> revised(dwCount);
    if (!revised.allocated()) return E_OUTOFMEMORY;
    const HRESULT result =
        orv::ManageEachItem(owner(), kFace, dwCount, phServer, ppErrors,
                            [&](DWORD i, COPCItem& item) ORV_REQUIRES(orv::Library().lock) {
                              // The index ties the input and output arrays together: a request of
                              // 500 at index 2 leaves 0 in revised[2] and OPC_S_UNSUPPORTEDRATE in
                              // the same entry of the errors.
                              return orv::SetItemSamplingRate(item, pdwRequestedSamplingRate[i], &revised[i]);
                            });
    // S_FALSE passes SUCCEEDED too, so a call with some bad handles still hands over its array,
    // where their entries keep the zero fill. After a failure of the whole call the array stays
    // with `revised` and is freed on return.
    if (SUCCEEDED(result)) *ppdwRevisedSamplingRate = revised.release();
    return result;
  });
}

STDMETHODIMP CIOPCItemSamplingMgt::GetItemSamplingRate(DWORD dwCount, OPCHANDLE* phServer,
                                                       DWORD** ppdwSamplingRate, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemSamplingMgt", "GetItemSamplingRate", [&]() -> HRESULT {
    orv::ClearOutputs(ppdwSamplingRate, ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || ppdwSamplingRate == nullptr ||
        ppErrors == nullptr)
      return E_INVALIDARG;
    orv::TaskArray<DWORD> rates(dwCount);
    if (!rates.allocated()) return E_OUTOFMEMORY;
    // An item without a rate fails only its own entry, with OPC_E_RATENOTSET; the other entries
    // are still answered.
    const HRESULT result = orv::ManageEachItem(
        owner(), kFace, dwCount, phServer, ppErrors,
        [&](DWORD i, COPCItem& item)
            ORV_REQUIRES(orv::Library().lock) { return orv::GetItemSamplingRate(item, &rates[i]); });
    if (SUCCEEDED(result)) *ppdwSamplingRate = rates.release();
    return result;
  });
}

STDMETHODIMP CIOPCItemSamplingMgt::ClearItemSamplingRate(DWORD dwCount, OPCHANDLE* phServer,
                                                         HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemSamplingMgt", "ClearItemSamplingRate", [&]() -> HRESULT {
    orv::ClearOutputs(ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || ppErrors == nullptr)
      return E_INVALIDARG;
    return orv::ManageEachItem(owner(), kFace, dwCount, phServer, ppErrors,
                               [&](DWORD, COPCItem& item) ORV_REQUIRES(orv::Library().lock) {
                                 return orv::ClearItemSamplingRate(item);
                               });
  });
}

STDMETHODIMP CIOPCItemSamplingMgt::SetItemBufferEnable(DWORD dwCount, OPCHANDLE* phServer, BOOL* pbEnable,
                                                       HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemSamplingMgt", "SetItemBufferEnable", [&]() -> HRESULT {
    orv::ClearOutputs(ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pbEnable) || ppErrors == nullptr)
      return E_INVALIDARG;
    // The item itself is not used, since the answer depends on the flag alone and nothing is
    // stored on the item. The walk is still needed to report handles that belong to no item.
    return orv::ManageEachItem(owner(), kFace, dwCount, phServer, ppErrors,
                               [&](DWORD i, COPCItem&) { return orv::SetItemBufferEnable(pbEnable[i]); });
  });
}

STDMETHODIMP CIOPCItemSamplingMgt::GetItemBufferEnable(DWORD dwCount, OPCHANDLE* phServer, BOOL** ppbEnable,
                                                       HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemSamplingMgt", "GetItemBufferEnable", [&]() -> HRESULT {
    orv::ClearOutputs(ppbEnable, ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || ppbEnable == nullptr ||
        ppErrors == nullptr)
      return E_INVALIDARG;
    orv::TaskArray<BOOL> enabled(dwCount);  // zero-filled: FALSE, no buffer
    if (!enabled.allocated()) return E_OUTOFMEMORY;
    // The visit writes no value; it only yields a result per handle, and the zero fill is the
    // answer.
    const HRESULT result = orv::ManageEachItem(owner(), kFace, dwCount, phServer, ppErrors,
                                               [](DWORD, COPCItem&) { return S_OK; });
    if (SUCCEEDED(result)) *ppbEnable = enabled.release();
    return result;
  });
}
