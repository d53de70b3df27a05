// The exported alarm and event functions: limit alarms, the host's own
// events and the event-callback object (orvane/orvane_alarms.h).
#include "core/boundary.h"
#include "core/library_state.h"
#include "core/task_memory.h"
#include "events/builtin_callback.h"
#include "events/event_service.h"
#include "orvane/orvane.h"
#include "server/area_browser.h"

using orv::AtBoundary;
using orv::Events;
using orv::Library;

namespace {

// The event code joins the library state when the library is loaded, before
// the host's first tag update, so that every update evaluates the limit
// alarms. (A program that links this file's functions gets it at load; one
// that does not cannot enable a limit, so no update of it could raise an
// alarm.) Out of memory at load: the first call below makes it instead.
[[maybe_unused]] const bool installedAtLoad = AtBoundary(false, [] {
  Events();
  return true;
});

}  // namespace

ORVANE_API BOOL SetItemLevelAlarm(DWORD handle, LONG kind, FLOAT limit, DWORD severity, BOOL enabled) {
  return AtBoundary<BOOL>(FALSE, [&] {
    Events();
    return orv::SetLevelAlarm(Library(), Events().conditions, handle, kind, limit, severity, enabled) ? TRUE
                                                                                                      : FALSE;
  });
}

ORVANE_API BOOL GetItemLevelAlarm(DWORD handle, LONG kind, FLOAT* limit, DWORD* severity, BOOL* enabled) {
  return AtBoundary<BOOL>(FALSE, [&] {
    return orv::GetLevelAlarm(Library(), handle, kind, limit, severity, enabled) ? TRUE : FALSE;
  });
}

ORVANE_API BOOL UserAEMessage(LPCWSTR text, DWORD severity) {
  return AtBoundary<BOOL>(FALSE, [&] {
    orv::PublishUserMessage(Events().delivery, text, severity);
    return TRUE;
  });
}

ORVANE_API BOOL UserAEMessageEx(ONEVENTSTRUCT event) {
  return AtBoundary<BOOL>(FALSE, [&] {
    orv::PublishHostEvent(Events().delivery, event);
    return TRUE;
  });
}

ORVANE_API BOOL SetAEServerCallback(LONG flag, CQzAExCallback* callback) {
  orv::EventService* events = AtBoundary<orv::EventService*>(nullptr, [] { return &Events(); });
  if (events == nullptr) {
    // The library owns the object it was given, even when it cannot keep it.
    if (callback != nullptr) callback->Destroy();
    return FALSE;
  }
  Library().builtInAlarms.store(flag == 0 ? 1 : 0);
  return events->callbacks.install(callback) ? TRUE : FALSE;
}

ORVANE_API HRESULT GetAEServerStatus(FILETIME lastUpdateTime, OPCEVENTSERVERSTATUS** status) {
  return orv::DefaultEventServerStatus(lastUpdateTime, status);
}

ORVANE_API HRESULT CreateAEAreaBrowser(REFIID riid, LPUNKNOWN* browser) {
  return CIOPCEventAreaBrowser::Create(riid, reinterpret_cast<void**>(browser));
}

ORVANE_API BOOL UserAEMessageInArea(ONEVENTSTRUCT event, LPCWSTR area) {
  return AtBoundary<BOOL>(FALSE, [&] {
    orv::PublishHostEvent(Events().delivery, event, area);
    return TRUE;
  });
}

ORVANE_API CQzAExCallback* GetAEBuiltInCallback(void) {
  return AtBoundary<CQzAExCallback*>(nullptr, [] {
    Events();
    return &orv::SharedBuiltInCallback();
  });
}

ORVANE_API HRESULT AckAECondition(LPCWSTR source, LPCWSTR conditionName, LPCWSTR acknowledger,
                                  LPCWSTR comment) {
  return orv::AcknowledgeFromHost(source, conditionName, acknowledger, comment);
}

namespace {

void FreeConditionEntries(DWORD count, ORVANE_AE_CONDITION* conditions) {
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(conditions[i].source);
    CoTaskMemFree(conditions[i].subcondition);
    CoTaskMemFree(conditions[i].acknowledger);
    CoTaskMemFree(conditions[i].comment);
  }
  CoTaskMemFree(conditions);
}

// The listed conditions, copied under the global lock.
std::vector<orv::LevelCondition> ListedConditions(std::vector<DWORD>& cookies) {
  std::vector<orv::LevelCondition> copies;
  orv::LibraryState& state = Library();
  orv::LockGuard guard(state.lock);
  Events().conditions.forEach(state,
                              [&](DWORD cookie, const orv::LevelCondition& condition, orv::CProcessTag&) {
                                copies.push_back(condition);
                                cookies.push_back(cookie);
                              });
  return copies;
}

}  // namespace

ORVANE_API BOOL GetAEConditions(DWORD* count, ORVANE_AE_CONDITION** conditions) {
  if (count == nullptr || conditions == nullptr) return FALSE;
  *count = 0;
  *conditions = nullptr;
  return AtBoundary<BOOL>(FALSE, [&] {
    std::vector<DWORD> cookies;
    const std::vector<orv::LevelCondition> copies = ListedConditions(cookies);
    const auto n = static_cast<DWORD>(copies.size());
    auto* list = static_cast<ORVANE_AE_CONDITION*>(orv::AllocTaskMemory(n * sizeof(ORVANE_AE_CONDITION)));
    if (list == nullptr) return FALSE;
    bool complete = true;
    for (DWORD i = 0; i < n; ++i) {
      const orv::LevelCondition& c = copies[i];
      ORVANE_AE_CONDITION& entry = list[i];
      entry.tagHandle = cookies[i];
      entry.state = c.stateBits();
      entry.quality = c.quality;
      entry.alarmKind = c.state;
      entry.severity = c.severity;
      entry.activeTime = c.activeTime;
      entry.lastAckTime = c.ackTime;
      entry.source = orv::DuplicateWideString(c.source.c_str(), true);
      entry.subcondition = orv::DuplicateWideString(orv::SubconditionName(c.state), true);
      entry.acknowledger = orv::DuplicateWideString(c.acknowledger.c_str(), true);
      entry.comment = orv::DuplicateWideString(c.comment.c_str(), true);
      complete = complete && entry.source != nullptr && entry.subcondition != nullptr &&
                 entry.acknowledger != nullptr && entry.comment != nullptr;
    }
    if (!complete) {
      FreeConditionEntries(n, list);
      return FALSE;
    }
    *count = n;
    *conditions = list;
    return TRUE;
  });
}

ORVANE_API void FreeAEConditions(DWORD count, ORVANE_AE_CONDITION* conditions) {
  if (conditions != nullptr) FreeConditionEntries(count, conditions);
}
