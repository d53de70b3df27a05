/*
 * Answers OPC event clients from the limit alarm conditions and from the settings of the
 * subscription being called. Conditions are read and changed under the global lock, and an event
 * that results from a change is published before that lock is released, while most answers are
 * assembled from copies after it. Settings methods find their subscription through
 * COPCEventSubscription::InCall, so they work only inside a subscription's call, and they replace
 * its settings as a whole instead of editing them in place. Arrays and strings handed out are task
 * memory that passes to the caller, and a failing call frees what it had gathered.
 */
#include "events/builtin_callback.h"

#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "core/boundary.h"
#include "core/library_state.h"
#include "events/conditions.h"
#include "events/event_service.h"
#include "events/event_subscription.h"

namespace orv {
namespace {

// One bit for each kind of criterion that SetEventSubscriptionFilter hands to EventFilter::assign:
// event type, categories, severity range, areas and sources. A criterion added or dropped there
// has to change here too, because QueryAvailableFilters reports this mask as it stands.
constexpr DWORD kFilterMask = OPC_FILTER_BY_EVENT | OPC_FILTER_BY_CATEGORY | OPC_FILTER_BY_SEVERITY |
                              OPC_FILTER_BY_AREA | OPC_FILTER_BY_SOURCE;

// One row supplies the same index of the three parallel arrays that QueryEventAttributes returns,
// and its id is what IsAttributeOf accepts in a selection.
struct AttributeInfo {
  DWORD id;
  const WCHAR* description;
  VARTYPE type;
};

// The attributes of the condition categories; simple events have none.
constexpr AttributeInfo kConditionAttributes[] = {
    {kAttributeAckComment, OLESTR("Acknowledge Comment"), VT_BSTR},
    {kAttributeAreas, OLESTR("Areas"), VT_BSTR},
    {kAttributeCurrentValue, OLESTR("Current Value"), VT_VARIANT},
};

// Decides which categories have attributes, not which have named conditions: the discrete category
// passes here, yet QueryConditionNames gives it an empty list.
bool IsConditionCategory(DWORD category) {
  return category == kCategoryLevel || category == kCategoryDiscrete;
}

// Both condition categories share the one table, so an id valid for one is valid for the other;
// for a category outside the two, every id is refused.
bool IsAttributeOf(DWORD category, DWORD id) {
  if (!IsConditionCategory(category)) return false;
  for (const AttributeInfo& attribute : kConditionAttributes) {
    if (attribute.id == id) return true;
  }
  return false;
}

// Null is tested before a view is built from the pointer, so callers can pass a client's name
// unchecked.
bool IsLevelCondition(const WCHAR* name) {
  return name != nullptr && WStringView(name) == WStringView(kLevelConditionName);
}

// Queues a condition event for every subscription. Under the global lock, so
// that the events of one condition keep their order.
void PublishCondition(LibraryState& state, std::unique_ptr<COPCEventNotification> record)
    ORV_REQUIRES(state.lock) {
  state.lock.assertHeld();
  // Callers pass on whatever setEnabled or acknowledge left them, without looking, so a null
  // record is simply dropped. So is a record that no subscription is there to receive.
  if (!record || !Events().delivery.anySubscription()) return;
  Events().delivery.publish(EventRecord(std::move(record)));
}

// The subscription of the IOPCEventSubscriptionMgt call in progress.
COPCEventSubscription* Subscription() {
  // The result can be null, and each caller has to test it and answer E_UNEXPECTED.
  return COPCEventSubscription::InCall();
}

// A change of the calling subscription's settings: `change` edits a copy.
template <typename Change>
HRESULT ChangeSettings(Change&& change) {
  COPCEventSubscription* subscription = Subscription();
  if (subscription == nullptr) return E_UNEXPECTED;
  EventDelivery& delivery = Events().delivery;
  // The settings in force stay untouched until replaceSettings puts the finished object in their
  // place. The copy still shares its filter with the original, so a change must assign a new
  // filter and not edit the one it finds.
  auto changed = std::make_shared<SubscriptionSettings>(*delivery.settingsOf(*subscription));
  const HRESULT hr = change(*changed);
  // A refusal leaves before stateKept is set and before anything is replaced, so the subscription
  // goes on with its old settings.
  if (FAILED(hr)) return hr;
  changed->stateKept = true;
  delivery.replaceSettings(*subscription, std::move(changed));
  return hr;
}

// Takes the global lock for itself and lets it go on return. EnableAreas, which holds the lock
// already, reads the qualifier directly.
WCHAR Qualifier() {
  LibraryState& state = Library();
  LockGuard guard(state.lock);
  return state.addressSpace.qualifierChar();
}

// `source` equals `area` or lies below it.
bool InArea(const WString& sourceArea, WStringView area, WCHAR qualifier) {
  const WStringView whole(sourceArea);
  // A shared beginning is not enough, so the character after it decides. With '.' as qualifier and
  // the area "Plant.Line1" (11 characters), "Plant.Line1.Pump" has '.' at index 11 and matches,
  // while "Plant.Line10" has '0' there and does not. The size test comes first, which keeps index
  // 11 inside the string once equal length is ruled out.
  if (whole.size() < area.size() || whole.substr(0, area.size()) != area) return false;
  return whole.size() == area.size() || whole[area.size()] == qualifier;
}

// Enables or disables the conditions of the listed sources: E_INVALIDARG,
// with nothing changed, when a name has no condition.
HRESULT EnableSources(DWORD count, LPWSTR* sources, bool enabled) {
  LibraryState& state = Library();
  ConditionDatabase& conditions = Events().conditions;
  LockGuard guard(state.lock);
  // The work takes two passes: this list is filled completely before the first condition is
  // changed, which is what lets a bad name return with nothing done. The lock is held across both
  // passes because the list keeps plain pointers into the database.
  std::vector<LevelCondition*> found;
  found.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    LevelCondition* condition = sources[i] != nullptr ? conditions.find(state, sources[i]) : nullptr;
    if (condition == nullptr) return E_INVALIDARG;
    found.push_back(condition);
  }
  // A source named twice is in the list twice and goes through setEnabled twice. With a count of
  // zero the list is empty and the call succeeds.
  for (LevelCondition* condition : found) {
    CProcessTag* tag = state.addressSpace.lookup(condition->source);
    PublishCondition(state, conditions.setEnabled(state, *condition, *tag, enabled));
  }
  return S_OK;
}

// As EnableSources for every condition in (or below) the listed areas; an
// area in which no condition lies is E_INVALIDARG.
HRESULT EnableAreas(DWORD count, LPWSTR* areas, bool enabled) {
  LibraryState& state = Library();
  ConditionDatabase& conditions = Events().conditions;
  LockGuard guard(state.lock);
  const WCHAR qualifier = state.addressSpace.qualifierChar();
  // Parallel to `cookies`: index i in both, and in `chosen` below, means the same condition. Areas
  // are worked out once here, not again for every listed name.
  std::vector<WString> areaOf;
  std::vector<DWORD> cookies;
  conditions.forEach(state, [&](DWORD cookie, const LevelCondition& condition, CProcessTag&) {
    areaOf.push_back(ConditionDatabase::AreaOf(condition.source, qualifier));
    cookies.push_back(cookie);
  });
  // A mark for each condition, not a list of matches, so overlapping areas count once: with
  // "Plant" and "Plant.Line1" listed, a condition in "Plant.Line1" is marked twice but switched,
  // and published, a single time.
  std::vector<bool> chosen(cookies.size(), false);
  for (DWORD a = 0; a < count; ++a) {
    if (areas[a] == nullptr) return E_INVALIDARG;
    const WStringView area(areas[a]);
    bool any = false;
    for (size_t i = 0; i < cookies.size(); ++i) {
      if (!InArea(areaOf[i], area, qualifier)) continue;
      chosen[i] = true;
      any = true;
    }
    // Still before the first change, since conditions are switched only in the loop after this
    // one. One bad area therefore leaves those matched earlier as they were.
    if (!any) return E_INVALIDARG;
  }
  for (size_t i = 0; i < cookies.size(); ++i) {
    if (!chosen[i]) continue;
    // The cookie that forEach hands out is a tag handle, so it resolves to the tag, and the tag's
    // item ID leads back to the condition. AcknowledgeFromHost relies on the same equality when it
    // passes a tag handle as the cookie.
    CProcessTag* tag = state.addressSpace.resolve(cookies[i]);
    LevelCondition* condition = conditions.find(state, tag->itemId());
    if (condition != nullptr)
      PublishCondition(state, conditions.setEnabled(state, *condition, *tag, enabled));
  }
  return S_OK;
}

// Frees what FillConditionState allocated.
void FreeConditionState(OPCCONDITIONSTATE* record) {
  // Also takes a record that was only partly filled, as CoTaskMemFree ignores null. For that the
  // record must have started out zeroed, so that a field not reached yet reads as null or zero.
  CoTaskMemFree(record->szActiveSubCondition);
  CoTaskMemFree(record->szASCDefinition);
  CoTaskMemFree(record->szASCDescription);
  CoTaskMemFree(record->szAcknowledgerID);
  CoTaskMemFree(record->szComment);
  // GetConditionState sets dwNumSCs before it allocates these arrays, so a nonzero count does not
  // prove that an array exists; each is tested before it is indexed.
  for (DWORD i = 0; i < record->dwNumSCs; ++i) {
    if (record->pszSCNames != nullptr) CoTaskMemFree(record->pszSCNames[i]);
    if (record->pszSCDefinitions != nullptr) CoTaskMemFree(record->pszSCDefinitions[i]);
    if (record->pszSCDescriptions != nullptr) CoTaskMemFree(record->pszSCDescriptions[i]);
  }
  CoTaskMemFree(record->pszSCNames);
  CoTaskMemFree(record->pszSCDefinitions);
  CoTaskMemFree(record->pdwSCSeverities);
  CoTaskMemFree(record->pszSCDescriptions);
  // The values are cleared before their array goes, because a VARIANT may own a string or another
  // resource that freeing the array alone would leak.
  if (record->pEventAttributes != nullptr) {
    for (DWORD i = 0; i < record->dwNumEventAttrs; ++i) VariantClear(&record->pEventAttributes[i]);
  }
  CoTaskMemFree(record->pEventAttributes);
  CoTaskMemFree(record->pErrors);
  CoTaskMemFree(record);
}

}  // namespace

