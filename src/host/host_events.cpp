// The exported alarm and event functions: limit alarms, the host's own
// events and the event-callback object (orvane/orvane_alarms.h).
#include "core/boundary.h"
#include "core/library_state.h"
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
    return orv::SetLevelAlarm(Library(), handle, kind, limit, severity, enabled) ? TRUE : FALSE;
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
