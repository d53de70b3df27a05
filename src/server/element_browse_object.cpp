/*
 * Carries a client's IOPCBrowse calls into the library. Each method runs inside TracedCall, with
 * the library work inside ComBoundary. GetProperties passes its arguments on unchecked, because
 * GetPropertiesOfItems checks them, while Browse checks its own first, because
 * ElementBrowser::browse expects them checked. The browser is a member, so a continuation point is
 * answered only by the object that handed it out.
 */
#include "server/element_browse_object.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"
#include "server/item_property_access.h"

CIOPCBrowse::CIOPCBrowse(COPCServer& owner) : OwnedInterface(owner), browser_(orv::Library()) {}

// The pending listings go with the interface object, when the server object
// is destroyed.
CIOPCBrowse::~CIOPCBrowse() = default;

STDMETHODIMP CIOPCBrowse::GetProperties(DWORD dwItemCount, LPWSTR* pszItemIDs, BOOL bReturnPropertyValues,
                                        DWORD dwPropertyCount, DWORD* pdwPropertyIDs,
                                        OPCITEMPROPERTIES** ppItemProperties) {
  return orv::TracedCall("IOPCBrowse", "GetProperties", [&]() -> HRESULT {
    return orv::ComBoundary([&] {
      return orv::GetPropertiesOfItems(orv::Library(), dwItemCount, pszItemIDs,
                                       bReturnPropertyValues != FALSE, dwPropertyCount, pdwPropertyIDs,
                                       ppItemProperties);
    });
  });
}

STDMETHODIMP CIOPCBrowse::Browse(LPWSTR szItemID, LPWSTR* pszContinuationPoint, DWORD dwMaxElementsReturned,
                                 OPCBROWSEFILTER dwBrowseFilter, LPWSTR szElementNameFilter,
                                 LPWSTR szVendorFilter, BOOL bReturnAllProperties, BOOL bReturnPropertyValues,
                                 DWORD dwPropertyCount, DWORD* pdwPropertyIDs, BOOL* pbMoreElements,
                                 DWORD* pdwCount, OPCBROWSEELEMENT** ppBrowseElements) {
  return orv::TracedCall("IOPCBrowse", "Browse", [&]() -> HRESULT {
    // The continuation pointer is tested apart from the outputs because it is also an input:
    // clearing it would lose the client's point before browse could read it.
    if (!orv::ClearOutputs(pbMoreElements, pdwCount, ppBrowseElements) || pszContinuationPoint == nullptr)
      return E_INVALIDARG;
    if (!orv::IsInRange(dwBrowseFilter, OPC_BROWSE_FILTER_ALL, OPC_BROWSE_FILTER_ITEMS)) return E_INVALIDARG;
    orv::ElementProperties properties;
    properties.all = bReturnAllProperties != FALSE;
    properties.values = bReturnPropertyValues != FALSE;
    // When every property is asked for, the ID array is neither checked nor used. Otherwise a
    // count of 0 means no properties here, unlike in GetProperties, where it means all.
    if (!properties.all) {
      if (!orv::CountedArraysGiven(dwPropertyCount, pdwPropertyIDs)) return E_INVALIDARG;
      properties.count = dwPropertyCount;
      properties.ids = pdwPropertyIDs;
    }
    return orv::ComBoundary([&] {
      return browser_.browse(szItemID, pszContinuationPoint, dwMaxElementsReturned,
                             orv::ValueOf(dwBrowseFilter), szElementNameFilter, szVendorFilter, properties,
                             pbMoreElements, pdwCount, ppBrowseElements);
    });
  });
}
