// CIOPCItemMgt: IOPCItemMgt for a group. Its IUnknown is the group's.
//
// The six array methods share one shape: a zero count, a count above
// kMaxCountPerCall (core/boundary.h), a null input array or a null
// out-pointer is E_INVALIDARG (the out-pointers that were given are null
// then); the result arrays are task memory, zero-filled, one entry
// per input entry in input order, the client's to free; the method answers
// S_OK when every entry is S_OK and S_FALSE otherwise. A call that fails as
// a whole (bad arguments, no memory for its arrays, a retired group: E_FAIL)
// changes nothing.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCGroup;

class CIOPCItemMgt final : public orv::OwnedInterface<COPCGroup, IOPCItemMgt> {
 public:
  explicit CIOPCItemMgt(COPCGroup& group) noexcept : OwnedInterface(group) {}

  // Per definition: OPC_E_INVALIDITEMID (empty item ID), OPC_E_UNKNOWNITEMID
  // (no tag, or a suspended one, even after the host's unknown-item
  // callback), OPC_E_BADTYPE (the requested type does not convert from the
  // tag's value) or E_OUTOFMEMORY, with an all-zero result entry; an item is
  // added only for an S_OK entry. The same item ID may be added any number
  // of times. Blobs are ignored and never returned.
  STDMETHOD(AddItems)
  (DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) override;
  // As AddItems, without adding: every server handle is 0.
  STDMETHOD(ValidateItems)
  (DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate, OPCITEMRESULT** ppValidationResults,
   HRESULT** ppErrors) override;
  // OPC_E_INVALIDHANDLE for a handle of no item of the group (a handle given
  // twice is removed once). Removing the last item of a tag calls the host's
  // item-removal callback.
  STDMETHOD(RemoveItems)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;
  // The three setters change only the items found (OPC_E_INVALIDHANDLE for
  // the others), under one holding of the lock. Making an item active sends
  // nothing; SetDatatypes refuses, per item, a type that AddItems refuses
  // (OPC_E_BADTYPE, the item's requested type unchanged).
  STDMETHOD(SetActiveState)(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) override;
  STDMETHOD(SetClientHandles)
  (DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors) override;
  STDMETHOD(SetDatatypes)
  (DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes, HRESULT** ppErrors) override;
  // An IEnumOPCItemAttributes over a snapshot of the items in list order.
  // Any other riid (or a null ppUnk) is E_INVALIDARG.
  STDMETHOD(CreateEnumerator)(REFIID riid, LPUNKNOWN* ppUnk) override;
};