// --- Slots 2 to 15 -----------------------------------------------------------

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::QueryAvailableFilters(DWORD* pdwFilterMask) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (pdwFilterMask == nullptr) return E_INVALIDARG;
    *pdwFilterMask = kFilterMask;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::QueryConditionNames(DWORD dwEventCategory, DWORD* pdwCount,
                                                                    LPWSTR** ppszConditionNames) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    // From here on a failure leaves a count of zero and a null array, since both outputs are
    // cleared before the category is looked at.
    if (pdwCount == nullptr || ppszConditionNames == nullptr) return E_INVALIDARG;
    *pdwCount = 0;
    *ppszConditionNames = nullptr;
    // An unknown category is an error, while a known one without conditions of its own succeeds
    // with an empty list.
    if (!IsKnownCategory(dwEventCategory)) return E_INVALIDARG;
    // Only the limit alarms are Orvane's own conditions; a host's messages
    // name their own.
    if (dwEventCategory != kCategoryLevel) return S_OK;
    // TaskStrings takes an array of pointers, and the address of this local serves as an array of
    // one.
    const WCHAR* name = kLevelConditionName;
    if (FAILED(TaskStrings(&name, 1, ppszConditionNames))) return E_OUTOFMEMORY;
    *pdwCount = 1;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::QuerySubConditionNames(LPWSTR szConditionName,
                                                                       DWORD* pdwCount,
                                                                       LPWSTR** ppszSubConditionNames) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (pdwCount == nullptr || ppszSubConditionNames == nullptr) return E_INVALIDARG;
    *pdwCount = 0;
    *ppszSubConditionNames = nullptr;
    if (!IsLevelCondition(szConditionName)) return E_INVALIDARG;
    // Subconditions are numbered from 1, because 0 stands for none, as GetConditionState shows
    // when it picks empty texts for it. Position 0 of the returned array therefore holds the name
    // of subcondition 1.
    const WCHAR* names[4] = {SubconditionName(1), SubconditionName(2), SubconditionName(3),
                             SubconditionName(4)};
    if (FAILED(TaskStrings(names, 4, ppszSubConditionNames))) return E_OUTOFMEMORY;
    *pdwCount = 4;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::QuerySourceConditions(LPWSTR szSource, DWORD* pdwCount,
                                                                      LPWSTR** ppszConditionNames) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (pdwCount == nullptr || ppszConditionNames == nullptr) return E_INVALIDARG;
    *pdwCount = 0;
    *ppszConditionNames = nullptr;
    if (szSource == nullptr) return E_INVALIDARG;
    // Carries the answer out of the locked block, so that the strings are allocated after the
    // global lock is released.
    bool hasCondition = false;
    {
      LibraryState& state = Library();
      LockGuard guard(state.lock);
      const CProcessTag* tag = state.addressSpace.lookup(WStringView(szSource));
      // A name that is unknown, or that stands for something other than a tag, is an error. A tag
      // without a condition is not: it gives S_OK and an empty list.
      if (tag == nullptr || !tag->isTag()) return E_INVALIDARG;
      hasCondition = Events().conditions.find(state, WStringView(szSource)) != nullptr;
    }
    if (!hasCondition) return S_OK;
    const WCHAR* name = kLevelConditionName;
    if (FAILED(TaskStrings(&name, 1, ppszConditionNames))) return E_OUTOFMEMORY;
    *pdwCount = 1;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::QueryEventAttributes(DWORD dwEventCategory, DWORD* pdwCount,
                                                                     DWORD** ppdwAttrIDs,
                                                                     LPWSTR** ppszAttrDescs,
                                                                     VARTYPE** ppvtAttrTypes) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (pdwCount == nullptr || ppdwAttrIDs == nullptr || ppszAttrDescs == nullptr || ppvtAttrTypes == nullptr)
      return E_INVALIDARG;
    *pdwCount = 0;
    *ppdwAttrIDs = nullptr;
    *ppszAttrDescs = nullptr;
    *ppvtAttrTypes = nullptr;
    if (!IsKnownCategory(dwEventCategory)) return E_INVALIDARG;
    // A known category without attributes succeeds with a count of zero and three null arrays.
    if (!IsConditionCategory(dwEventCategory)) return S_OK;
    // Taken from the table, so a row added there is reported without a change here.
    constexpr DWORD kCount = sizeof kConditionAttributes / sizeof kConditionAttributes[0];
    const WCHAR* texts[kCount];
    for (DWORD i = 0; i < kCount; ++i) texts[i] = kConditionAttributes[i].description;
    auto* ids = static_cast<DWORD*>(TaskMemory(kCount * sizeof(DWORD)));
    auto* types = static_cast<VARTYPE*>(TaskMemory(kCount * sizeof(VARTYPE)));
    LPWSTR* descriptions = nullptr;
    // TaskStrings comes last in the test, so on failure only the two plain arrays can be ours to
    // free. Either of them may be null, which CoTaskMemFree accepts.
    if (ids == nullptr || types == nullptr || FAILED(TaskStrings(texts, kCount, &descriptions))) {
      CoTaskMemFree(ids);
      CoTaskMemFree(types);
      return E_OUTOFMEMORY;
    }
    // The same index ties the arrays together: at 1 the client finds kAttributeAreas, "Areas" and
    // VT_BSTR.
    for (DWORD i = 0; i < kCount; ++i) {
      ids[i] = kConditionAttributes[i].id;
      types[i] = kConditionAttributes[i].type;
    }
    *pdwCount = kCount;
    *ppdwAttrIDs = ids;
    *ppszAttrDescs = descriptions;
    *ppvtAttrTypes = types;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::GetConditionState(LPWSTR szSource, LPWSTR szConditionName,
                                                                  DWORD dwNumEventAttrs,
                                                                  DWORD* pdwAttributeIDs,
                                                                  OPCCONDITIONSTATE** ppConditionState) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (ppConditionState == nullptr) return E_INVALIDARG;
    *ppConditionState = nullptr;
    if (szSource == nullptr || !IsLevelCondition(szConditionName)) return E_INVALIDARG;
    if (dwNumEventAttrs != 0 && pdwAttributeIDs == nullptr) return E_INVALIDARG;
    LibraryState& state = Library();
    // A snapshot: what the answer needs from the condition and its tag is copied under the lock,
    // and the many allocations below then run without it.
    LevelCondition copy;
    std::unique_ptr<COPCEventNotification> now;
    FLOAT limits[kAlarmSlots];
    DWORD severities[kAlarmSlots];
    {
      LockGuard guard(state.lock);
      LevelCondition* condition = Events().conditions.find(state, WStringView(szSource));
      if (condition == nullptr) return E_INVALIDARG;
      CProcessTag* tag = state.addressSpace.lookup(WStringView(szSource));
      copy = *condition;
      // Set on the copy only, so asking for the state does not alter the quality stored with the
      // condition.
      copy.quality = tag->quality;  // the tag's quality now
      // Built only for its attribute values, which are matched against the requested ids further
      // down; the last argument asks for them.
      now = Events().conditions.describe(state, copy, *tag, 0, true);
      // Slots count from 0 and subconditions from 1, so slot 0 holds the limit and severity of
      // subcondition 1.
      for (LONG slot = 0; slot < kAlarmSlots; ++slot) {
        limits[slot] = tag->limitAlarms().limits[slot].limit;
        severities[slot] = tag->limitAlarms().limits[slot].severity;
      }
    }
    auto* record = static_cast<OPCCONDITIONSTATE*>(TaskMemory(sizeof(OPCCONDITIONSTATE)));
    if (record == nullptr) return E_OUTOFMEMORY;
    // An inactive condition is described by the subcondition it was last in. Active in 3, it shows
    // 3 and limits[2]; inactive after 4, it shows 4 and limits[3], but with severity 0. A value of
    // 0 gives empty strings, not null ones, and keeps shown - 1 from being used as an index.
    const LONG shown = copy.active() ? copy.state : copy.lastActiveState;
    record->wState = copy.stateBits();
    record->wQuality = copy.quality;
    record->ftLastAckTime = copy.ackTime;
    record->ftSubCondLastActive = copy.subconditionTime;
    record->ftCondLastActive = copy.activeTime;
    record->ftCondLastInactive = copy.inactiveTime;
    record->dwASCSeverity = copy.active() ? copy.severity : 0;
    record->szActiveSubCondition = TaskString(shown != 0 ? SubconditionName(shown) : OLESTR(""));
    // The temporary string behind c_str() lives until the end of the statement, long enough for
    // TaskString to copy it.
    record->szASCDefinition =
        TaskString(shown != 0 ? SubconditionDefinition(shown, limits[shown - 1]).c_str() : OLESTR(""));
    record->szASCDescription = TaskString(shown != 0 ? StateMessage(shown) : OLESTR(""));
    record->szAcknowledgerID = TaskString(copy.acknowledger.c_str());
    record->szComment = TaskString(copy.comment.c_str());
    // Failures are collected in this flag instead of returning one by one, so there is a single
    // place, at the end, that frees the record.
    bool complete = record->szActiveSubCondition != nullptr && record->szASCDefinition != nullptr &&
                    record->szASCDescription != nullptr && record->szAcknowledgerID != nullptr &&
                    record->szComment != nullptr;
    record->dwNumSCs = kAlarmSlots;
    record->pszSCNames = static_cast<LPWSTR*>(TaskMemory(kAlarmSlots * sizeof(LPWSTR)));
    record->pszSCDefinitions = static_cast<LPWSTR*>(TaskMemory(kAlarmSlots * sizeof(LPWSTR)));
    record->pdwSCSeverities = static_cast<DWORD*>(TaskMemory(kAlarmSlots * sizeof(DWORD)));
    record->pszSCDescriptions = static_cast<LPWSTR*>(TaskMemory(kAlarmSlots * sizeof(LPWSTR)));
    complete = complete && record->pszSCNames != nullptr && record->pszSCDefinitions != nullptr &&
               record->pdwSCSeverities != nullptr && record->pszSCDescriptions != nullptr;
    // The flag is part of the loop condition, so the first failed string ends the loop and the
    // remaining entries stay as TaskMemory delivered them. Here too subcondition 1 goes to index
    // 0.
    for (LONG slot = 1; complete && slot <= kAlarmSlots; ++slot) {
      record->pszSCNames[slot - 1] = TaskString(SubconditionName(slot));
      record->pszSCDefinitions[slot - 1] = TaskString(SubconditionDefinition(slot, limits[slot - 1]).c_str());
      record->pszSCDescriptions[slot - 1] = TaskString(StateMessage(slot));
      record->pdwSCSeverities[slot - 1] = severities[slot - 1];
      complete = record->pszSCNames[slot - 1] != nullptr && record->pszSCDefinitions[slot - 1] != nullptr &&
                 record->pszSCDescriptions[slot - 1] != nullptr;
    }
    if (complete && dwNumEventAttrs != 0) {
      // VariantCopy clears its destination first, so each element has to be a valid empty VARIANT
      // beforehand; the code counts on TaskMemory returning zeroed memory, which reads as
      // VT_EMPTY.
      record->pEventAttributes = static_cast<VARIANT*>(TaskMemory(dwNumEventAttrs * sizeof(VARIANT)));
      record->pErrors = static_cast<HRESULT*>(TaskMemory(dwNumEventAttrs * sizeof(HRESULT)));
      complete = record->pEventAttributes != nullptr && record->pErrors != nullptr;
      // Set only once both arrays exist, because FreeConditionState clears as many values as this
      // count says.
      if (complete) record->dwNumEventAttrs = dwNumEventAttrs;
      for (DWORD i = 0; complete && i < dwNumEventAttrs; ++i) {
        // The error stands unless a matching id is found below, in which case the result of the
        // copy replaces it. An unknown id thus spoils its own entry and not the call.
        record->pErrors[i] = E_INVALIDARG;  // VT_EMPTY for an attribute the condition does not have
        for (size_t a = 0; a < now->attributeIds.size(); ++a) {
          if (now->attributeIds[a] != pdwAttributeIDs[i]) continue;
          record->pErrors[i] = VariantCopy(&record->pEventAttributes[i], &now->attributes[a]);
          // Only lack of memory fails the whole call; another copy error stays in pErrors for that
          // attribute.
          complete = record->pErrors[i] != E_OUTOFMEMORY;
        }
      }
    }
    if (!complete) {
      FreeConditionState(record);
      return E_OUTOFMEMORY;
    }
    *ppConditionState = record;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::EnableConditionByArea(DWORD dwNumAreas, LPWSTR* pszAreas) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    // A null array is accepted with a count of zero; EnableAreas then finds nothing to do and
    // returns S_OK.
    if (dwNumAreas != 0 && pszAreas == nullptr) return E_INVALIDARG;
    return EnableAreas(dwNumAreas, pszAreas, true);
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::EnableConditionBySource(DWORD dwNumSources,
                                                                        LPWSTR* pszSources) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (dwNumSources != 0 && pszSources == nullptr) return E_INVALIDARG;
    // The names here are item IDs looked up exactly, with no search below them, unlike the area
    // variant.
    return EnableSources(dwNumSources, pszSources, true);
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::DisableConditionByArea(DWORD dwNumAreas, LPWSTR* pszAreas) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (dwNumAreas != 0 && pszAreas == nullptr) return E_INVALIDARG;
    // Shares the code of EnableConditionByArea apart from this flag, so one area without a
    // condition keeps the whole list from being disabled.
    return EnableAreas(dwNumAreas, pszAreas, false);
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::DisableConditionBySource(DWORD dwNumSources,
                                                                         LPWSTR* pszSources) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (dwNumSources != 0 && pszSources == nullptr) return E_INVALIDARG;
    // One unknown source refuses the whole list, as when enabling.
    return EnableSources(dwNumSources, pszSources, false);
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::AckCondition(DWORD dwCount, LPWSTR szAcknowledgerID,
                                                             LPWSTR szComment, LPWSTR* pszSource,
                                                             LPWSTR* pszConditionName,
                                                             FILETIME* pftActiveTime, DWORD* pdwCookie,
                                                             HRESULT** ppErrors) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (ppErrors == nullptr) return E_INVALIDARG;
    *ppErrors = nullptr;
    // The acknowledger and the comment are not tested here, but handed to acknowledge as the
    // client gave them. A count of zero is refused, unlike in the enabling methods.
    if (dwCount == 0 || pszSource == nullptr || pszConditionName == nullptr || pftActiveTime == nullptr ||
        pdwCookie == nullptr)
      return E_INVALIDARG;
    // Allocated before the first acknowledgement, so that running out of memory cannot leave
    // conditions acknowledged with no results to report.
    auto* errors = static_cast<HRESULT*>(TaskMemory(static_cast<SIZE_T>(dwCount) * sizeof(HRESULT)));
    if (errors == nullptr) return E_OUTOFMEMORY;
    LibraryState& state = Library();
    ConditionDatabase& conditions = Events().conditions;
    bool allAcked = true;
    {
      LockGuard guard(state.lock);
      for (DWORD i = 0; i < dwCount; ++i) {
        // A null source, another condition name or a source without a condition costs only its own
        // item an E_INVALIDARG; the loop goes on with the next.
        LevelCondition* condition = pszSource[i] != nullptr && IsLevelCondition(pszConditionName[i])
                                        ? conditions.find(state, WStringView(pszSource[i]))
                                        : nullptr;
        std::unique_ptr<COPCEventNotification> record;
        errors[i] = condition == nullptr
                        ? E_INVALIDARG
                        : conditions.acknowledge(state, *condition, pdwCookie[i], &pftActiveTime[i],
                                                 szAcknowledgerID, szComment, &record);
        // Published inside the loop and under the lock, so events leave in the order of the items.
        // An item that produced no record passes null, which PublishCondition drops.
        PublishCondition(state, std::move(record));
        // Compared with S_OK and not tested with SUCCEEDED, so any other success code also counts
        // as not fully done. Results of S_OK, E_INVALIDARG, S_OK make the call return S_FALSE,
        // with the third item still acknowledged.
        allAcked = allAcked && errors[i] == S_OK;
      }
    }
    *ppErrors = errors;
    return allAcked ? S_OK : S_FALSE;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::CreateAreaBrowser(REFIID riid, LPUNKNOWN* ppUnk) {
  // The browser walks the tag tree with the DA browse, above this folder:
  // reached through its export.
  return CreateAEAreaBrowser(riid, ppUnk);
}

