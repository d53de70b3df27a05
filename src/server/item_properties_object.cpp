/*
 * Passes the three item-property calls of a client on to the functions that do the work, adding
 * the library state to the client's arguments. Each call is wrapped twice: ComBoundary sits
 * directly around the work and TracedCall around that, so the trace wrapper receives the result
 * ComBoundary returns. Keep that nesting when adding a call.
 */
#include "server/item_properties_object.h"

#include "core/boundary.h"
#include "core/trace.h"
#include "server/item_property_access.h"

STDMETHODIMP CIOPCItemProperties::QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount,
                                                           DWORD** ppPropertyIDs, LPWSTR** ppDescriptions,
                                                           VARTYPE** ppvtDataTypes) {
  return orv::TracedCall("IOPCItemProperties", "QueryAvailableProperties", [&]() -> HRESULT {
    return orv::ComBoundary([&] {
      // The operation gets the library state and not the owning server object, so it is not told
      // which client asks.
      return orv::QueryAvailableItemProperties(orv::Library(), szItemID, pdwCount, ppPropertyIDs,
                                               ppDescriptions, ppvtDataTypes);
    });
  });
}

STDMETHODIMP CIOPCItemProperties::GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                                    VARIANT** ppvData, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemProperties", "GetItemProperties", [&]() -> HRESULT {
    return orv::ComBoundary([&] {
      // Arguments go on exactly as the client gave them, null pointers and a zero count included.
      return orv::GetItemPropertyValues(orv::Library(), szItemID, dwCount, pdwPropertyIDs, ppvData, ppErrors);
    });
  });
}

STDMETHODIMP CIOPCItemProperties::LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                                LPWSTR** ppszNewItemIDs, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemProperties", "LookupItemIDs", [&]() -> HRESULT {
    return orv::ComBoundary([&] {
      return orv::LookupPropertyItemIds(orv::Library(), szItemID, dwCount, pdwPropertyIDs, ppszNewItemIDs,
                                        ppErrors);
    });
  });
}
