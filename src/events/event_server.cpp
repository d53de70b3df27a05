/*
 * Answers a client's event server calls by checking the arguments and handing them to the
 * installed event-callback object. Each method runs inside TracedCall, clears its outputs if it
 * has some, checks counted input arrays if it takes them, and only then calls Forward.
 * CreateEventSubscription is the exception: it makes a COPCEventSubscription itself and needs no
 * callback object for that. The two fields, the server's creation time and the client-gone notice,
 * are const and are only handed on.
 */
#include "events/event_server.h"

#include <utility>

#include "core/boundary.h"
#include "core/trace.h"
#include "events/event_service.h"
#include "events/event_subscription.h"

namespace {

// `call` is a lambda taking the callback object. The lambdas here capture their arguments by
// reference, so they must run before the method returns and must not be stored.
template <typename Call>
HRESULT Forward(Call&& call) {
  return orv::CallInstalled(orv::Events().callbacks, std::forward<Call>(call));
}

}  // namespace

// The creation time comes from this interface object, not from the host, so the callback object
// gets it as an extra argument beside the client's pointer.
STDMETHODIMP CIOPCEventServer::GetStatus(OPCEVENTSERVERSTATUS** ppEventServerStatus) {
  return orv::TracedCall("IOPCEventServer", "GetStatus", [&]() -> HRESULT {
    // Clearing comes before the forwarding, so a call that ends early, for example with E_NOTIMPL,
    // leaves the client a null pointer and not a stale one.
    if (!orv::ClearOutputs(ppEventServerStatus)) return E_INVALIDARG;
    return Forward(
        [&](CQzAExCallback& callback) { return callback.GetStatus(ppEventServerStatus, serverCreateTime_); });
  });
}

// The requested buffer time and maximum size are left unnamed because nothing reads them; the
// client learns what applies from the revised values.
STDMETHODIMP CIOPCEventServer::CreateEventSubscription(BOOL bActive, DWORD /*dwBufferTime*/,
                                                       DWORD /*dwMaxSize*/, OPCHANDLE hClientSubscription,
                                                       REFIID riid, LPUNKNOWN* ppUnk,
                                                       DWORD* pdwRevisedBufferTime,
                                                       DWORD* pdwRevisedMaxSize) {
  return orv::TracedCall("IOPCEventServer", "CreateEventSubscription", [&]() -> HRESULT {
    // The two revised values are required here as well: a null pointer for either refuses the call
    // before a subscription is made.
    if (!orv::ClearOutputs(ppUnk, pdwRevisedBufferTime, pdwRevisedMaxSize)) return E_INVALIDARG;
    // The subscription takes its own reference on owner(). The cast is needed because ppUnk is
    // typed as IUnknown but receives whichever interface `riid` names.
    const HRESULT hr = COPCEventSubscription::Create(owner(), clientGone_, bActive, hClientSubscription, riid,
                                                     reinterpret_cast<void**>(ppUnk));
    // On failure the revised values keep what ClearOutputs left in them; the 0 and 1 below
    // describe an existing subscription only.
    if (FAILED(hr)) return hr;
    // Whatever was asked for: no buffering, one event per call.
    *pdwRevisedBufferTime = 0;
    *pdwRevisedMaxSize = 1;
    return hr;
  });
}

STDMETHODIMP CIOPCEventServer::QueryAvailableFilters(DWORD* pdwFilterMask) {
  return orv::TracedCall("IOPCEventServer", "QueryAvailableFilters", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pdwFilterMask)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) { return callback.QueryAvailableFilters(pdwFilterMask); });
  });
}

// dwEventType goes to the callback object unchecked, so judging its value is left to that object.
// The ids and the descriptions are parallel arrays that share the one count.
STDMETHODIMP CIOPCEventServer::QueryEventCategories(DWORD dwEventType, DWORD* pdwCount,
                                                    DWORD** ppdwEventCategories,
                                                    LPWSTR** ppszEventCategoryDescs) {
  return orv::TracedCall("IOPCEventServer", "QueryEventCategories", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pdwCount, ppdwEventCategories, ppszEventCategoryDescs)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.QueryEventCategories(dwEventType, pdwCount, ppdwEventCategories,
                                           ppszEventCategoryDescs);
    });
  });
}

