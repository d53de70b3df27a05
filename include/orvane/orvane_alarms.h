// Orvane host API: limit alarms on tags, the host's own events, and the
// event-callback object that answers Alarms and Events clients. Included by
// orvane/orvane.h; may also be included on its own.
//
// Every event (a limit alarm or a host message) goes to every event
// subscription of every connected client that has advised an IOPCEventSink.
// Delivery is queued: the function that raises an event returns at once, and
// Orvane's own delivery threads call the sinks, without any library lock
// held, one event per OnEvent call and in the order the events were raised
// for each subscription. A sink may therefore call back into the server (or a
// host function) from OnEvent. Events wait in a subscription's queue while
// its sink is busy; a queue that holds 10,000 events drops further events for
// that subscription until it has room again.
//
// The structures named here are declared in orvane/opc.h; include it to fill
// them in. CQzAExCallback, the base class of a host's event-callback object,
// is in orvane/orvane_events.h (C++ only).
#pragma once

#include "orvane/orvane_api.h"
#include "orvane/platform.h"

struct tagONEVENTSTRUCT;         // ONEVENTSTRUCT
struct tagOPCEVENTSERVERSTATUS;  // OPCEVENTSERVERSTATUS

#ifdef __cplusplus
class CQzAExCallback;
#else
typedef struct CQzAExCallback CQzAExCallback;
#endif

// The four level-alarm slots of a tag (the `kind` of SetItemLevelAlarm). Low
// slots are in alarm at or below their limit, high slots at or above it.
#define ORVANE_ALARM_LOW_LOW 1
#define ORVANE_ALARM_LOW 2
#define ORVANE_ALARM_HIGH 3
#define ORVANE_ALARM_HIGH_HIGH 4

// ---------------------------------------------------------------------------
// Limit alarms
//
// Each tag has four slots; a new tag has limits 0, 0, 100 and 100, severity
// 200 and every slot disabled. UpdateTag, UpdateTagWithTimeStamp and
// UpdateTagToList evaluate the slots against the new value (UpdateTagByName
// does not): the tag's alarm state is the first enabled slot in alarm in the
// order high-high, low-low, high, low, or normal when none is. Each change of
// the state raises one condition event (category 2, condition "Level"):
//
//   state       message                     sub-condition      severity   new state
//   normal      "Normal Condition"          "Normal"           0          enabled
//   low-low     "Low Low Limit Exceeded"    "Low Low Limit"    the slot's enabled, active
//   low         "Low Limit Exceeded"        "Low Limit"        the slot's enabled, active
//   high        "High Limit Exceeded"       "High Limit"       the slot's enabled, active
//   high-high   "High High Limit Exceeded"  "High High Limit"  the slot's enabled, active
//
// with the tag's name as source, its handle as cookie, its quality, the time
// of the change as event time and the time the condition last became active
// as active time. The change mask says what changed (active state,
// sub-condition, severity, message, acknowledgement state); every change into
// a limit waits for an acknowledgement (see the condition list below).
// A value is compared as a number: a value that has no numeric form (a word,
// an array, an object) or is NaN is in alarm in no slot; a number beyond the
// range of FLOAT compares as an infinity. Events of an update batch are
// delivered after EndUpdateTags, in update order, once every client item
// holds the batch's values.

// BOOL SetItemLevelAlarm(DWORD handle, LONG kind, FLOAT limit, DWORD severity, BOOL enabled)
//
// Sets the limit, severity and enabled flag of slot `kind` (1 to 4, see
// ORVANE_ALARM_LOW_LOW ...) of the tag. Nothing is evaluated now: the new
// limit applies from the tag's next update.
//
// Returns TRUE.
// Errors: FALSE for a handle that names no tag or a kind outside 1 to 4;
// nothing changes then.
ORVANE_API BOOL SetItemLevelAlarm(DWORD handle, LONG kind, FLOAT limit, DWORD severity, BOOL enabled);

// BOOL GetItemLevelAlarm(DWORD handle, LONG kind, FLOAT* limit, DWORD* severity, BOOL* enabled)
//
// Reads the limit, severity and enabled flag (TRUE or FALSE) of slot `kind`.
//
// Returns TRUE.
// Errors: FALSE for a handle that names no tag, a kind outside 1 to 4 or a
// null pointer; nothing is written then.
ORVANE_API BOOL GetItemLevelAlarm(DWORD handle, LONG kind, FLOAT* limit, DWORD* severity, BOOL* enabled);

// ---------------------------------------------------------------------------
// Host events

// BOOL UserAEMessage(LPCWSTR text, DWORD severity)
//
// Sends a simple event (event type 1, category 1) with the source
// "User Message", `text` as message (null is empty) and `severity`, time now.
//
// Returns TRUE, also when no client is subscribed.
// Errors: FALSE when memory runs out; no event is sent then.
ORVANE_API BOOL UserAEMessage(LPCWSTR text, DWORD severity);

