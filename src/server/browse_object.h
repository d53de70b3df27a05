// CIOPCBrowseServerAddressSpace: IOPCBrowseServerAddressSpace for one server object. It keeps
// the client's browse session (its position) and hands every call on to it;
// IUnknown goes to the server object.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"
#include "server/browse_session.h"
#include "server/server_object.h"

class CIOPCBrowseServerAddressSpace final
    : public orv::OwnedInterface<COPCServer, IOPCBrowseServerAddressSpace> {
 public:
  explicit CIOPCBrowseServerAddressSpace(COPCServer& owner);
  ~CIOPCBrowseServerAddressSpace();
  CIOPCBrowseServerAddressSpace(const CIOPCBrowseServerAddressSpace&) = delete;
  CIOPCBrowseServerAddressSpace& operator=(const CIOPCBrowseServerAddressSpace&) = delete;

  // OPC_NS_HIERARCHIAL when a child of the root has children, else
  // OPC_NS_FLAT. A null pointer is E_INVALIDARG.
  STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE* pNameSpaceType) override;
  // A direction other than UP, DOWN and TO, and a filter type other than
  // OPC_BRANCH, OPC_LEAF and OPC_FLAT, is E_INVALIDARG before the session
  // is asked (a listing's out-pointer is cleared first).
  STDMETHOD(ChangeBrowsePosition)(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) override;
  STDMETHOD(BrowseOPCItemIDs)
  (OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria, VARTYPE vtDataTypeFilter,
   DWORD dwAccessRightsFilter, LPENUMSTRING* ppIEnumString) override;
  STDMETHOD(GetItemID)(LPWSTR szItemDataID, LPWSTR* szItemID) override;
  // Orvane has no access paths to list: E_NOTIMPL, with *ppIEnumString
  // cleared when it is given.
  STDMETHOD(BrowseAccessPaths)(LPCWSTR szItemID, LPENUMSTRING* ppIEnumString) override;

 private:
  orv::BrowseSession session_;
};