STDMETHODIMP CIOPCEventServer::QueryConditionNames(DWORD dwEventCategory, DWORD* pdwCount,
                                                   LPWSTR** ppszConditionNames) {
  return orv::TracedCall("IOPCEventServer", "QueryConditionNames", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pdwCount, ppszConditionNames)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.QueryConditionNames(dwEventCategory, pdwCount, ppszConditionNames);
    });
  });
}

// Only the outputs are checked; szConditionName is handed on as it came, null included, and the
// callback object has to deal with it. QuerySourceConditions treats szSource the same way.
STDMETHODIMP CIOPCEventServer::QuerySubConditionNames(LPWSTR szConditionName, DWORD* pdwCount,
                                                      LPWSTR** ppszSubConditionNames) {
  return orv::TracedCall("IOPCEventServer", "QuerySubConditionNames", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pdwCount, ppszSubConditionNames)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.QuerySubConditionNames(szConditionName, pdwCount, ppszSubConditionNames);
    });
  });
}

STDMETHODIMP CIOPCEventServer::QuerySourceConditions(LPWSTR szSource, DWORD* pdwCount,
                                                     LPWSTR** ppszConditionNames) {
  return orv::TracedCall("IOPCEventServer", "QuerySourceConditions", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pdwCount, ppszConditionNames)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.QuerySourceConditions(szSource, pdwCount, ppszConditionNames);
    });
  });
}

// One count serves three parallel arrays: entry i of the ids, the descriptions and the types
// describes the same attribute.
STDMETHODIMP CIOPCEventServer::QueryEventAttributes(DWORD dwEventCategory, DWORD* pdwCount,
                                                    DWORD** ppdwAttrIDs, LPWSTR** ppszAttrDescs,
                                                    VARTYPE** ppvtAttrTypes) {
  return orv::TracedCall("IOPCEventServer", "QueryEventAttributes", [&]() -> HRESULT {
    if (!orv::ClearOutputs(pdwCount, ppdwAttrIDs, ppszAttrDescs, ppvtAttrTypes)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.QueryEventAttributes(dwEventCategory, pdwCount, ppdwAttrIDs, ppszAttrDescs,
                                           ppvtAttrTypes);
    });
  });
}

// There is no output count: the client's dwCount also gives the length of the three result arrays,
// one entry for each attribute id passed in.
STDMETHODIMP CIOPCEventServer::TranslateToItemIDs(LPWSTR szSource, DWORD dwEventCategory,
                                                  LPWSTR szConditionName, LPWSTR szSubconditionName,
                                                  DWORD dwCount, DWORD* pdwAssocAttrIDs,
                                                  LPWSTR** ppszAttrItemIDs, LPWSTR** ppszNodeNames,
                                                  CLSID** ppCLSIDs) {
  return orv::TracedCall("IOPCEventServer", "TranslateToItemIDs", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppszAttrItemIDs, ppszNodeNames, ppCLSIDs)) return E_INVALIDARG;
    // Checked after the outputs are cleared, so that a refused count still leaves the client null
    // result pointers. GetConditionState and AckCondition keep the same order.
    if (!orv::CountedArraysGiven(dwCount, pdwAssocAttrIDs)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.TranslateToItemIDs(szSource, dwEventCategory, szConditionName, szSubconditionName,
                                         dwCount, pdwAssocAttrIDs, ppszAttrItemIDs, ppszNodeNames, ppCLSIDs);
    });
  });
}

STDMETHODIMP CIOPCEventServer::GetConditionState(LPWSTR szSource, LPWSTR szConditionName,
                                                 DWORD dwNumEventAttrs, DWORD* pdwAttributeIDs,
                                                 OPCCONDITIONSTATE** ppConditionState) {
  // The attribute ids are input and the condition state is the only output, so just
  // ppConditionState is cleared.
  return orv::TracedCall("IOPCEventServer", "GetConditionState", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppConditionState)) return E_INVALIDARG;
    if (!orv::CountedArraysGiven(dwNumEventAttrs, pdwAttributeIDs)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.GetConditionState(szSource, szConditionName, dwNumEventAttrs, pdwAttributeIDs,
                                        ppConditionState);
    });
  });
}

