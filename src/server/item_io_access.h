// Reads and writes by item ID, without a client's group (the interface object
// CIOPCItemIO hands its calls on to these). Each call adds an item for every
// ID to a group of its own that no client sees, reads or writes them with the
// groups' one read and one write (groups/item_io.h), and takes the group
// apart again without telling the host that the items went. So an ID is
// resolved as AddItems resolves it (the host's unknown-item callback
// included), a read returns what a read through a group returns, and a
// write reaches the host's write callback as a group's write does.
//
// Every array returned is task memory, zero-filled, and the caller's. On a
// method failure every out-pointer given is left null.
#pragma once

#include "groups/group_owner.h"
#include "orvane/opc.h"

namespace orv {

// Reads each item: its value in its canonical type, quality and timestamp
// (the tag's own, as its last update left them), in input order. The value
// is the tag's current one, so it satisfies every max age. An empty ID is
// OPC_E_INVALIDITEMID in its entry, one that names no item
// OPC_E_UNKNOWNITEMID; S_FALSE when an entry failed. E_INVALIDARG for a
// count of 0 or above kMaxCountPerCall, a missing array or a null
// out-pointer; E_OUTOFMEMORY.
HRESULT ReadItemsById(GroupOwner& owner, DWORD count, const WCHAR* const* itemIds, const DWORD* maxAges,
                      VARIANT** values, WORD** qualities, FILETIME** timestamps, HRESULT** errors);

// Writes each item's value, in input order, as IOPCSyncIO::Write does; an
// entry that asks for its quality or timestamp to be written too is
// OPC_E_NOTSUPPORTED, and nothing of it is written. Item errors and method
// results as ReadItemsById.
HRESULT WriteItemsById(GroupOwner& owner, DWORD count, const WCHAR* const* itemIds, const OPCITEMVQT* written,
                       HRESULT** errors);

}  // namespace orv
