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

}  // namespace orv
