// CIOPCAsyncIO2: IOPCAsyncIO2 for a group, the first slots of the group's
// asynchronous I/O object, which CIOPCAsyncIO3 completes (one object answers
// both interfaces). Its IUnknown is the group's.
// Read, Write and Refresh2 queue a request that the next request pass
// completes through the group's IOPCDataCallback; Cancel2 turns a pending
// one into an OnCancelComplete.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCGroup;

class CIOPCAsyncIO2 : public orv::OwnedInterface<COPCGroup, IOPCAsyncIO3> {
 public:
  explicit CIOPCAsyncIO2(COPCGroup& group) noexcept : OwnedInterface(group) {}

  // E_INVALIDARG (zero count, a count above kMaxCountPerCall (core/boundary.h)
  // or a null pointer), CONNECT_E_NOCONNECTION (no sink advised), E_FAIL (ten requests pending, or a retired
  // group), E_OUTOFMEMORY; S_FALSE with OPC_E_INVALIDHANDLE for the handles of no item, and then nothing is
  // queued. The values are read at completion.
  STDMETHOD(Read)
  (DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
   HRESULT** ppErrors) override;
  // As Read (the limit is tested before the sink). Every value is stored
  // into its item's cache now and handed to the host within the call; the
  // per-item store results come with OnWriteComplete.
  STDMETHOD(Write)
  (DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID, DWORD* pdwCancelID,
   HRESULT** ppErrors) override;
  // At completion the group's active items go through OnDataChange with
  // this transaction ID; nothing when none is active. A source other than
  // OPC_DS_CACHE and OPC_DS_DEVICE is E_INVALIDARG.
  STDMETHOD(Refresh2)(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) override;
  // E_FAIL when no pending request has this cancel ID.
  STDMETHOD(Cancel2)(DWORD dwCancelID) override;
  // The point's enable flag, which governs only the scan's data changes.
  STDMETHOD(SetEnable)(BOOL bEnable) override;
  STDMETHOD(GetEnable)(BOOL* pbEnable) override;
};