// The four enable and disable methods return nothing but their HRESULT, so the check of the
// counted array is the only one before forwarding.
STDMETHODIMP CIOPCEventServer::EnableConditionByArea(DWORD dwNumAreas, LPWSTR* pszAreas) {
  return orv::TracedCall("IOPCEventServer", "EnableConditionByArea", [&]() -> HRESULT {
    if (!orv::CountedArraysGiven(dwNumAreas, pszAreas)) return E_INVALIDARG;
    return Forward(
        [&](CQzAExCallback& callback) { return callback.EnableConditionByArea(dwNumAreas, pszAreas); });
  });
}

STDMETHODIMP CIOPCEventServer::EnableConditionBySource(DWORD dwNumSources, LPWSTR* pszSources) {
  return orv::TracedCall("IOPCEventServer", "EnableConditionBySource", [&]() -> HRESULT {
    if (!orv::CountedArraysGiven(dwNumSources, pszSources)) return E_INVALIDARG;
    return Forward(
        [&](CQzAExCallback& callback) { return callback.EnableConditionBySource(dwNumSources, pszSources); });
  });
}

STDMETHODIMP CIOPCEventServer::DisableConditionByArea(DWORD dwNumAreas, LPWSTR* pszAreas) {
  return orv::TracedCall("IOPCEventServer", "DisableConditionByArea", [&]() -> HRESULT {
    if (!orv::CountedArraysGiven(dwNumAreas, pszAreas)) return E_INVALIDARG;
    return Forward(
        [&](CQzAExCallback& callback) { return callback.DisableConditionByArea(dwNumAreas, pszAreas); });
  });
}

STDMETHODIMP CIOPCEventServer::DisableConditionBySource(DWORD dwNumSources, LPWSTR* pszSources) {
  return orv::TracedCall("IOPCEventServer", "DisableConditionBySource", [&]() -> HRESULT {
    if (!orv::CountedArraysGiven(dwNumSources, pszSources)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.DisableConditionBySource(dwNumSources, pszSources);
    });
  });
}

// The four input arrays are parallel: with dwCount 3, entry 1 of the source, condition name,
// active time and cookie together names the second condition to acknowledge. The active time and
// the cookie are those the client received in the event's ftActiveTime and dwCookie.
STDMETHODIMP CIOPCEventServer::AckCondition(DWORD dwCount, LPWSTR szAcknowledgerID, LPWSTR szComment,
                                            LPWSTR* pszSource, LPWSTR* pszConditionName,
                                            FILETIME* pftActiveTime, DWORD* pdwCookie, HRESULT** ppErrors) {
  return orv::TracedCall("IOPCEventServer", "AckCondition", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppErrors)) return E_INVALIDARG;
    // One null array among the four refuses the whole call, so no condition is acknowledged in
    // part. The acknowledger's id and the comment are not checked here.
    if (!orv::CountedArraysGiven(dwCount, pszSource, pszConditionName, pftActiveTime, pdwCookie))
      return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) {
      return callback.AckCondition(dwCount, szAcknowledgerID, szComment, pszSource, pszConditionName,
                                   pftActiveTime, pdwCookie, ppErrors);
    });
  });
}

// Unlike a subscription, the browser is made by the callback object, which gets `riid` and has to
// return the interface it names.
STDMETHODIMP CIOPCEventServer::CreateAreaBrowser(REFIID riid, LPUNKNOWN* ppUnk) {
  return orv::TracedCall("IOPCEventServer", "CreateAreaBrowser", [&]() -> HRESULT {
    if (!orv::ClearOutputs(ppUnk)) return E_INVALIDARG;
    return Forward([&](CQzAExCallback& callback) { return callback.CreateAreaBrowser(riid, ppUnk); });
  });
}
