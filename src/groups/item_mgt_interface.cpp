/*
 * Adds, validates, removes and changes the items of a group for a client, and enumerates them. The
 * array methods share one course: clear the out-pointers, check the arguments, make the result
 * arrays, work through the entries, then release the arrays to the client with S_OK or S_FALSE.
 * Adding, validating and removing take the global lock anew for each entry, since they may call
 * the host, which must happen without it. The three setters do all their entries under one holding
 * through ApplyToEach, and CreateEnumerator copies the item list under one holding.
 */
#include "groups/item_mgt_interface.h"

#include "com/com_ptr.h"
#include "core/boundary.h"
#include "core/library_state.h"
#include "core/task_memory.h"
#include "core/trace.h"
#include "groups/item_enumerator.h"
#include "groups/item_management.h"
#include "groups/opc_group.h"
#include "groups/task_array.h"

namespace {

using orv::TaskArray;

// An entry with any code but S_OK, even another success code, makes the whole call S_FALSE, which
// sends the client to the error array.
HRESULT Overall(TaskArray<HRESULT>& errors, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    if (errors[i] != S_OK) return S_FALSE;
  }
  return S_OK;
}

// The lock is released on return, so the answer can be out of date at once. It spares useless work
// but does not keep the group from being retired during the call.
bool IsRetired(const COPCGroup& group) {
  orv::LockGuard guard(orv::Library().lock);
  return group.retired();
}

// The definition's blob fields are not carried over, so a blob sent by the client has no effect.
orv::ItemDefinition DefinitionOf(const OPCITEMDEF& def) {
  orv::ItemDefinition definition;
  definition.accessPath = def.szAccessPath;
  definition.itemId = def.szItemID;
  definition.active = def.bActive;
  definition.clientHandle = def.hClient;
  definition.requestedType = def.vtRequestedDataType;
  return definition;
}

// AddItems and ValidateItems: `resolve` fills one result entry and gives its error.
template <typename Resolve>
HRESULT ResolveEach(const COPCGroup& group, DWORD dwCount, const OPCITEMDEF* pItemArray,
                    OPCITEMRESULT** ppResults, HRESULT** ppErrors, Resolve&& resolve) {
  // Cleared before any check, so every failing return leaves the client with null pointers and
  // nothing to free.
  if (ppResults != nullptr) *ppResults = nullptr;
  if (ppErrors != nullptr) *ppErrors = nullptr;
  if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, pItemArray) || ppResults == nullptr ||
      ppErrors == nullptr)
    return E_INVALIDARG;
  if (IsRetired(group)) return E_FAIL;
  TaskArray<OPCITEMRESULT> results(dwCount);
  TaskArray<HRESULT> errors(dwCount);
  if (!results.allocated() || !errors.allocated()) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < dwCount; ++i) {
    orv::ItemResult result;
    const orv::ItemDefinition definition = DefinitionOf(pItemArray[i]);
    // The boundary keeps an exception within its entry. Without it, running out of memory at the
    // third item would lose the server handles of two items already added.
    errors[i] = orv::ComBoundary([&] { return resolve(definition, &result); });
    if (errors[i] != S_OK) continue;  // the entry stays all zero
    results[i].hServer = result.serverHandle;
    results[i].vtCanonicalDataType = result.canonicalType;
    results[i].dwAccessRights = result.accessRights;
  }
  // Must be worked out before release() gives the array away. With errors {S_OK,
  // OPC_E_INVALIDITEMID, S_OK} the call is S_FALSE, and the first and third results are filled in.
  const HRESULT overall = Overall(errors, dwCount);
  *ppResults = results.release();
  *ppErrors = errors.release();
  return overall;
}

// The three setters: apply(item, i) for every item found, under one holding
// of the lock; its result is the item's error.
template <typename Apply>
HRESULT ApplyToEach(const COPCGroup& group, DWORD dwCount, const OPCHANDLE* phServer, bool valuesGiven,
                    HRESULT** ppErrors, Apply&& apply) {
  if (ppErrors != nullptr) *ppErrors = nullptr;
  if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || !valuesGiven || ppErrors == nullptr)
    return E_INVALIDARG;
  TaskArray<HRESULT> errors(dwCount);
  if (!errors.allocated()) return E_OUTOFMEMORY;
  {
    // Held across the whole loop, so an item found cannot be removed before `apply` is done with
    // it. `apply` must therefore not call the host.
    orv::LockGuard guard(orv::Library().lock);
    if (group.retired()) return E_FAIL;
    for (DWORD i = 0; i < dwCount; ++i) {
      COPCItem* item = group.items().find(phServer[i]);
      errors[i] = item != nullptr ? apply(*item, i) : OPC_E_INVALIDHANDLE;
    }
  }
  const HRESULT overall = Overall(errors, dwCount);
  *ppErrors = errors.release();
  return overall;
}

}  // namespace

