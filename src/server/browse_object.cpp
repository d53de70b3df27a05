#include "server/browse_object.h"

#include <cstring>
#include <type_traits>

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/trace.h"

namespace {

// The value a client passed in an enumeration parameter, read as the integer
// it is: clients may send any value, also one the enumeration does not
// declare, and reading that through the enumeration type is undefined.
template <class Enum>
DWORD ValueOf(const Enum& parameter) {
  std::underlying_type_t<Enum> value;
  static_assert(sizeof value == sizeof parameter, "an enumeration is read whole");
  std::memcpy(&value, &parameter, sizeof value);
  return static_cast<DWORD>(value);
}

}  // namespace

CIOPCBrowse::CIOPCBrowse(COPCServer& owner) : OwnedInterface(owner), session_(orv::Library()) {}

// The position goes with the interface object, when the server object is
// destroyed.
CIOPCBrowse::~CIOPCBrowse() = default;

STDMETHODIMP CIOPCBrowse::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "QueryOrganization", [&]() -> HRESULT {
    if (pNameSpaceType == nullptr) return E_INVALIDARG;
    return orv::ComBoundary([&] {
      *pNameSpaceType = session_.isHierarchical() ? OPC_NS_HIERARCHIAL : OPC_NS_FLAT;
      return S_OK;
    });
  });
}

STDMETHODIMP CIOPCBrowse::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "ChangeBrowsePosition", [&]() -> HRESULT {
    return orv::ComBoundary([&] { return session_.changePosition(ValueOf(dwBrowseDirection), szString); });
  });
}

STDMETHODIMP CIOPCBrowse::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                           VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                                           LPENUMSTRING* ppIEnumString) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "BrowseOPCItemIDs", [&]() -> HRESULT {
    return orv::ComBoundary([&] {
      return session_.browseItemIds(ValueOf(dwBrowseFilterType), szFilterCriteria, vtDataTypeFilter,
                                    dwAccessRightsFilter, ppIEnumString);
    });
  });
}

STDMETHODIMP CIOPCBrowse::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "GetItemID", [&]() -> HRESULT {
    return orv::ComBoundary([&] { return session_.getItemId(szItemDataID, szItemID); });
  });
}

STDMETHODIMP CIOPCBrowse::BrowseAccessPaths(LPCWSTR, LPENUMSTRING* ppIEnumString) {
  return orv::TracedCall("IOPCBrowseServerAddressSpace", "BrowseAccessPaths", [&]() -> HRESULT {
    if (ppIEnumString != nullptr) *ppIEnumString = nullptr;
    return E_NOTIMPL;
  });
}
