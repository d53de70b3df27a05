// CIOPCAsyncIO: IOPCAsyncIO for a group, the DA 1.0 client's asynchronous
// reads, writes and refreshes. Its IUnknown is the group's. Each call queues
// one request in the group's queue, which IOPCAsyncIO2 shares (at most ten
// pending between them), under a transaction ID from the group's request
// counter; the next request pass completes it through the group's data
// object (as streams) and through its IOPCDataCallback, whichever the client
// advised. The connection is accepted and not used, and so is the data
// source once it is one of OPC_DS_CACHE and OPC_DS_DEVICE (any other is
// E_INVALIDARG): every completion goes to the advised sinks and carries the
// item cache as it is when the completion is built.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"

class COPCGroup;

class CIOPCAsyncIO final : public orv::OwnedInterface<COPCGroup, IOPCAsyncIO> {
 public:
  explicit CIOPCAsyncIO(COPCGroup& group) noexcept : OwnedInterface(group) {}

  // E_INVALIDARG (zero count, a count above kMaxCountPerCall, a null pointer
  // or an unknown source), CONNECT_E_NOCONNECTION (no sink advised for a
  // data format), E_FAIL (ten requests pending, or a
  // retired group), E_OUTOFMEMORY. OPC_E_INVALIDHANDLE when a handle names
  // no item: the error array (the caller's, as on success) marks those
  // handles and nothing is queued.
  STDMETHOD(Read)
  (DWORD dwConnection, OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, DWORD* pTransactionID,
   HRESULT** ppErrors) override;
  // As Read, with the limit tested before the sink (the write-complete
  // format's). Every value is stored into its item's cache now and handed
  // to the host within the call; the error array holds only the handle
  // checks, and each store's result comes with the write completion.
  STDMETHOD(Write)
  (DWORD dwConnection, DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD* pTransactionID,
   HRESULT** ppErrors) override;
  // At completion the group's active items go to the data sinks with this
  // transaction ID; nothing when none is active.
  STDMETHOD(Refresh)(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD* pTransactionID) override;
  // Marks the pending request of IOPCAsyncIO with this transaction ID, whose
  // completion then sends nothing through the data object; E_FAIL when no
  // such request is pending.
  STDMETHOD(Cancel)(DWORD dwTransactionID) override;
};
