/*
 * Forwards the address-space browse calls of one server object to its BrowseSession, after the
 * argument checks that the session would answer differently. The session holds the browse position
 * and takes the global lock itself, so nothing here locks. BrowseAccessPaths is the exception: it
 * answers at once and never reaches the session.
 */
#include "server/browse_object.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"

CIOPCBrowseServerAddressSpace::CIOPCBrowseServerAddressSpace(COPCServer& owner)
    : OwnedInterface(owner), session_(orv::Library()) {}

// The position goes with the interface object, when the server object is
// destroyed.
CIOPCBrowseServerAddressSpace::~CIOPCBrowseServerAddressSpace() = default;

STDMETHODIMP CIOPCBrowseServerAddressSpace::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "QueryOrganization", [&]() -> HRESULT {
    if (pNameSpaceType == nullptr) return E_INVALIDARG;
    return orv::ComBoundary([&] {
      *pNameSpaceType = session_.isHierarchical() ? OPC_NS_HIERARCHIAL : OPC_NS_FLAT;
      return S_OK;
    });
  });
}

STDMETHODIMP CIOPCBrowseServerAddressSpace::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection,
                                                                 LPCWSTR szString) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "ChangeBrowsePosition", [&]() -> HRESULT {
    // A client can pass a number outside the enum. The session would answer it with E_FAIL, as it
    // does a move that finds no target; checking here tells a bad argument apart from a failed
    // move.
    if (!orv::IsInRange(dwBrowseDirection, OPC_BROWSE_UP, OPC_BROWSE_TO)) return E_INVALIDARG;
    return orv::ComBoundary(
        [&] { return session_.changePosition(orv::ValueOf(dwBrowseDirection), szString); });
  });
}

STDMETHODIMP CIOPCBrowseServerAddressSpace::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType,
                                                             LPCWSTR szFilterCriteria,
                                                             VARTYPE vtDataTypeFilter,
                                                             DWORD dwAccessRightsFilter,
                                                             LPENUMSTRING* ppIEnumString) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "BrowseOPCItemIDs", [&]() -> HRESULT {
    // Cleared before the filter type is checked, so a refused call also leaves a null enumerator.
    // A null ppIEnumString is not refused here but by browseItemIds.
    orv::ClearOutputs(ppIEnumString);
    // Without this check an unknown type would end in S_OK: with an empty listing, or with a full
    // one in a flat name space, where the session replaces the type by OPC_FLAT.
    if (!orv::IsInRange(dwBrowseFilterType, OPC_BRANCH, OPC_FLAT)) return E_INVALIDARG;
    return orv::ComBoundary([&] {
      return session_.browseItemIds(orv::ValueOf(dwBrowseFilterType), szFilterCriteria, vtDataTypeFilter,
                                    dwAccessRightsFilter, ppIEnumString);
    });
  });
}

STDMETHODIMP CIOPCBrowseServerAddressSpace::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "GetItemID", [&]() -> HRESULT {
    // Needs no checks of its own: the session reads a null szItemDataID as empty and refuses a
    // null szItemID.
    return orv::ComBoundary([&] { return session_.getItemId(szItemDataID, szItemID); });
  });
}

STDMETHODIMP CIOPCBrowseServerAddressSpace::BrowseAccessPaths(LPCWSTR, LPENUMSTRING* ppIEnumString) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "BrowseAccessPaths", [&]() -> HRESULT {
    orv::ClearOutputs(ppIEnumString);
    return E_NOTIMPL;
  });
}