// BOOL UserAEMessageEx(ONEVENTSTRUCT event)
//
// Sends an event whose every field the host fills in: each field is passed on
// as given (wReserved excepted, always 0), including ftTime and dwCookie.
// Null string fields are sent as empty strings. The dwNumEventAttrs values of
// pEventAttributes are copied deeply (a VT_BYREF value as the value it
// refers to; a value that cannot be copied is sent as VT_EMPTY); a null
// pEventAttributes sends no attribute. The host's structure is not changed
// and may be freed as soon as the function returns.
//
//   ONEVENTSTRUCT e = {0};
//   e.szSource = (LPWSTR)OLESTR("Line 2"); e.szMessage = (LPWSTR)OLESTR("Batch complete");
//   e.dwEventType = OPC_SIMPLE_EVENT; e.dwEventCategory = 1; e.dwSeverity = 500;
//   CoFileTimeNow(&e.ftTime);
//   UserAEMessageEx(e);
//
// Returns TRUE, also when no client is subscribed.
// Errors: FALSE when memory runs out; no event is sent then.
ORVANE_API BOOL UserAEMessageEx(struct tagONEVENTSTRUCT event);

// BOOL UserAEMessageInArea(ONEVENTSTRUCT event, LPCWSTR area)
//
// As UserAEMessageEx, for a source that lies in `area` (a branch name such
// as "Plant.Line2", levels joined by the qualifier; null or empty: none): a
// subscription that filters by area receives the event when the area, or an
// area above it, is in its list. UserAEMessage and UserAEMessageEx name no
// area, so area filters let them through to no subscription that has one.
//
// Returns TRUE, also when no client is subscribed.
// Errors: FALSE when memory runs out; no event is sent then.
ORVANE_API BOOL UserAEMessageInArea(struct tagONEVENTSTRUCT event, LPCWSTR area);

// ---------------------------------------------------------------------------
// The condition list
//
// Every tag with an enabled limit has one condition, "Level", whose
// sub-conditions are the limit slots ("Low Low Limit", "Low Limit",
// "High Limit", "High High Limit"). A condition that becomes active, or moves
// to another sub-condition, waits for an acknowledgement: from a client
// (IOPCEventServer::AckCondition) or from the host (AckAECondition). Each
// change raises a condition event with its change mask and new state, and
// bAckRequired while the acknowledgement is due.

// One entry of GetAEConditions.
typedef struct OrvaneAECondition {
  DWORD tagHandle;      // the tag, and the cookie of the condition's events
  WORD state;           // OPC_CONDITION_ENABLED, OPC_CONDITION_ACTIVE, OPC_CONDITION_ACKED
  WORD quality;         // the tag's quality at the last change
  LONG alarmKind;       // the sub-condition in force: ORVANE_ALARM_LOW_LOW ..., 0 while not active
  DWORD severity;       // of the sub-condition in force, 0 while not active
  FILETIME activeTime;  // when the condition last became active (what AckCondition names)
  FILETIME lastAckTime;
  LPWSTR source;        // the tag's name
  LPWSTR subcondition;  // "High Limit" ..., "Normal" while not active
  LPWSTR acknowledger;  // of the last acknowledgement ("" before any)
  LPWSTR comment;
} ORVANE_AE_CONDITION;

// BOOL GetAEConditions(DWORD* count, ORVANE_AE_CONDITION** conditions)
//
// The condition list as it is now, in tag-handle order: every tag with an
// enabled limit, and every tag whose condition is still active or waits for
// an acknowledgement after its limits were disabled. Free it with
// FreeAEConditions.
//
//   DWORD n; ORVANE_AE_CONDITION* list;
//   if (GetAEConditions(&n, &list)) {
//     for (DWORD i = 0; i < n; ++i)
//       if (!(list[i].state & OPC_CONDITION_ACKED)) ShowUnacknowledged(list[i].source);
//     FreeAEConditions(n, list);
//   }
//
// Returns TRUE (with *count 0 and *conditions null when there is none).
// Errors: FALSE for a null pointer or when memory runs out; *count 0 and
// *conditions null then.
ORVANE_API BOOL GetAEConditions(DWORD* count, ORVANE_AE_CONDITION** conditions);

// void FreeAEConditions(DWORD count, ORVANE_AE_CONDITION* conditions)
//
// Frees a list GetAEConditions returned, with its texts. Null is accepted.
ORVANE_API void FreeAEConditions(DWORD count, ORVANE_AE_CONDITION* conditions);

