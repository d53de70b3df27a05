/*
 * Reads and changes a group's state, renames the group and clones it. Each method tests its
 * arguments before it takes the global lock, and looks at the group only under that lock, starting
 * with whether it is retired. Names and clones go through the group's owner, which keeps the list
 * in which names must be unique; the other fields are written straight into the group's state,
 * where the scan reads them.
 */
#include "groups/group_state_mgt_interface.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/task_memory.h"
#include "core/trace.h"
#include "groups/opc_group.h"
#include "groups/update_rate.h"

namespace {

// The null test comes first, so a null name is never dereferenced. A name of blanks alone is not
// empty.
bool IsEmpty(LPCWSTR name) {
  return name == nullptr || name[0] == 0;
}

}  // namespace

STDMETHODIMP CIOPCGroupStateMgt::GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                                          FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                                          OPCHANDLE* phServerGroup) {
  return orv::TracedCall("IOPCGroupStateMgt", "GetState", [&]() -> HRESULT {
    // Done before the pointer test, so a refused call still leaves a given name pointer null.
    orv::ClearOutputs(ppName);
    if (pUpdateRate == nullptr || pActive == nullptr || ppName == nullptr || pTimeBias == nullptr ||
        pPercentDeadband == nullptr || pLCID == nullptr || phClientGroup == nullptr ||
        phServerGroup == nullptr) {
      return E_INVALIDARG;
    }
    COPCGroup& group = owner();
    orv::LockGuard guard(orv::Library().lock);
    if (group.retired()) return E_FAIL;
    const orv::GroupState& state = group.state();
    // The name is copied before any output is written, because the copy is the one step here that
    // can run out of memory: a failed call then leaves the numeric outputs untouched.
    LPWSTR name = orv::DuplicateWideString(state.name.c_str(), true);
    if (name == nullptr) return E_OUTOFMEMORY;
    *pUpdateRate = state.updateRate;
    *pActive = state.active;
    *ppName = name;
    *pTimeBias = state.timeBias;
    *pPercentDeadband = state.percentDeadband;
    *pLCID = state.lcid;
    *phClientGroup = state.clientHandle;
    *phServerGroup = group.serverHandle();
    return S_OK;
  });
}

STDMETHODIMP CIOPCGroupStateMgt::SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate,
                                          BOOL* pActive, LONG* pTimeBias, FLOAT* pPercentDeadband,
                                          DWORD* pLCID, OPCHANDLE* phClientGroup) {
  return orv::TracedCall("IOPCGroupStateMgt", "SetState", [&]() -> HRESULT {
    // Checked before anything is stored: a refused call changes nothing.
    if (pPercentDeadband != nullptr && !orv::IsValidPercentDeadband(*pPercentDeadband)) return E_INVALIDARG;
    if (pLCID != nullptr && !orv::IsWellFormedLocale(*pLCID)) return E_INVALIDARG;
    COPCGroup& group = owner();
    orv::LibraryState& library = orv::Library();
    orv::LockGuard guard(orv::Library().lock);
    if (group.retired()) return E_FAIL;
    orv::GroupState& state = group.state();
    HRESULT result = S_OK;
    if (pRequestedUpdateRate != nullptr) {
      const orv::RevisedRate revised =
          orv::ReviseUpdateRate(*pRequestedUpdateRate, library.serverRate.load());
      // The periods already counted stay and are measured against the new rate. With 800 ms
      // counted, a change from 1000 to 500 makes an active group due at the next scan.
      state.updateRate = revised.rate;
      if (revised.unsupported) result = OPC_S_UNSUPPORTEDRATE;
    }
    // While the group is inactive the scan leaves its period count alone, so counting goes on from
    // the old value once it is active again.
    if (pActive != nullptr) state.active = *pActive;
    if (phClientGroup != nullptr) state.clientHandle = *phClientGroup;
    if (pPercentDeadband != nullptr) state.percentDeadband = *pPercentDeadband;
    if (pLCID != nullptr) state.lcid = *pLCID;
    if (pTimeBias != nullptr) state.timeBias = *pTimeBias;
    // Read from the state, not from the request, so a caller that passes no requested rate gets
    // the current one.
    if (pRevisedUpdateRate != nullptr) *pRevisedUpdateRate = state.updateRate;
    return result;
  });
}

STDMETHODIMP CIOPCGroupStateMgt::SetName(LPCWSTR szName) {
  return orv::TracedCall("IOPCGroupStateMgt", "SetName", [&]() -> HRESULT {
    if (IsEmpty(szName)) return E_INVALIDARG;
    return orv::ComBoundary([&]() -> HRESULT {
      COPCGroup& group = owner();
      orv::LockGuard guard(orv::Library().lock);
      if (group.retired()) return E_FAIL;
      orv::WString name(szName);
      if (!group.listed()) {
        // A removed group belongs to no list: no other name is in its way.
        group.state().name = std::move(name);
        return S_OK;
      }
      // Check and rename happen in one holding of the lock, so no other group can take the name in
      // between.
      if (group.owner().IsGroupNameInUse(name)) return OPC_E_DUPLICATENAME;
      group.owner().RenameGroup(group, std::move(name));
      return S_OK;
    });
  });
}

STDMETHODIMP CIOPCGroupStateMgt::CloneGroup(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) {
  return orv::TracedCall("IOPCGroupStateMgt", "CloneGroup", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppUnk)) return E_INVALIDARG;
    if (IsEmpty(szName)) return E_INVALIDARG;
    return orv::ComBoundary([&]() -> HRESULT {
      COPCGroup& group = owner();
      orv::LockGuard guard(orv::Library().lock);
      if (group.retired() || !group.listed()) return E_FAIL;
      if (group.owner().IsGroupNameInUse(szName)) return OPC_E_DUPLICATENAME;
      // The copy carries the update rate, deadband, locale, time bias, client handle and
      // keep-alive time over to the clone; only the name and the active flag are replaced.
      orv::GroupState state = group.state();
      state.name = szName;
      state.active = FALSE;  // a clone starts inactive
      DWORD serverHandle = 0;
      // The source group is passed along for its items to be copied. The clone's server handle is
      // not returned here; a client reads it with GetState on the clone.
      return orv::CreateListedGroup(group.owner(), std::move(state), &group, riid,
                                    reinterpret_cast<void**>(ppUnk), &serverHandle);
    });
  });
}
