// CIOPCBrowse: IOPCBrowse for one server object. It checks the arguments and
// hands GetProperties to the item-property operations and Browse to its
// element browser, which keeps the client's pending listings; IUnknown goes
// to the server object.
#pragma once

#include "com/com_object.h"
#include "orvane/opc.h"
#include "server/element_browse.h"
#include "server/server_object.h"

class CIOPCBrowse final : public orv::OwnedInterface<COPCServer, IOPCBrowse> {
 public:
  explicit CIOPCBrowse(COPCServer& owner);
  ~CIOPCBrowse();
  CIOPCBrowse(const CIOPCBrowse&) = delete;
  CIOPCBrowse& operator=(const CIOPCBrowse&) = delete;

  // See GetPropertiesOfItems (server/item_property_access.h).
  STDMETHOD(GetProperties)
  (DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues, DWORD dwPropertyCount,
   DWORD* pdwPropertyIDs, OPCITEMPROPERTIES** ppItemProperties) override;
  // See ElementBrowser::browse. E_INVALIDARG, with the out-values cleared,
  // for a null out-pointer or continuation pointer, a filter other than the
  // three published ones, and (unless every property is asked for) a
  // missing ID array or more than kMaxCountPerCall IDs.
  STDMETHOD(Browse)
  (LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned, OPCBROWSEFILTER dwBrowseFilter,
   LPWSTR szElementNameFilter, LPWSTR szVendorFilter, BOOL bReturnAllProperties, BOOL bReturnPropertyValues,
   DWORD dwPropertyCount, DWORD* pdwPropertyIDs, BOOL* pbMoreElements, DWORD* pdwCount,
   OPCBROWSEELEMENT** ppBrowseElements) override;

 private:
  orv::ElementBrowser browser_;
};
