// The item-property operations clients call (the interface object
// CIOPCItemProperties hands them on): the properties of the tag an item ID
// names, listed, read, and asked for item IDs of their own. Item IDs are
// looked up with an empty access path; a name that leads to a branch rather
// than a tag names no item.
//
// Every array returned is task memory, zero-filled, and the caller's. On
// any failure every out-pointer that was given is left null (counts 0) and
// nothing stays allocated.
#pragma once

#include "core/library_state.h"
#include "orvane/opc.h"

namespace orv {

// The ID, description and data type of every property of the tag: the six
// standard ones, then the host's. E_INVALIDARG for a null item ID or a null
// out-pointer; OPC_E_UNKNOWNITEMID; E_OUTOFMEMORY.
HRESULT QueryAvailableItemProperties(LibraryState& state, const WCHAR* itemId, DWORD* count, DWORD** ids,
                                     WCHAR*** descriptions, VARTYPE** dataTypes);

// The values of the properties `ids[0..count)` of the tag, in input order,
// one consistent snapshot taken under the lock. An ID the tag does not have
// gives an empty value and OPC_E_INVALID_PID in its entry; the method still
// answers S_OK. E_INVALIDARG for a null item ID, a count of 0 or above
// kMaxCountPerCall (core/boundary.h), a null ID array or a null out-pointer; OPC_E_UNKNOWNITEMID;
// E_OUTOFMEMORY.
HRESULT GetItemPropertyValues(LibraryState& state, const WCHAR* itemId, DWORD count, const DWORD* ids,
                              VARIANT** values, HRESULT** errors);

// No property has an item ID of its own: every property the tag has gives a
// null item ID and S_FALSE in its entry, an ID it does not have
// OPC_E_INVALID_PID; the method answers S_FALSE. E_INVALIDARG for a null
// item ID, a count of 0 or above kMaxCountPerCall, a null ID array or a null
// out-pointer;
// OPC_E_UNKNOWNITEMID; E_OUTOFMEMORY.
HRESULT LookupPropertyItemIds(LibraryState& state, const WCHAR* itemId, DWORD count, const DWORD* ids,
                              WCHAR*** newItemIds, HRESULT** errors);

// The properties of `tag` as one OPCITEMPROPERTIES: every property when
// `count` is 0, else ids[0..count) in input order; each entry has its ID,
// type and description, a null item ID (no property has one of its own) and,
// when `withValues`, its value. An ID the tag does not have gives an entry
// with OPC_E_INVALID_PID, and the structure's own result is then S_FALSE.
// The arrays are task memory, the caller's. E_OUTOFMEMORY with `out` empty
// and nothing left allocated. Global lock held.
HRESULT FillItemProperties(const CProcessTag& tag, DWORD count, const DWORD* ids, bool withValues,
                           OPCITEMPROPERTIES& out);

// Frees what FillItemProperties put into `properties` and empties it.
void FreeItemProperties(OPCITEMPROPERTIES& properties);

// FillItemProperties for each of the `itemCount` item IDs, into one task
// array in input order. An ID that names no tag gives OPC_E_UNKNOWNITEMID in
// its entry, a null or empty one OPC_E_INVALIDITEMID (no properties either
// way); the method answers S_FALSE when an entry's result is not S_OK.
// E_INVALIDARG for a count of 0 or above kMaxCountPerCall, a missing array,
// a null out-pointer, or more entries in all (items times IDs) than
// kMaxCountPerCall; E_OUTOFMEMORY with nothing allocated.
HRESULT GetPropertiesOfItems(LibraryState& state, DWORD itemCount, const WCHAR* const* itemIds,
                             bool withValues, DWORD count, const DWORD* ids, OPCITEMPROPERTIES** out);

}  // namespace orv
