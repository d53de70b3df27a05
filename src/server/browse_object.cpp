#include "server/browse_object.h"

#include "core/boundary.h"
#include "core/library_state.h"

CIOPCBrowse::CIOPCBrowse(COPCServer& owner) : OwnedInterface(owner), session_(orv::Library()) {}

// The position goes with the interface object, when the server object is
// destroyed.
CIOPCBrowse::~CIOPCBrowse() = default;

STDMETHODIMP CIOPCBrowse::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) {
  if (pNameSpaceType == nullptr) return E_INVALIDARG;
  return orv::ComBoundary([&] {
    *pNameSpaceType = session_.isHierarchical() ? OPC_NS_HIERARCHIAL : OPC_NS_FLAT;
    return S_OK;
  });
}

STDMETHODIMP CIOPCBrowse::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) {
  return orv::ComBoundary(
      [&] { return session_.changePosition(static_cast<DWORD>(dwBrowseDirection), szString); });
}

STDMETHODIMP CIOPCBrowse::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                           VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                                           LPENUMSTRING* ppIEnumString) {
  return orv::ComBoundary([&] {
    return session_.browseItemIds(static_cast<DWORD>(dwBrowseFilterType), szFilterCriteria, vtDataTypeFilter,
                                  dwAccessRightsFilter, ppIEnumString);
  });
}

STDMETHODIMP CIOPCBrowse::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) {
  return orv::ComBoundary([&] { return session_.getItemId(szItemDataID, szItemID); });
}

STDMETHODIMP CIOPCBrowse::BrowseAccessPaths(LPCWSTR, LPENUMSTRING* ppIEnumString) {
  if (ppIEnumString != nullptr) *ppIEnumString = nullptr;
  return E_NOTIMPL;
}
