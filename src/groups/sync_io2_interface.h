// CIOPCSyncIO2: IOPCSyncIO2 for a group, the group's synchronous I/O object:
// IOPCSyncIO's Read and Write (CIOPCSyncIO) and the max-age read and the
// value-quality-timestamp write. Its IUnknown is the group's.
//
// Both methods answer E_INVALIDARG for a zero count, a count above
// kMaxCountPerCall (core/boundary.h), a null array or out-pointer (the given
// out-pointers null), E_OUTOFMEMORY when the result arrays cannot be had,
// E_FAIL for a retired group; otherwise one entry per handle in input
// order, OPC_E_INVALIDHANDLE for a handle of no item, S_OK when every entry
// is S_OK, else S_FALSE.
#pragma once

#include "groups/sync_io_interface.h"

class CIOPCSyncIO2 final : public CIOPCSyncIO {
 public:
  explicit CIOPCSyncIO2(COPCGroup& group) noexcept : CIOPCSyncIO(group) {}

  // Each item read as its max age says (item_io.h, ReadFrom): its cache when
  // that is at most the max age old (0xFFFFFFFF: whatever its age), else the
  // host's current value (0: always); converted to the item's requested
  // type. Inactive items read with the quality they have.
  STDMETHOD(ReadMaxAge)
  (DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, VARIANT** ppvValues, WORD** ppwQualities,
   FILETIME** ppftTimeStamps, HRESULT** ppErrors) override;
  // As IOPCSyncIO::Write, each value with the quality and the timestamp
  // the entry specifies; an entry that specifies either while the host
  // does not take them (EnableWriteQualityAndTimestamp) is OPC_E_NOTSUPPORTED
  // and nothing of it is written.
  STDMETHOD(WriteVQT)(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) override;
};
