// CIOPCItemDeadbandMgt: IOPCItemDeadbandMgt for a group. An item's own
// percent deadband replaces the group's in its change test
// (change_detection.h) until it is cleared. Its IUnknown is the group's.
//
// Every method answers E_INVALIDARG for a zero count, a count above
// kMaxCountPerCall (core/boundary.h), a null array or out-pointer (the given
// out-pointers null), E_OUTOFMEMORY when the result arrays cannot be had,
// E_FAIL for a retired group; otherwise one result per handle in input
// order (OPC_E_INVALIDHANDLE for a handle of no item), S_OK when every one
// is S_OK, else S_FALSE.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCGroup;

class CIOPCItemDeadbandMgt final : public orv::OwnedInterface<COPCGroup, IOPCItemDeadbandMgt> {
 public:
  explicit CIOPCItemDeadbandMgt(COPCGroup& group) noexcept : OwnedInterface(group) {}

  // Per item E_INVALIDARG for a percent outside 0 to 100 (or NaN),
  // OPC_E_DEADBANDNOTSUPPORTED for an item of a type the change test does
  // not compare (only the numeric, analog types have a deadband).
  STDMETHOD(SetItemDeadband)
  (DWORD dwCount, OPCHANDLE* phServer, FLOAT* pPercentDeadband, HRESULT** ppErrors) override;
  // Per item OPC_E_DEADBANDNOTSET (and 0.0) for an item without its own.
  STDMETHOD(GetItemDeadband)
  (DWORD dwCount, OPCHANDLE* phServer, FLOAT** ppPercentDeadband, HRESULT** ppErrors) override;
  // The item goes back to the group's deadband; per item
  // OPC_E_DEADBANDNOTSET for an item without its own.
  STDMETHOD(ClearItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;
};
