/*
 * Answers the locale, error text and client name calls for one server object. The locale calls
 * rest on the constant kServerLocale, so nothing is stored for them; the client name is kept in
 * the server object, and setting it is the one call here that takes the global lock.
 */
#include "server/common_interface.h"

#include "core/boundary.h"
#include "core/library_state.h"
#include "core/task_memory.h"
#include "core/trace.h"
#include "groups/group_state.h"
#include "server/error_text.h"
#include "server/server_object.h"

STDMETHODIMP CIOPCCommon::SetLocaleID(LCID dwLcid) {
  return orv::TracedCall("IOPCCommon", "SetLocaleID",
                         [&]() -> HRESULT { return orv::IsOfferedLocale(dwLcid) ? S_OK : E_INVALIDARG; });
}

STDMETHODIMP CIOPCCommon::GetLocaleID(LCID* pdwLcid) {
  return orv::TracedCall("IOPCCommon", "GetLocaleID", [&]() -> HRESULT {
    if (pdwLcid == nullptr) return E_INVALIDARG;
    *pdwLcid = orv::kServerLocale;
    return S_OK;
  });
}

STDMETHODIMP CIOPCCommon::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) {
  return orv::TracedCall("IOPCCommon", "QueryAvailableLocaleIDs", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pdwCount, pdwLcid)) return E_INVALIDARG;
    auto* locales = static_cast<LCID*>(orv::AllocTaskMemory(sizeof(LCID)));
    if (locales == nullptr) return E_OUTOFMEMORY;
    // The outputs are set only once the array exists; it then belongs to the caller, who frees it
    // as task memory.
    locales[0] = orv::kServerLocale;
    *pdwLcid = locales;
    *pdwCount = 1;
    return S_OK;
  });
}

STDMETHODIMP CIOPCCommon::GetErrorString(HRESULT dwError, LPWSTR* ppString) {
  return orv::TracedCall("IOPCCommon", "GetErrorString", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppString)) return E_INVALIDARG;
    // The temporary text lives until the copy is made, so the client gets its own string in task
    // memory.
    return orv::ComBoundary([&]() -> HRESULT {
      *ppString = orv::DuplicateWideString(orv::ErrorText(dwError, orv::ErrorTable::kCommon).c_str(), true);
      return *ppString != nullptr ? S_OK : E_OUTOFMEMORY;
    });
  });
}

STDMETHODIMP CIOPCCommon::SetClientName(LPCWSTR szName) {
  return orv::TracedCall("IOPCCommon", "SetClientName", [&]() -> HRESULT {
    return orv::ComBoundary([&] {
      // The text is copied before the lock is taken, so a long name holds nobody up; under the
      // lock it is only moved.
      orv::WString name = orv::TextOf(szName);
      orv::LockGuard guard(orv::Library().lock);
      owner().setClientName(std::move(name));
      return S_OK;
    });
  });
}
