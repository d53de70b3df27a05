// CIOPCItemIO: IOPCItemIO for one server object. It holds no state; every
// call goes to the reads and writes by item ID (server/item_io_access.h),
// with the server object as the owner of each call's group; IUnknown goes to
// the server object.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"
#include "server/server_object.h"

class CIOPCItemIO final : public orv::OwnedInterface<COPCServer, IOPCItemIO> {
 public:
  explicit CIOPCItemIO(COPCServer& owner) : OwnedInterface(owner) {}
  ~CIOPCItemIO() = default;
  CIOPCItemIO(const CIOPCItemIO&) = delete;
  CIOPCItemIO& operator=(const CIOPCItemIO&) = delete;

  STDMETHOD(Read)
  (DWORD dwCount, LPCWSTR* pszItemIDs, DWORD* pdwMaxAge, VARIANT** ppvValues, WORD** ppwQualities,
   FILETIME** ppftTimeStamps, HRESULT** ppErrors) override;
  STDMETHOD(WriteVQT)(DWORD dwCount, LPCWSTR* pszItemIDs, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) override;
};
