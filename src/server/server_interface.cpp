/*
 * Answers a client's calls on its server connection by checking arguments, then working on the
 * connection's group list and the library-wide settings. Each method runs inside a tracing
 * wrapper, and those that return something through a pointer clear it before other work, so an
 * early failure leaves no stale value. Groups are reached through the owning server object, whose
 * list may be touched only under the global lock. A handle given out when a group is added is what
 * later removes it, while lookup by name and enumeration give out references that can outlast the
 * listing.
 */
#include "server/server_interface.h"

#include "com/string_enumerator.h"
#include "core/boundary.h"
#include "core/library_state.h"
#include "core/task_memory.h"
#include "core/trace.h"
#include "groups/opc_group.h"
#include "groups/update_rate.h"
#include "platform/local_zone.h"
#include "server/error_text.h"
#include "server/group_enumerator.h"
#include "server/server_object.h"

namespace {

// The scopes whose enumerations list the server's own groups; the public
// ones list nothing (Orvane has no public groups).
bool ListsPrivateGroups(OPCENUMSCOPE scope) {
  return scope == OPC_ENUM_PRIVATE_CONNECTIONS || scope == OPC_ENUM_ALL_CONNECTIONS ||
         scope == OPC_ENUM_PRIVATE || scope == OPC_ENUM_ALL;
}

}  // namespace

STDMETHODIMP CIOPCServer::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                                   OPCHANDLE hClientGroup, LONG* pTimeBias, FLOAT* pPercentDeadband,
                                   DWORD dwLCID, OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                   REFIID riid, LPUNKNOWN* ppUnk) {
  return orv::TracedCall("IOPCServer", "AddGroup", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppUnk, phServerGroup, pRevisedUpdateRate)) return E_INVALIDARG;
    // The deadband is checked only when given; a null pointer is valid and later reads as 0.0.
    if (pPercentDeadband != nullptr && !orv::IsValidPercentDeadband(*pPercentDeadband)) return E_INVALIDARG;
    if (!orv::IsWellFormedLocale(dwLCID)) return E_INVALIDARG;
    return orv::ComBoundary([&]() -> HRESULT {
      COPCServer& server = owner();
      orv::LibraryState& library = orv::Library();
      orv::GroupState state;
      state.active = bActive;
      state.clientHandle = hClientGroup;
      state.percentDeadband = pPercentDeadband != nullptr ? *pPercentDeadband : 0.0f;
      state.lcid = dwLCID;
      state.timeBias = pTimeBias != nullptr ? *pTimeBias : orv::platform::StandardZoneBiasMinutes();
      const orv::RevisedRate revised =
          orv::ReviseUpdateRate(dwRequestedUpdateRate, library.serverRate.load());
      state.updateRate = revised.rate;

      // The name choice, the duplicate test and the listing share one hold of the lock. Were it
      // released between them, two calls could both find a name free and list two groups under it.
      orv::LockGuard guard(orv::Library().lock);
      state.name = (szName == nullptr || szName[0] == 0) ? server.DefaultGroupName() : orv::WString(szName);
      if (server.IsGroupNameInUse(state.name)) return OPC_E_DUPLICATENAME;
      DWORD serverHandle = 0;
      // The state is moved away here, so the code below takes the rate from `revised` and not from
      // `state`.
      const HRESULT hr = orv::CreateListedGroup(server, std::move(state), nullptr, riid,
                                                reinterpret_cast<void**>(ppUnk), &serverHandle);
      if (FAILED(hr)) return hr;
      *phServerGroup = serverHandle;
      *pRevisedUpdateRate = revised.rate;
      // Both results are successes and the group exists either way; the client learns the rate in
      // force from the revised value.
      return revised.unsupported ? OPC_S_UNSUPPORTEDRATE : S_OK;
    });
  });
}

STDMETHODIMP CIOPCServer::GetErrorString(HRESULT dwError, LCID /*dwLocale*/, LPWSTR* ppString) {
  return orv::TracedCall("IOPCServer", "GetErrorString", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppString)) return E_INVALIDARG;
    return orv::ComBoundary([&]() -> HRESULT {
      *ppString = orv::DuplicateWideString(orv::ErrorText(dwError, orv::ErrorTable::kServer).c_str(), true);
      return *ppString != nullptr ? S_OK : E_OUTOFMEMORY;
    });
  });
}

STDMETHODIMP CIOPCServer::GetGroupByName(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) {
  return orv::TracedCall("IOPCServer", "GetGroupByName", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppUnk)) return E_INVALIDARG;
    // A view must not be built from a null pointer, so null becomes an empty view first.
    const orv::WStringView name = szName != nullptr ? orv::WStringView(szName) : orv::WStringView();
    return orv::ComBoundary([&]() -> HRESULT {
      COPCServer& server = owner();
      // Held until QueryInterface has taken the client's reference; otherwise a concurrent
      // RemoveGroup could free the group between finding it and using it.
      orv::LockGuard guard(orv::Library().lock);
      COPCGroup* group = server.GroupNamed(name);
      if (group == nullptr) return E_INVALIDARG;
      return group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    });
  });
}

