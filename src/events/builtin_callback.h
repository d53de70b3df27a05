// The library's own event-callback object: the one installed at load (and
// handed to a host by GetAEBuiltInCallback, so that a host's object can
// delegate to it). It answers for Orvane's own events: the categories,
// conditions, sub-conditions and attributes of the host's messages and the
// limit alarms, the condition database (state, acknowledgement, enabling by
// source and area), the filters it offers, and every subscription's own
// filter, returned attributes, state and refresh. Stateless itself: the
// conditions live in the condition database, each subscription's settings
// in the subscription (found through COPCEventSubscription::InCall).
#pragma once

#include "orvane/orvane_events.h"

namespace orv {

class BuiltInEventCallback final : public CQzAExCallback {
 public:
  HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD* pdwFilterMask) override;
  HRESULT STDMETHODCALLTYPE QueryConditionNames(DWORD dwEventCategory, DWORD* pdwCount,
                                                LPWSTR** ppszConditionNames) override;
  HRESULT STDMETHODCALLTYPE QuerySubConditionNames(LPWSTR szConditionName, DWORD* pdwCount,
                                                   LPWSTR** ppszSubConditionNames) override;
  HRESULT STDMETHODCALLTYPE QuerySourceConditions(LPWSTR szSource, DWORD* pdwCount,
                                                  LPWSTR** ppszConditionNames) override;
  HRESULT STDMETHODCALLTYPE QueryEventAttributes(DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttrIDs,
                                                 LPWSTR** ppszAttrDescs, VARTYPE** ppvtAttrTypes) override;
  HRESULT STDMETHODCALLTYPE GetConditionState(LPWSTR szSource, LPWSTR szConditionName, DWORD dwNumEventAttrs,
                                              DWORD* pdwAttributeIDs,
                                              OPCCONDITIONSTATE** ppConditionState) override;
  HRESULT STDMETHODCALLTYPE EnableConditionByArea(DWORD dwNumAreas, LPWSTR* pszAreas) override;
  HRESULT STDMETHODCALLTYPE EnableConditionBySource(DWORD dwNumSources, LPWSTR* pszSources) override;
  HRESULT STDMETHODCALLTYPE DisableConditionByArea(DWORD dwNumAreas, LPWSTR* pszAreas) override;
  HRESULT STDMETHODCALLTYPE DisableConditionBySource(DWORD dwNumSources, LPWSTR* pszSources) override;
  HRESULT STDMETHODCALLTYPE AckCondition(DWORD dwCount, LPWSTR szAcknowledgerID, LPWSTR szComment,
                                         LPWSTR* pszSource, LPWSTR* pszConditionName, FILETIME* pftActiveTime,
                                         DWORD* pdwCookie, HRESULT** ppErrors) override;
  HRESULT STDMETHODCALLTYPE CreateAreaBrowser(REFIID riid, LPUNKNOWN* ppUnk) override;

  HRESULT STDMETHODCALLTYPE SetEventSubscriptionFilter(DWORD dwEventType, DWORD dwNumCategories,
                                                       DWORD* pdwEventCategories, DWORD dwLowSeverity,
                                                       DWORD dwHighSeverity, DWORD dwNumAreas,
                                                       LPWSTR* pszAreaList, DWORD dwNumSources,
                                                       LPWSTR* pszSourceList) override;
  HRESULT STDMETHODCALLTYPE GetEventSubscriptionFilter(DWORD* pdwEventType, DWORD* pdwNumCategories,
                                                       DWORD** ppdwEventCategories, DWORD* pdwLowSeverity,
                                                       DWORD* pdwHighSeverity, DWORD* pdwNumAreas,
                                                       LPWSTR** ppszAreaList, DWORD* pdwNumSources,
                                                       LPWSTR** ppszSourceList) override;
  HRESULT STDMETHODCALLTYPE SelectEventSubscriptionReturnedAttributes(DWORD dwEventCategory, DWORD dwCount,
                                                                      DWORD* dwAttributeIDs) override;
  HRESULT STDMETHODCALLTYPE GetEventSubscriptionReturnedAttributes(DWORD dwEventCategory, DWORD* pdwCount,
                                                                   DWORD** ppdwAttributeIDs) override;
  HRESULT STDMETHODCALLTYPE RefreshEventSubscription(DWORD dwConnection) override;
  HRESULT STDMETHODCALLTYPE CancelEventSubscriptionRefresh(DWORD dwConnection) override;
  HRESULT STDMETHODCALLTYPE GetEventSubscriptionState(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize,
                                                      OPCHANDLE* phClientSubscription) override;
  HRESULT STDMETHODCALLTYPE SetEventSubscriptionState(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize,
                                                      OPCHANDLE hClientSubscription,
                                                      DWORD* pdwRevisedBufferTime,
                                                      DWORD* pdwRevisedMaxSize) override;
};

// The one instance GetAEBuiltInCallback hands out: never destroyed.
BuiltInEventCallback& SharedBuiltInCallback();

// The host's acknowledgement of a condition (AckAECondition): as one entry
// of AckCondition without the cookie and active-time checks.
HRESULT AcknowledgeFromHost(const WCHAR* source, const WCHAR* conditionName, const WCHAR* acknowledger,
                            const WCHAR* comment) noexcept;

}  // namespace orv
