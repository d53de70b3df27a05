/*
 * Sets and reads back a group's keep-alive time. Each method checks its out-pointer first, then
 * takes the global lock and refuses a retired group under it. The scan counts towards the stored
 * time under the same lock.
 */
#include "groups/group_state_mgt2_interface.h"

#include "core/library_state.h"
#include "core/trace.h"
#include "groups/item_io.h"
#include "groups/opc_group.h"
#include "groups/update_rate.h"

namespace {

constexpr orv::IoInterface kFace = orv::IoInterface::kGroupStateMgt2;

}  // namespace

STDMETHODIMP CIOPCGroupStateMgt2::SetKeepAlive(DWORD dwKeepAliveTime, DWORD* pdwRevisedKeepAliveTime) {
  return orv::TracedCall("IOPCGroupStateMgt2", "SetKeepAlive", [&]() -> HRESULT {
    if (pdwRevisedKeepAliveTime == nullptr) return E_INVALIDARG;
    COPCGroup& group = owner();
    orv::LibraryState& library = orv::Library();
    const orv::RevisedRate revised = orv::ReviseKeepAlive(dwKeepAliveTime, library.serverRate.load());
    orv::LockGuard guard(orv::Library().lock);
    if (group.retired()) return orv::PublishedCode(kFace, orv::IoOutcome::kNotAccepted);
    group.state().keepAliveTime = revised.rate;
    // A count left from an earlier setting would otherwise be measured against the new time: with
    // 9000 ms counted, a new time of 2000 would be due at the very next scan.
    group.setSinceDataChange(0);
    *pdwRevisedKeepAliveTime = revised.rate;
    // A revised time is stored and in force all the same; only the success code differs.
    return revised.unsupported ? orv::PublishedCode(kFace, orv::IoOutcome::kRateRevised) : S_OK;
  });
}

STDMETHODIMP CIOPCGroupStateMgt2::GetKeepAlive(DWORD* pdwKeepAliveTime) {
  return orv::TracedCall("IOPCGroupStateMgt2", "GetKeepAlive", [&]() -> HRESULT {
    if (pdwKeepAliveTime == nullptr) return E_INVALIDARG;
    COPCGroup& group = owner();
    orv::LockGuard guard(orv::Library().lock);
    if (group.retired()) return orv::PublishedCode(kFace, orv::IoOutcome::kNotAccepted);
    *pdwKeepAliveTime = group.state().keepAliveTime;
    return S_OK;
  });
}
