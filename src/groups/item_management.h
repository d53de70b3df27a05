// Item validation, addition and removal: resolving a client's item
// definition to a tag (with one call of the host's unknown-item callback
// when it names none), checking the requested type, and removing an item
// with the host's item-removal callback for the last item of a tag. Both
// callbacks are called with the global lock released.
#pragma once

#include "groups/opc_group.h"

namespace orv {

// What a client learns of a validated or added item.
struct ItemResult {
  DWORD serverHandle = 0;  // 0 for a validation
  VARTYPE canonicalType = VT_EMPTY;
  DWORD accessRights = 0;
};

// Whether an item whose value is `value` may be read as `requested`: S_OK
// for VT_EMPTY (the item's canonical type) and for a type the value converts
// to, OPC_E_BADTYPE for any other. A new item's requested type and a later
// change of it are both checked with this.
HRESULT CheckRequestedType(const VARIANT& value, VARTYPE requested);

// Resolves `definition` (access path and item ID; null reads as empty):
//   - an empty item ID is OPC_E_INVALIDITEMID;
//   - no tag (a branch or a suspended tag counts as none): the unknown-item
//     callback, if the host has one, is called without the lock and the
//     lookup repeated once; still none is OPC_E_UNKNOWNITEMID;
//   - a requested type (other than VT_EMPTY) that the tag's value does not
//     convert to is OPC_E_BADTYPE.
// On S_OK `result` holds the tag's type and access rights. Takes the lock.
HRESULT ValidateItem(const ItemDefinition& definition, ItemResult* result);

// Validates `definition` and, in the same holding of the lock in which its
// tag was found, adds an item for it to `group`; `result` then has its
// server handle. E_FAIL for a retired group; E_OUTOFMEMORY when the item
// cannot be made (nothing is added then). Takes the lock.
HRESULT AddItemTo(COPCGroup& group, const ItemDefinition& definition, ItemResult* result);

// Removes the item with this server handle from `group`: false when the
// group has none. The item leaves its tag's observers and count; when that
// leaves the tag with no client item and the host has an item-removal
// callback, the callback is called, without the lock, with the tag's handle,
// an empty path and its name. An item whose tag has gone counts on no tag.
// The item is destroyed after the lock has been released. Takes the lock.
bool RemoveItemFrom(COPCGroup& group, DWORD serverHandle);

}  // namespace orv