// --- Slots 16 to 23: the calling subscription's own settings ---------------

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::SetEventSubscriptionFilter(
    DWORD dwEventType, DWORD dwNumCategories, DWORD* pdwEventCategories, DWORD dwLowSeverity,
    DWORD dwHighSeverity, DWORD dwNumAreas, LPWSTR* pszAreaList, DWORD dwNumSources, LPWSTR* pszSourceList) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if ((dwNumCategories != 0 && pdwEventCategories == nullptr) ||
        (dwNumAreas != 0 && pszAreaList == nullptr) || (dwNumSources != 0 && pszSourceList == nullptr))
      return E_INVALIDARG;
    // Fetched before the settings are touched, so the global lock is no longer held by this call
    // when assign runs.
    const WCHAR qualifier = Qualifier();
    return ChangeSettings([&](SubscriptionSettings& settings) {
      // Filled from nothing, so criteria of the previous filter do not linger, and put into the
      // settings only if assign accepts every argument.
      auto filter = std::make_shared<EventFilter>();
      const HRESULT hr =
          filter->assign(dwEventType, dwNumCategories, pdwEventCategories, dwLowSeverity, dwHighSeverity,
                         dwNumAreas, pszAreaList, dwNumSources, pszSourceList, qualifier);
      if (SUCCEEDED(hr)) settings.filter = std::move(filter);
      return hr;
    });
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::GetEventSubscriptionFilter(
    DWORD* pdwEventType, DWORD* pdwNumCategories, DWORD** ppdwEventCategories, DWORD* pdwLowSeverity,
    DWORD* pdwHighSeverity, DWORD* pdwNumAreas, LPWSTR** ppszAreaList, DWORD* pdwNumSources,
    LPWSTR** ppszSourceList) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (pdwEventType == nullptr || pdwNumCategories == nullptr || ppdwEventCategories == nullptr ||
        pdwLowSeverity == nullptr || pdwHighSeverity == nullptr || pdwNumAreas == nullptr ||
        ppszAreaList == nullptr || pdwNumSources == nullptr || ppszSourceList == nullptr)
      return E_INVALIDARG;
    COPCEventSubscription* subscription = Subscription();
    if (subscription == nullptr) return E_UNEXPECTED;
    // This local keeps the settings alive to the end of the call; the filter reference and the
    // string pointers collected below point into them.
    const Settings settings = Events().delivery.settingsOf(*subscription);
    const EventFilter& filter = *settings->filter;
    const auto categoryCount = static_cast<DWORD>(filter.categories().size());
    // Made even for an empty list, because null is read as out of memory in the test below; an
    // empty array is released again before the answer is given.
    auto* categories = static_cast<DWORD*>(TaskMemory(categoryCount * sizeof(DWORD)));
    std::vector<const WCHAR*> areaTexts, sourceTexts;
    for (const WString& area : filter.areas()) areaTexts.push_back(area.c_str());
    for (const WString& source : filter.sources()) sourceTexts.push_back(source.c_str());
    LPWSTR* areas = nullptr;
    LPWSTR* sources = nullptr;
    const auto areaCount = static_cast<DWORD>(areaTexts.size());
    const auto sourceCount = static_cast<DWORD>(sourceTexts.size());
    if (categories == nullptr || FAILED(TaskStrings(areaTexts.data(), areaCount, &areas)) ||
        FAILED(TaskStrings(sourceTexts.data(), sourceCount, &sources))) {
      // The sources are tried last, so they need no freeing here. If the areas were not reached or
      // failed, `areas` is expected to be null and the loop is skipped.
      CoTaskMemFree(categories);
      for (DWORD i = 0; areas != nullptr && i < areaCount; ++i) CoTaskMemFree(areas[i]);
      CoTaskMemFree(areas);
      return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < categoryCount; ++i) categories[i] = filter.categories()[i];
    // An empty list is handed over as no array at all.
    if (categoryCount == 0) CoTaskMemFree(std::exchange(categories, nullptr));
    // std::exchange sets the variable to null as it frees the array, so the output assigned below
    // cannot point to released memory.
    if (areaCount == 0) CoTaskMemFree(std::exchange(areas, nullptr));
    if (sourceCount == 0) CoTaskMemFree(std::exchange(sources, nullptr));
    *pdwEventType = filter.eventTypes();
    *pdwNumCategories = categoryCount;
    *ppdwEventCategories = categories;
    *pdwLowSeverity = filter.lowSeverity();
    *pdwHighSeverity = filter.highSeverity();
    *pdwNumAreas = areaCount;
    *ppszAreaList = areas;
    *pdwNumSources = sourceCount;
    *ppszSourceList = sources;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::SelectEventSubscriptionReturnedAttributes(
    DWORD dwEventCategory, DWORD dwCount, DWORD* dwAttributeIDs) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (dwCount != 0 && dwAttributeIDs == nullptr) return E_INVALIDARG;
    if (!IsKnownCategory(dwEventCategory)) return E_INVALIDARG;
    // The whole list is checked before any setting changes, so one bad id keeps the earlier
    // selection. A category without attributes accepts only an empty list.
    for (DWORD i = 0; i < dwCount; ++i) {
      if (!IsAttributeOf(dwEventCategory, dwAttributeIDs[i])) return E_INVALIDARG;
    }
    return ChangeSettings([&](SubscriptionSettings& settings) {
      std::vector<DWORD> ids(dwAttributeIDs, dwAttributeIDs + dwCount);
      // Keeps one entry per category: a new selection replaces the old list and does not add to
      // it. Selecting two ids and later one of them leaves one entry with one id; a category not
      // selected before is appended.
      for (auto& entry : settings.returned) {
        if (entry.first != dwEventCategory) continue;
        entry.second = std::move(ids);
        return S_OK;
      }
      settings.returned.emplace_back(dwEventCategory, std::move(ids));
      return S_OK;
    });
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::GetEventSubscriptionReturnedAttributes(
    DWORD dwEventCategory, DWORD* pdwCount, DWORD** ppdwAttributeIDs) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (pdwCount == nullptr || ppdwAttributeIDs == nullptr) return E_INVALIDARG;
    *pdwCount = 0;
    *ppdwAttributeIDs = nullptr;
    if (!IsKnownCategory(dwEventCategory)) return E_INVALIDARG;
    COPCEventSubscription* subscription = Subscription();
    if (subscription == nullptr) return E_UNEXPECTED;
    const Settings settings = Events().delivery.settingsOf(*subscription);
    const std::vector<DWORD>* ids = settings->returnedFor(dwEventCategory);
    // No list for this category is a success with a count of zero and a null array.
    if (ids == nullptr) return S_OK;
    const auto count = static_cast<DWORD>(ids->size());
    auto* copy = static_cast<DWORD*>(TaskMemory(count * sizeof(DWORD)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    for (DWORD i = 0; i < count; ++i) copy[i] = (*ids)[i];
    *pdwCount = count;
    *ppdwAttributeIDs = copy;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::RefreshEventSubscription(DWORD dwConnection) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    COPCEventSubscription* subscription = Subscription();
    if (subscription == nullptr) return E_UNEXPECTED;
    // Zero is refused by itself, so it cannot match a subscription whose own cookie is zero.
    if (dwConnection == 0 || dwConnection != subscription->sinkCookie()) return E_INVALIDARG;
    EventDelivery& delivery = Events().delivery;
    // Asked before the conditions are walked, so a client that refreshes again too early does not
    // cost a pass under the global lock.
    if (delivery.refreshRunning(*subscription)) return OPC_E_BUSY;
    const Settings settings = delivery.settingsOf(*subscription);
    // Attributes are requested from describe only if the subscription has a selection for the
    // level category.
    const bool withAttributes = settings->returnedFor(kCategoryLevel) != nullptr;
    std::deque<EventRecord> records;
    {
      LibraryState& state = Library();
      ConditionDatabase& conditions = Events().conditions;
      // One hold of the lock covers the whole walk, so the records show all conditions at the same
      // moment; delivery starts after it is released.
      LockGuard guard(state.lock);
      conditions.forEach(state, [&](DWORD, const LevelCondition& condition, CProcessTag& tag) {
        state.lock.assertHeld();  // forEach's caller holds it
        // Sent are enabled conditions that are active, acknowledged or not, and those that are
        // inactive but still unacknowledged. Inactive and acknowledged means there is nothing left
        // for an operator to see.
        if (!condition.enabled || (!condition.active() && condition.acked)) return;
        std::unique_ptr<COPCEventNotification> record =
            conditions.describe(state, condition, tag, 0, withAttributes);
        // The subscription's filter is applied to a refresh as well, using the settings read at
        // the start of this call even if they are replaced meanwhile.
        if (settings->filter->accepts(*record)) records.push_back(EventRecord(std::move(record)));
      });
    }
    // Called with an empty list too, so a refresh that matches no condition still gets its answer
    // from startRefresh.
    return delivery.startRefresh(*subscription, records);
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::CancelEventSubscriptionRefresh(DWORD dwConnection) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    COPCEventSubscription* subscription = Subscription();
    if (subscription == nullptr) return E_UNEXPECTED;
    // The same test as in RefreshEventSubscription: the cookie must be nonzero and belong to this
    // subscription's sink.
    if (dwConnection == 0 || dwConnection != subscription->sinkCookie()) return E_INVALIDARG;
    return Events().delivery.cancelRefresh(*subscription);
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::GetEventSubscriptionState(BOOL* pbActive,
                                                                          DWORD* pdwBufferTime,
                                                                          DWORD* pdwMaxSize,
                                                                          OPCHANDLE* phClientSubscription) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    if (pbActive == nullptr || pdwBufferTime == nullptr || pdwMaxSize == nullptr ||
        phClientSubscription == nullptr)
      return E_INVALIDARG;
    COPCEventSubscription* subscription = Subscription();
    if (subscription == nullptr) return E_UNEXPECTED;
    // All four values come from this one object, so they belong together even if another call
    // replaces the settings meanwhile.
    const Settings settings = Events().delivery.settingsOf(*subscription);
    *pbActive = settings->active;
    *pdwBufferTime = settings->bufferTime;
    *pdwMaxSize = settings->maxSize;
    *phClientSubscription = settings->clientHandle;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE BuiltInEventCallback::SetEventSubscriptionState(
    BOOL* pbActive, DWORD* /*pdwBufferTime*/, DWORD* /*pdwMaxSize*/, OPCHANDLE hClientSubscription,
    DWORD* pdwRevisedBufferTime, DWORD* pdwRevisedMaxSize) {
  // No exception leaves: a host's object may call this.
  return ComBoundary([&]() -> HRESULT {
    // Both revised values must have somewhere to go, while pbActive may be null.
    if (pdwRevisedBufferTime == nullptr || pdwRevisedMaxSize == nullptr) return E_INVALIDARG;
    const HRESULT hr = ChangeSettings([&](SubscriptionSettings& settings) {
      // A null pointer leaves the active state alone. Any nonzero value is stored as TRUE, so a
      // client that passes 5 reads back 1.
      if (pbActive != nullptr) settings.active = *pbActive != FALSE ? TRUE : FALSE;
      // Replaced on every call, even one that only means to change the active state, so the client
      // has to pass its handle each time.
      settings.clientHandle = hClientSubscription;
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    // Every event goes at once, in a call of its own, whatever was asked for.
    *pdwRevisedBufferTime = 0;
    *pdwRevisedMaxSize = 1;
    return S_OK;
  });
}

BuiltInEventCallback& SharedBuiltInCallback() {
  // Created on first use and not deleted, so the reference stays valid until the process ends,
  // even while other static objects are being destroyed.
  static BuiltInEventCallback* const shared = new BuiltInEventCallback;
  return *shared;
}

HRESULT AcknowledgeFromHost(const WCHAR* source, const WCHAR* conditionName, const WCHAR* acknowledger,
                            const WCHAR* comment) noexcept {
  return ComBoundary([&]() -> HRESULT {
    if (source == nullptr || !IsLevelCondition(conditionName)) return E_INVALIDARG;
    LibraryState& state = Library();
    ConditionDatabase& conditions = Events().conditions;
    LockGuard guard(state.lock);
    LevelCondition* condition = conditions.find(state, WStringView(source));
    if (condition == nullptr) return E_INVALIDARG;
    CProcessTag* tag = state.addressSpace.lookup(WStringView(source));
    std::unique_ptr<COPCEventNotification> record;
    // The host names only source and condition, so the tag's own handle stands in as the cookie
    // and null is passed where a client gives the active time.
    const HRESULT hr =
        conditions.acknowledge(state, *condition, tag->handle, nullptr, acknowledger, comment, &record);
    // Done before the lock is released, like a client's acknowledgement, so this event keeps its
    // place among the others of the condition.
    PublishCondition(state, std::move(record));
    return hr;
  });
}

}  // namespace orv