STDMETHODIMP CIOPCServer::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
  return orv::TracedCall("IOPCServer", "GetStatus", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppServerStatus)) return E_INVALIDARG;
    // Filled through a local pointer and handed to the client only when complete, so a failure on
    // the way leaves the output null.
    auto* status = static_cast<OPCSERVERSTATUS*>(orv::AllocTaskMemory(sizeof(OPCSERVERSTATUS)));
    if (status == nullptr) return E_OUTOFMEMORY;
    orv::LibraryState& library = orv::Library();
    COPCServer& server = owner();
    {
      // This connection's own groups: every group a client makes is private
      // to its server object, and a removed group no longer counts, even
      // while a reference keeps it working.
      orv::LockGuard guard(orv::Library().lock);
      status->dwGroupCount = static_cast<DWORD>(server.GroupCount());
    }
    {
      orv::LockGuard guard(library.lock);
      status->ftStartTime = library.startTime;
      status->szVendorInfo = orv::DuplicateWideString(library.vendorInfo.c_str(), true);
      status->wMajorVersion = library.serverVersion.major;
      status->wMinorVersion = library.serverVersion.minor;
      status->wBuildNumber = library.serverVersion.build;
    }
    // Checked once the lock is released. The structure is the only allocation to undo here, as the
    // text was never made.
    if (status->szVendorInfo == nullptr) {
      orv::FreeTaskMemory(status);
      return E_OUTOFMEMORY;
    }
    CoFileTimeNow(&status->ftCurrentTime);
    status->ftLastUpdateTime = server.createTime();
    status->dwServerState = static_cast<OPCSERVERSTATE>(library.serverState.load());
    // The band width stays 0; wReserved says 42.
    status->wReserved = 42;
    *ppServerStatus = status;
    return S_OK;
  });
}

STDMETHODIMP CIOPCServer::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) {
  return orv::TracedCall("IOPCServer", "RemoveGroup", [&]() -> HRESULT {
    COPCServer& server = owner();
    // Locals are destroyed in reverse order, so these two must stay declared before the guard: the
    // lock goes first, then the group's hold, then the retired contents.
    orv::RetiredContents leftovers;            // destroyed after the lock is released
    orv::ScopedHold<COPCGroup> freedPastLock;  // a group left unheld is freed after the lock
    orv::LockGuard guard(orv::Library().lock);
    // An unknown handle gives the list's size as index, for which GroupAt returns null: with 3
    // groups listed, index 3 ends in E_FAIL.
    const size_t index = server.GroupIndexOf(hServerGroup);
    COPCGroup* group = server.GroupAt(index);
    if (group == nullptr) return E_FAIL;
    // The group pointer is fetched before this, because detaching erases the entry and the index
    // then names the next group or none.
    server.DetachGroupAt(index);
    const bool referenced = group->refCount() != 0;
    HRESULT result = S_OK;
    // A referenced group without force stays usable; a forced one is retired even if referenced,
    // and an unreferenced one is retired whatever bForce says.
    if (referenced && !bForce) {
      result = OPC_S_INUSE;  // it keeps working until its last Release frees it
    } else {
      leftovers = group->Retire();
    }
    // Taken before OnUnlisted gives up the list's hold, so that the group cannot be freed while
    // the lock is held.
    freedPastLock.Take(*group);
    group->OnUnlisted();  // freed at the end of the call unless a reference or a pass still holds it
    return result;
  });
}

STDMETHODIMP CIOPCServer::CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) {
  return orv::TracedCall("IOPCServer", "CreateGroupEnumerator", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppUnk)) return E_INVALIDARG;
    // The scope is tested before the interface, so a bad scope gives E_INVALIDARG even with an
    // unsupported riid.
    if (!orv::IsInRange(dwScope, OPC_ENUM_PRIVATE_CONNECTIONS, OPC_ENUM_ALL)) return E_INVALIDARG;
    const bool listsGroups = ListsPrivateGroups(dwScope);
    COPCServer& server = owner();
    // Each enumerator is held by this call from its making; the client's
    // reference comes from QueryInterface.
    if (IsEqualIID(riid, IID_IEnumUnknown)) {
      return orv::ComBoundary([&] {
        orv::ComPtr<COPCGroupEnum> enumerator(new COPCGroupEnum(server));
        {
          orv::LockGuard guard(orv::Library().lock);
          // For a public scope the condition is false at once, and the client gets a valid but
          // empty enumerator.
          for (size_t i = 0; listsGroups && i < server.GroupCount(); ++i) {
            enumerator->Append(orv::ComPtr<IUnknown>(server.GroupAt(i)));
          }
        }
        return enumerator->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
      });
    }
    if (IsEqualIID(riid, IID_IEnumString)) {
      return orv::ComBoundary([&] {
        orv::ComPtr<CIOPCStringEnum> enumerator(new CIOPCStringEnum);
        {
          orv::LockGuard guard(orv::Library().lock);
          // Only names are passed on here, so unlike the enumerator of groups this one keeps no
          // group referenced.
          for (size_t i = 0; listsGroups && i < server.GroupCount(); ++i) {
            enumerator->Append(server.GroupAt(i)->state().name);
          }
        }
        return enumerator->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
      });
    }
    return E_NOINTERFACE;
  });
}
