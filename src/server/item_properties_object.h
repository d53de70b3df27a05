// CIOPCItemProperties: IOPCItemProperties for one server object. It holds no
// state; every call goes to the item-property operations, IUnknown to the
// server object.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"
#include "server/server_object.h"

class CIOPCItemProperties final : public orv::OwnedInterface<COPCServer, IOPCItemProperties> {
 public:
  explicit CIOPCItemProperties(COPCServer& owner) : OwnedInterface(owner) {}
  ~CIOPCItemProperties() = default;
  CIOPCItemProperties(const CIOPCItemProperties&) = delete;
  CIOPCItemProperties& operator=(const CIOPCItemProperties&) = delete;

  STDMETHOD(QueryAvailableProperties)
  (LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs, LPWSTR** ppDescriptions,
   VARTYPE** ppvtDataTypes) override;
  STDMETHOD(GetItemProperties)
  (LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData, HRESULT** ppErrors) override;
  STDMETHOD(LookupItemIDs)
  (LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, LPWSTR** ppszNewItemIDs,
   HRESULT** ppErrors) override;
};
