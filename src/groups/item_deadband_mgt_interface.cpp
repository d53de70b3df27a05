/*
 * Sets, reads and clears the percent deadband of single items in a group. The three methods share
 * one shape: clear the out-pointers, test the arguments, then let ManageEachItem resolve the
 * handles and run a small function on each item found, with the global lock held. That function's
 * result becomes the item's entry in the error array.
 */
#include "groups/item_deadband_mgt_interface.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"

namespace {

constexpr orv::IoInterface kFace = orv::IoInterface::kItemDeadbandMgt;

}  // namespace

STDMETHODIMP CIOPCItemDeadbandMgt::SetItemDeadband(DWORD dwCount, OPCHANDLE* phServer,
                                                   FLOAT* pPercentDeadband, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemDeadbandMgt", "SetItemDeadband", [&]() -> HRESULT {
    orv::ClearOutputs(ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer, pPercentDeadband) || ppErrors == nullptr)
      return E_INVALIDARG;
    return orv::ManageEachItem(owner(), kFace, dwCount, phServer, ppErrors,
                               [&](DWORD i, COPCItem& item) ORV_REQUIRES(orv::Library().lock) {
                                 // The index pairs each percent with its handle. For two analog
                                 // items given 5 and 150, the first is set and answers S_OK, the
                                 // second answers E_INVALIDARG, and the call returns S_FALSE.
                                 return orv::SetItemDeadband(item, pPercentDeadband[i]);
                               });
  });
}

STDMETHODIMP CIOPCItemDeadbandMgt::GetItemDeadband(DWORD dwCount, OPCHANDLE* phServer,
                                                   FLOAT** ppPercentDeadband, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemDeadbandMgt", "GetItemDeadband", [&]() -> HRESULT {
    orv::ClearOutputs(ppPercentDeadband, ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || ppPercentDeadband == nullptr ||
        ppErrors == nullptr)
      return E_INVALIDARG;
    // Allocated before any item is visited, so a shortage of memory here ends the call before an
    // error array is handed out.
    orv::TaskArray<FLOAT> percents(dwCount);
    if (!percents.allocated()) return E_OUTOFMEMORY;
    const HRESULT result = orv::ManageEachItem(
        owner(), kFace, dwCount, phServer, ppErrors,
        [&](DWORD i, COPCItem& item)
            ORV_REQUIRES(orv::Library().lock) { return orv::GetItemDeadband(item, &percents[i]); });
    // S_FALSE counts as success here, so the array is also handed over when some items failed; the
    // error array tells which entries hold a deadband. After a failure of the whole call the
    // caller's pointer stays null.
    if (SUCCEEDED(result)) *ppPercentDeadband = percents.release();
    return result;
  });
}

STDMETHODIMP CIOPCItemDeadbandMgt::ClearItemDeadband(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemDeadbandMgt", "ClearItemDeadband", [&]() -> HRESULT {
    orv::ClearOutputs(ppErrors);
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || ppErrors == nullptr)
      return E_INVALIDARG;
    return orv::ManageEachItem(owner(), kFace, dwCount, phServer, ppErrors,
                               [&](DWORD, COPCItem& item) ORV_REQUIRES(orv::Library().lock) {
                                 return orv::ClearItemDeadband(item);
                               });
  });
}
