/*
 * Passes a client's reads and writes by item ID to ReadItemsById and WriteItemsById, which check
 * the arguments and clear the out-pointers.
 */
#include "server/item_io_object.h"

#include "core/boundary.h"
#include "core/trace.h"
#include "server/item_io_access.h"

STDMETHODIMP CIOPCItemIO::Read(DWORD dwCount, LPCWSTR* pszItemIDs, DWORD* pdwMaxAge, VARIANT** ppvValues,
                               WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemIO", "Read", [&]() -> HRESULT {
    return orv::ComBoundary([&] {
      // owner() is the server object; the group made for this one call needs it as its GroupOwner,
      // so it must be passed along.
      return orv::ReadItemsById(owner(), dwCount, pszItemIDs, pdwMaxAge, ppvValues, ppwQualities,
                                ppftTimeStamps, ppErrors);
    });
  });
}

STDMETHODIMP CIOPCItemIO::WriteVQT(DWORD dwCount, LPCWSTR* pszItemIDs, OPCITEMVQT* pItemVQT,
                                   HRESULT** ppErrors) {
  return orv::TracedCall("IOPCItemIO", "WriteVQT", [&]() -> HRESULT {
    return orv::ComBoundary(
        [&] { return orv::WriteItemsById(owner(), dwCount, pszItemIDs, pItemVQT, ppErrors); });
  });
}