STDMETHODIMP CIOPCItemMgt::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                                    HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemMgt", "AddItems", [&]() -> HRESULT {
    COPCGroup& group = owner();
    return ResolveEach(group, dwCount, pItemArray, ppAddResults, ppErrors,
                       [&](const orv::ItemDefinition& definition, orv::ItemResult* result) {
                         // AddItemTo tests for retirement again under its own lock. If the group
                         // is retired halfway, the remaining entries get E_FAIL and the earlier
                         // ones keep their results.
                         return orv::AddItemTo(group, definition, result);
                       });
  });
}

STDMETHODIMP CIOPCItemMgt::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL /*bBlobUpdate*/,
                                         OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemMgt", "ValidateItems", [&]() -> HRESULT {
    // The group serves only for the retired test. Nothing is added to it, so hServer stays 0 in
    // every result.
    return ResolveEach(owner(), dwCount, pItemArray, ppValidationResults, ppErrors,
                       [](const orv::ItemDefinition& definition, orv::ItemResult* result) {
                         return orv::ValidateItem(definition, result);
                       });
  });
}

STDMETHODIMP CIOPCItemMgt::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemMgt", "RemoveItems", [&]() -> HRESULT {
    if (ppErrors != nullptr) *ppErrors = nullptr;
    if (dwCount == 0 || !orv::CountedArraysGiven(dwCount, phServer) || ppErrors == nullptr)
      return E_INVALIDARG;
    COPCGroup& group = owner();
    if (IsRetired(group)) return E_FAIL;
    // Made before the first removal, so a lack of memory is reported while the group is still
    // unchanged.
    TaskArray<HRESULT> errors(dwCount);
    if (!errors.allocated()) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < dwCount; ++i) {
      // A handle listed twice, such as {5, 5}, is removed by the first entry, and the second gets
      // OPC_E_INVALIDHANDLE.
      errors[i] = orv::RemoveItemFrom(group, phServer[i]) ? S_OK : OPC_E_INVALIDHANDLE;
    }
    const HRESULT overall = Overall(errors, dwCount);
    *ppErrors = errors.release();
    return overall;
  });
}

STDMETHODIMP CIOPCItemMgt::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive,
                                          HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemMgt", "SetActiveState", [&]() -> HRESULT {
    return ApplyToEach(owner(), dwCount, phServer, true, ppErrors, [&](COPCItem& item, DWORD) {
      orv::AssertGlobalLockHeld();  // ApplyToEach calls it with the lock held
      item.setActive(bActive != FALSE);
      return S_OK;
    });
  });
}

STDMETHODIMP CIOPCItemMgt::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                                            HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemMgt", "SetClientHandles", [&]() -> HRESULT {
    return ApplyToEach(owner(), dwCount, phServer, phClient != nullptr, ppErrors,
                       [&](COPCItem& item, DWORD i) {
                         orv::AssertGlobalLockHeld();
                         // When a handle is listed twice, both entries succeed and the later
                         // client handle stays.
                         item.setClientHandle(phClient[i]);
                         return S_OK;
                       });
  });
}

STDMETHODIMP CIOPCItemMgt::SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                                        HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemMgt", "SetDatatypes", [&]() -> HRESULT {
    return ApplyToEach(owner(), dwCount, phServer, pRequestedDatatypes != nullptr, ppErrors,
                       [&](COPCItem& item, DWORD i) {
                         orv::AssertGlobalLockHeld();
                         // The cache holds what every read converts: the
                         // same test as for a new item's requested type.
                         const HRESULT hr = orv::CheckRequestedType(item.value(), pRequestedDatatypes[i]);
                         // A refused entry keeps its former type. The test uses the value cached
                         // now: VT_I4 is accepted while a string item holds "12" but refused while
                         // it holds "abc". VT_EMPTY is always accepted.
                         if (hr == S_OK) item.setRequestedType(pRequestedDatatypes[i]);
                         return hr;
                       });
  });
}

STDMETHODIMP CIOPCItemMgt::CreateEnumerator(REFIID riid, LPUNKNOWN* ppUnk) {
  return orv::TracedCall("IOPCItemMgt", "CreateEnumerator", [&]() -> HRESULT {
    if (ppUnk == nullptr) return E_INVALIDARG;
    *ppUnk = nullptr;
    if (!IsEqualIID(riid, IID_IEnumOPCItemAttributes)) return E_INVALIDARG;
    // Making the enumerator and copying the items both allocate, so a throw has to be turned into
    // a result here.
    return orv::ComBoundary([&]() -> HRESULT {
      // Held by this call from its making; the client's reference comes from
      // QueryInterface.
      orv::ComPtr<CIOPCItemEnum> enumerator(new CIOPCItemEnum);
      {
        COPCGroup& group = owner();
        // The guard's block ends before QueryInterface, so the lock covers just the copying. Items
        // added or removed later do not show in the enumerator.
        orv::LockGuard guard(orv::Library().lock);
        if (group.retired()) return E_FAIL;
        for (const COPCItem* item : group.items().inListOrder())
          enumerator.get()->Append(orv::ItemAttributes(*item));
      }
      return enumerator.get()->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    });
  });
}
