// CIOPCAsyncIO3: IOPCAsyncIO3 for a group, the group's asynchronous I/O
// object: IOPCAsyncIO2's methods (CIOPCAsyncIO2) and the max-age read, the
// value-quality-timestamp write and the max-age refresh. Its requests join
// the group's one queue and are completed, and cancelled with Cancel2, as
// IOPCAsyncIO2's are. Its IUnknown is the group's.
#pragma once

#include "groups/async_io2_interface.h"

class CIOPCAsyncIO3 final : public CIOPCAsyncIO2 {
 public:
  explicit CIOPCAsyncIO3(COPCGroup& group) noexcept : CIOPCAsyncIO2(group) {}

  // As IOPCAsyncIO2::Read (a null pdwMaxAge is E_INVALIDARG too); at
  // completion each item is read as its max age says (CIOPCSyncIO2::ReadMaxAge)
  // and goes through OnReadComplete.
  STDMETHOD(ReadMaxAge)
  (DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, DWORD dwTransactionID, DWORD* pdwCancelID,
   HRESULT** ppErrors) override;
  // As IOPCAsyncIO2::Write, each value with the quality and timestamp its
  // entry specifies (CIOPCSyncIO2::WriteVQT); the per-item results,
  // OPC_E_NOTSUPPORTED among them, come with OnWriteComplete.
  STDMETHOD(WriteVQT)
  (DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, DWORD dwTransactionID, DWORD* pdwCancelID,
   HRESULT** ppErrors) override;
  // As Refresh2, every active item read at completion by the one max age.
  STDMETHOD(RefreshMaxAge)(DWORD dwMaxAge, DWORD dwTransactionID, DWORD* pdwCancelID) override;
};