// HRESULT AckAECondition(LPCWSTR source, LPCWSTR conditionName, LPCWSTR acknowledger, LPCWSTR comment)
//
// Acknowledges a condition from the host (an operator's panel), as a
// client's AckCondition does, without a cookie or an active time to check:
// the condition is acknowledged, its acknowledger and comment kept, and every
// subscription receives the event (change mask OPC_CHANGE_ACK_STATE, actor
// ID `acknowledger`).
//
// Returns S_OK; OPC_S_ALREADYACKED when nothing waited for an acknowledgement.
// Errors: E_INVALIDARG for a source that has no condition or a condition name
// other than "Level".
ORVANE_API HRESULT AckAECondition(LPCWSTR source, LPCWSTR conditionName, LPCWSTR acknowledger,
                                  LPCWSTR comment);

// ---------------------------------------------------------------------------
// The event-callback object

// BOOL SetAEServerCallback(LONG flag, CQzAExCallback* callback)
//
// Installs `callback` as the object that answers the clients' event-server
// queries and subscription-management calls (see orvane/orvane_events.h), and
// switches the built-in limit alarms on (flag 0) or off (any other flag).
// At load a default object is installed and the alarms are on. The library
// owns the object from now on: allocate it with new and never destroy it
// yourself. The object it replaces is destroyed once no client call is inside
// it any more; installing the object already installed changes nothing. A
// null `callback` installs none: every query then answers E_NOTIMPL. The
// installed object is destroyed when the library is unloaded. Do not install
// an object again after it has been replaced.
//
// Returns TRUE.
// Errors: FALSE when memory runs out; `callback` is destroyed and the
// object installed before stays.
ORVANE_API BOOL SetAEServerCallback(LONG flag, CQzAExCallback* callback);

// HRESULT GetAEServerStatus(FILETIME lastUpdateTime, OPCEVENTSERVERSTATUS** status)
//
// The status the default event-callback object reports: the time of
// InitOrvane as start time, the current time, `lastUpdateTime`, state
// OPCAE_STATUS_RUNNING, versions 0.0.0 and a copy of the vendor text
// (SetVendorInfo). Everything is task memory and the caller's to free
// (CoTaskMemFree the vendor text, then the record). A host's GetStatus may
// call it and change fields before it returns the record.
//
// Returns S_OK.
// Errors: E_INVALIDARG for a null `status`; E_OUTOFMEMORY (before InitOrvane,
// or when memory runs out) with *status null.
ORVANE_API HRESULT GetAEServerStatus(FILETIME lastUpdateTime, struct tagOPCEVENTSERVERSTATUS** status);

// HRESULT CreateAEAreaBrowser(REFIID riid, LPUNKNOWN* browser)
//
// A new area browser (IOPCEventAreaBrowser) over the address space, as the
// default event-callback object hands it to a client's CreateAreaBrowser: the
// branches of the tag tree are the areas, the tags without children below
// them the sources, named as their limit alarms name them. Each browser
// starts at the root and keeps its own position. A host's CreateAreaBrowser
// may return it (the base class answers E_NOTIMPL).
//
// Returns S_OK, with *browser holding one reference for the caller.
// Errors: E_INVALIDARG for a null `browser`; E_NOINTERFACE for an interface
// other than IUnknown and IOPCEventAreaBrowser; E_OUTOFMEMORY; *browser is
// null on every error.
ORVANE_API HRESULT CreateAEAreaBrowser(REFIID riid, LPUNKNOWN* browser);

// CQzAExCallback* GetAEBuiltInCallback(void)
//
// The library's own event-callback object, the one installed at load: it
// implements every operation for Orvane's own events (filters, categories,
// the "Level" condition and its sub-conditions, attributes, condition state,
// acknowledgement, enabling, and each subscription's filter, returned
// attributes, state and refresh). A host object derived from CQzAExCallback
// that overrides an operation can delegate to it:
//
//   HRESULT STDMETHODCALLTYPE AckCondition(DWORD n, LPWSTR who, LPWSTR comment, LPWSTR* sources,
//                                          LPWSTR* names, FILETIME* times, DWORD* cookies,
//                                          HRESULT** errors) override {
//     LogAcknowledgement(who, comment);
//     return GetAEBuiltInCallback()->AckCondition(n, who, comment, sources, names, times, cookies, errors);
//   }
//
// The operations a host object does not override keep the defaults of
// orvane/orvane_events.h. Call the subscription operations (the last eight)
// only from within the same operation of the host's object, on the thread the
// library called it on: they act on the subscription of that call (outside
// one: E_UNEXPECTED). The object is the library's: never Destroy or install
// it.
//
// Returns the object; null when memory runs out at the first call.
ORVANE_API CQzAExCallback* GetAEBuiltInCallback(void);
