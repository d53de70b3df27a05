// CIOPCSyncIO: IOPCSyncIO for a group, the first two slots of the group's
// synchronous I/O object, which CIOPCSyncIO2 completes (one object answers
// both interfaces). Its IUnknown is the group's.
//
// Both methods answer E_INVALIDARG for a zero count, a count above
// kMaxCountPerCall (core/boundary.h), a null array or out-pointer (the given
// out-pointers null), E_OUTOFMEMORY when the result
// arrays cannot be had, E_FAIL for a retired group; otherwise one entry per
// handle in input order, S_OK when every entry is S_OK, else S_FALSE.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCGroup;

class CIOPCSyncIO : public orv::OwnedInterface<COPCGroup, IOPCSyncIO2> {
 public:
  explicit CIOPCSyncIO(COPCGroup& group) noexcept : OwnedInterface(group) {}

  // Reads the items' caches: the value converted to the requested type
  // (the conversion's error, quality 0 and the unconverted value when that
  // fails), quality and timestamp. From OPC_DS_CACHE an item that is
  // inactive, or in an inactive group, reads with quality
  // OPC_QUALITY_OUT_OF_SERVICE; OPC_DS_DEVICE reads the same cache as it is,
  // and any other source is E_INVALIDARG. OPC_E_INVALIDHANDLE (an all-zero
  // entry) for a handle of no item.
  STDMETHOD(Read)
  (OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
   HRESULT** ppErrors) override;
  // Stores each value into its item's cache (the item is then sent with the
  // next data change) and, after the lock, hands it to the host's write
  // callback, within this call. Per item OPC_E_INVALIDHANDLE, or the
  // store's own result when it refuses (COPCItem::StoreWrittenValue):
  // OPC_E_BADRIGHTS without the write right, the conversion's error for a
  // value that does not convert, DISP_E_TYPEMISMATCH for an array of
  // another shape.
  STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) override;
};
