// CIOPCItemSamplingMgt: IOPCItemSamplingMgt for a group, answered as a server
// that samples every item at each host update and keeps no buffer of
// samples does (item_io.h, SetItemSamplingRate). Its IUnknown is the
// group's.
//
// Every method answers as CIOPCItemDeadbandMgt's do: E_INVALIDARG for a
// zero count, a count above kMaxCountPerCall, a null array or out-pointer;
// E_OUTOFMEMORY; E_FAIL for a retired group; otherwise one result per handle
// (OPC_E_INVALIDHANDLE for a handle of no item), S_OK when every one is
// S_OK, else S_FALSE.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCGroup;

class CIOPCItemSamplingMgt final : public orv::OwnedInterface<COPCGroup, IOPCItemSamplingMgt> {
 public:
  explicit CIOPCItemSamplingMgt(COPCGroup& group) noexcept : OwnedInterface(group) {}

  // The revised rate is 0 (every host update); per item
  // OPC_S_UNSUPPORTEDRATE when another rate was asked for.
  STDMETHOD(SetItemSamplingRate)
  (DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwRequestedSamplingRate, DWORD** ppdwRevisedSamplingRate,
   HRESULT** ppErrors) override;
  // 0 for an item given a rate; OPC_E_RATENOTSET for one that was not.
  STDMETHOD(GetItemSamplingRate)
  (DWORD dwCount, OPCHANDLE* phServer, DWORD** ppdwSamplingRate, HRESULT** ppErrors) override;
  // OPC_E_RATENOTSET for an item that was given no rate.
  STDMETHOD(ClearItemSamplingRate)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;
  // Per item OPC_E_NOBUFFERING to enable a buffer; S_OK to disable it.
  STDMETHOD(SetItemBufferEnable)
  (DWORD dwCount, OPCHANDLE* phServer, BOOL* pbEnable, HRESULT** ppErrors) override;
  // FALSE for every item.
  STDMETHOD(GetItemBufferEnable)
  (DWORD dwCount, OPCHANDLE* phServer, BOOL** ppbEnable, HRESULT** ppErrors) override;
};
