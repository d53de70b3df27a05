// The alarm-and-event commands, each over a subscription of its own
// (IOPCEventServer): `events` prints every notification as it arrives (only
// those its filter lets through), until the time is up, Ctrl+C, the
// server's shutdown request or the server's end; `conditions` prints the
// alarm list a refresh gives, with each condition's state; `ack`
// acknowledges one condition found in that list.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "call_timer.h"
#include "commands.h"
#include "connection.h"
#include "outcome.h"
#include "value_text.h"

namespace client {
namespace {

// A type word other than these three gives "event" rather than null, so PrintEvent can use the
// result without a check.
const char* TypeLabel(DWORD eventType) {
  switch (eventType) {
    case OPC_SIMPLE_EVENT:
      return "simple";
    case OPC_TRACKING_EVENT:
      return "tracking";
    case OPC_CONDITION_EVENT:
      return "condition";
    default:
      return "event";
  }
}

// A null string from the server becomes an empty one here, because neither Narrow nor std::string
// should have to deal with a null pointer.
std::string TextOf(const WCHAR* text) {
  return text != nullptr ? Narrow(text) : std::string();
}

// The order here is the order in which PrintEvent passes its fields to Records::Write; a column
// added or moved in one place must be added or moved in the other.
const std::vector<Records::Column> kEventColumns = {
    {"time", 24},   {"type", 10},     {"source", 28},      {"severity", 5}, {"category", 5},
    {"message", 0}, {"condition", 0}, {"subcondition", 0}, {"state", 0},    {"refresh", 0}};

// The condition's state as "active" or "inactive", ", acknowledged" after
// it when it is; nothing for other events.
std::string EventState(const ONEVENTSTRUCT& e) {
  // Only a condition event has a state worth showing. The enabled bit is not looked at here,
  // unlike in StateText.
  if (e.dwEventType != OPC_CONDITION_EVENT) return std::string();
  return std::string((e.wNewState & OPC_CONDITION_ACTIVE) ? "active" : "inactive") +
         ((e.wNewState & OPC_CONDITION_ACKED) ? ", acknowledged" : "");
}

// Any format but text goes through `records` field by field, in the order of kEventColumns. The
// text form is built by hand as one line, because its bracketed part appears for condition events
// alone.
void PrintEvent(Records& records, const ONEVENTSTRUCT& e, bool refresh) {
  if (records.format() != Format::kText) {
    records.Write({Text(TimeText(e.ftTime)), Text(TypeLabel(e.dwEventType)), Name(TextOf(e.szSource)),
                   Number(std::to_string(e.dwSeverity)), Number(std::to_string(e.dwEventCategory)),
                   Text(TextOf(e.szMessage)), Text(TextOf(e.szConditionName)),
                   Text(TextOf(e.szSubconditionName)), Text(EventState(e)),
                   Number(refresh ? "true" : "false")});
    return;
  }
  // The text form: the condition's part in brackets at the end.
  std::string line = std::string(refresh ? "(refresh) " : "") + TimeText(e.ftTime) + "  " +
                     PadTo(TypeLabel(e.dwEventType), 9) + PadTo(DisplayName(TextOf(e.szSource)), 28) +
                     "severity " + PadTo(std::to_string(e.dwSeverity), 4) + "category " +
                     PadTo(std::to_string(e.dwEventCategory), 4) + EscapeControls(TextOf(e.szMessage));
  if (e.dwEventType == OPC_CONDITION_EVENT)
    line += "  [" + EscapeControls(TextOf(e.szConditionName)) + "/" +
            EscapeControls(TextOf(e.szSubconditionName)) + ", " + EventState(e) + "]";
  std::printf("%s\n", line.c_str());
  // Without the flush, output sent to a pipe or file would sit in the buffer, and a reader would
  // not see events as they arrive.
  std::fflush(stdout);
}

// What `events` lets through: a severity floor, areas and sources (none:
// any). The server applies it through the subscription's filter; the
// client applies it itself only when the server cannot, and then knows an
// event's area from its source's name alone (the area, a '.', more).
struct EventFilter {
  // 0 stands for no floor. SetFilter turns it into 1 before it goes to the server.
  DWORD lowSeverity = 0;
  std::vector<DWORD> categories;
  std::vector<WString> areas;
  std::vector<WString> sources;

  // Events asks this before it calls SetFilter, so that a subscription without restrictions is
  // left as it was created.
  bool any() const { return lowSeverity != 0 || !categories.empty() || !areas.empty() || !sources.empty(); }
  // The tests combine with "and", the entries within one list with "or": with categories 1 and 2
  // and source "Plant.Pump", an event passes if it comes from that source and has either category.
  bool accepts(const ONEVENTSTRUCT& e) const {
    if (e.dwSeverity < lowSeverity) return false;
    if (!categories.empty() && !Contains(categories, e.dwEventCategory)) return false;
    const WString source = e.szSource != nullptr ? e.szSource : OLESTR("");
    if (!sources.empty() && !Contains(sources, source)) return false;
    if (areas.empty()) return true;
    for (const WString& area : areas) {
      // The length test comes first so that the index area.size() is a real character of the
      // source. Area "Plant" accepts "Plant.Pump" but neither "Plant" itself nor "Plant2.Pump",
      // whose next character is not a '.'.
      if (source.size() > area.size() && source.compare(0, area.size(), area) == 0 &&
          source[area.size()] == '.')
        return true;
    }
    return false;
  }

 private:
  template <typename T>
  static bool Contains(const std::vector<T>& all, const T& one) {
    for (const T& each : all) {
      if (each == one) return true;
    }
    return false;
  }
};

// One condition as a refresh reported it: what AckCondition needs.
struct ConditionEvent {
  WString source;
  WString condition;
  WString subcondition;
  WORD state = 0;
  DWORD severity = 0;
  // The active time and the cookie go back to AckCondition unchanged, since together they tell the
  // server which activation of the condition is meant.
  FILETIME activeTime{};
  DWORD cookie = 0;
  WString message;
};

// The client's IOPCEventSink: notifications arrive on the client's thread
// while it waits (Connection::Wait dispatches them). It prints them, or,
// while it collects a refresh, keeps the refresh's condition events.
class EventSink final : public Sink<IOPCEventSink, IID_IOPCEventSink> {
 public:
  explicit EventSink(Format format) : records_(format, kEventColumns) {}
  STDMETHODIMP OnEvent(OPCHANDLE, BOOL refresh, BOOL lastRefresh, DWORD count,
                       ONEVENTSTRUCT* events) override {
    if (events == nullptr) return S_OK;
    for (DWORD i = 0; i < count; ++i) {
      const ONEVENTSTRUCT& e = events[i];
      // While collecting, nothing is printed or counted: a refresh's events are kept, and ordinary
      // notifications that arrive in between are dropped, so they do not get into the alarm list.
      if (collecting_) {
        if (refresh) Keep(e);
        continue;
      }
      // Events rejected here are not counted either, so received() is the number of events
      // printed, not the number delivered.
      if (localFilter_ != nullptr && !localFilter_->accepts(e)) continue;
      PrintEvent(records_, e, refresh != FALSE);
      ++received_;
    }
    // Set after the loop, so that the last batch is already in conditions_ when
    // Subscription::Refresh sees the flag. A refresh may come in several calls, and just the final
    // one has lastRefresh set.
    if (refresh && lastRefresh) refreshDone_ = true;
    return S_OK;
  }
  // The CSV header (the text form's lines say what each field is).
  void Heading() {
    if (records_.format() == Format::kCsv) records_.Heading();
  }
  unsigned received() const { return received_; }
  // The sink keeps the pointer and does not copy the filter; null, the initial value, lets every
  // event through.
  void filterLocally(const EventFilter* filter) { localFilter_ = filter; }
  void collectRefresh() { collecting_ = true; }
  bool refreshDone() const { return refreshDone_; }
  const std::vector<ConditionEvent>& conditions() const { return conditions_; }

 private:
  // Private, so that the sink cannot be put on the stack or deleted directly: its lifetime follows
  // its reference count, which the server's side may share.
  ~EventSink() = default;
  // Copies the strings, because the event array belongs to the caller and is valid only until
  // OnEvent returns, while the list is read after the refresh has ended. Events of other types are
  // skipped, as they have no condition to list or acknowledge.
  void Keep(const ONEVENTSTRUCT& e) {
    if (e.dwEventType != OPC_CONDITION_EVENT) return;
    ConditionEvent c;
    c.source = e.szSource != nullptr ? e.szSource : OLESTR("");
    c.condition = e.szConditionName != nullptr ? e.szConditionName : OLESTR("");
    c.subcondition = e.szSubconditionName != nullptr ? e.szSubconditionName : OLESTR("");
    c.message = e.szMessage != nullptr ? e.szMessage : OLESTR("");
    c.state = e.wNewState;
    c.severity = e.dwSeverity;
    c.activeTime = e.ftActiveTime;
    c.cookie = e.dwCookie;
    conditions_.push_back(c);
  }

  Records records_;
  std::atomic<unsigned> received_{0};
  const EventFilter* localFilter_ = nullptr;
  bool collecting_ = false;
  bool refreshDone_ = false;
  std::vector<ConditionEvent> conditions_;
};

// The subscription and its sink, unadvised and released on every path out.
class Subscription {
 public:
  // Unadvise comes first, while the connection point is still held, so that the server's side lets
  // go of the sink; the client's own reference to the sink goes last. The checks let this run
  // after an Open that failed at any step: a cookie of 0 means there is no connection to end.
  ~Subscription() {
    PendingCall call("ending the event subscription (Unadvise)");
    if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
    point_.reset();
    subscription_.reset();
    if (sink_ != nullptr) sink_->Release();
  }

  HRESULT Open(IOPCEventServer* server, Format format = Format::kText) {
    PendingCall call("subscribing to events (CreateEventSubscription, Advise)");
    DWORD revisedBufferTime = 0, revisedMaxSize = 0;
    // The subscription is created active, with 0 asked for both buffer time and maximum size, and
    // 1 as the client's handle, which OnEvent ignores. The revised values are received because the
    // call has to return them somewhere.
    HRESULT result = server->CreateEventSubscription(TRUE, 0, 0, 1, IID_IOPCEventSubscriptionMgt,
                                                     reinterpret_cast<IUnknown**>(subscription_.out()),
                                                     &revisedBufferTime, &revisedMaxSize);
    if (FAILED(result)) return result;
    ComRef<IConnectionPointContainer> container;
    // The sink's connection point is looked up on the subscription object, not on the server
    // object.
    if (FAILED(result = subscription_->QueryInterface(IID_IConnectionPointContainer, container.outVoid())))
      return result;
    if (FAILED(result = container->FindConnectionPoint(IID_IOPCEventSink, point_.out()))) return result;
    // Created after the steps that can fail earlier, so sink_ is null if Open did not get this
    // far. sink() dereferences it unchecked and needs a successful Open; received() copes with
    // null.
    sink_ = new EventSink(format);
    return point_->Advise(sink_, &cookie_);
  }

  HRESULT SetFilter(const EventFilter& filter) {
    // The arrays are reference pointers even when empty: the proxy refuses
    // null ones, so an empty list is a list whose one entry goes unused.
    std::vector<LPWSTR> areas, sources;
    // These pointers lead into the filter's own strings, which must stay unchanged until the call
    // returns. The casts are there because the interface takes non-const strings.
    for (const WString& area : filter.areas) areas.push_back(const_cast<LPWSTR>(area.c_str()));
    for (const WString& source : filter.sources) sources.push_back(const_cast<LPWSTR>(source.c_str()));
    // The counts are taken before the extra entry is added: two areas give a count of 2 and an
    // array of three, no areas a count of 0 and an array of one null.
    const DWORD areaCount = static_cast<DWORD>(areas.size());
    const DWORD sourceCount = static_cast<DWORD>(sources.size());
    areas.push_back(nullptr);
    sources.push_back(nullptr);
    std::vector<DWORD> categories = filter.categories;
    const DWORD categoryCount = static_cast<DWORD>(categories.size());
    categories.push_back(0);
    PendingCall call("setting the subscription's filter (SetFilter)");
    // OPC severities run from 1 to 1000, so the upper end stays open and a floor of 0 becomes 1. A
    // floor of 500 asks for 500 to 1000.
    return subscription_->SetFilter(OPC_ALL_EVENTS, categoryCount, categories.data(),
                                    filter.lowSeverity != 0 ? filter.lowSeverity : 1, 1000, areaCount,
                                    areas.data(), sourceCount, sources.data());
  }

  // Asks for every active or unacknowledged condition and waits, at most
  // `milliseconds`, for the refresh's last event; the sink keeps them.
  HRESULT Refresh(Connection& connection, DWORD milliseconds) {
    // This has to come before the call, since events may be delivered as soon as the server has
    // the request, and the sink would print them instead of keeping them. Neither collecting_ nor
    // refreshDone_ is ever set back, so a Subscription serves for one refresh.
    sink_->collectRefresh();
    HRESULT result = E_FAIL;
    {
      // The inner block ends `call` before the loop, so that it covers the request alone and not
      // the wait for the events.
      PendingCall call("asking for a refresh of the conditions (IOPCEventSubscriptionMgt::Refresh)");
      result = subscription_->Refresh(cookie_);
    }
    if (FAILED(result)) return result;
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!sink_->refreshDone()) {
      if (GetTickCount64() >= end) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
      // Waits in slices of 100 ms, because Wait is what dispatches OnEvent and does not return
      // when refreshDone_ changes. The flag and the deadline are looked at between slices, so the
      // time limit can be overrun by about one slice.
      const WaitEnd why = connection.Wait(100);
      if (why == WaitEnd::kServerGone) return connection.goneResult();
      // The end of a slice means carry on; any other reason to stop, such as Ctrl+C, gives up the
      // refresh.
      if (why != WaitEnd::kTimeUp) return E_ABORT;
    }
    return S_OK;
  }

  EventSink& sink() { return *sink_; }
  unsigned received() const { return sink_ != nullptr ? sink_->received() : 0; }

 private:
  ComRef<IOPCEventSubscriptionMgt> subscription_;
  ComRef<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  EventSink* sink_ = nullptr;
};

// How long a refresh may take to deliver its last event.
constexpr DWORD kRefreshMs = 15000;

// Each part begins with a space, so callers append the result straight to a word: a floor of 500
// and area "Plant" give " severity >= 500 area Plant". An empty filter gives an empty string.
std::string FilterText(const EventFilter& filter) {
  std::string text;
  if (filter.lowSeverity != 0) text += " severity >= " + std::to_string(filter.lowSeverity);
  for (DWORD category : filter.categories) text += " category " + std::to_string(category);
  for (const WString& area : filter.areas) text += " area " + Narrow(area);
  for (const WString& source : filter.sources) text += " source " + Narrow(source);
  return text;
}

// Frees what GetConditionState handed back.
void FreeConditionState(OPCCONDITIONSTATE* state) {
  if (state == nullptr) return;
  // The strings go before the arrays that point to them, and the arrays before the structure.
  // CoTaskMemFree ignores null, so single pointers need no check, while an array is checked before
  // it is indexed.
  for (LPWSTR text : {state->szActiveSubCondition, state->szASCDefinition, state->szASCDescription,
                      state->szAcknowledgerID, state->szComment})
    CoTaskMemFree(text);
  for (DWORD i = 0; i < state->dwNumSCs; ++i) {
    if (state->pszSCNames != nullptr) CoTaskMemFree(state->pszSCNames[i]);
    if (state->pszSCDefinitions != nullptr) CoTaskMemFree(state->pszSCDefinitions[i]);
    if (state->pszSCDescriptions != nullptr) CoTaskMemFree(state->pszSCDescriptions[i]);
  }
  CoTaskMemFree(state->pszSCNames);
  CoTaskMemFree(state->pszSCDefinitions);
  CoTaskMemFree(state->pdwSCSeverities);
  CoTaskMemFree(state->pszSCDescriptions);
  // VariantClear releases what a variant holds, such as a string; freeing the array alone would
  // leak it.
  for (DWORD i = 0; state->pEventAttributes != nullptr && i < state->dwNumEventAttrs; ++i)
    VariantClear(&state->pEventAttributes[i]);
  CoTaskMemFree(state->pEventAttributes);
  CoTaskMemFree(state->pErrors);
  CoTaskMemFree(state);
}

// The enabled bit is tested first, so a disabled condition reads "disabled" whatever its other
// bits say. Enabled and acknowledged without active gives "inactive, acknowledged".
const char* StateText(WORD state) {
  if ((state & OPC_CONDITION_ENABLED) == 0) return "disabled";
  if ((state & OPC_CONDITION_ACTIVE) != 0)
    return (state & OPC_CONDITION_ACKED) != 0 ? "active, acknowledged" : "active, unacknowledged";
  return (state & OPC_CONDITION_ACKED) != 0 ? "inactive, acknowledged" : "inactive, unacknowledged";
}

// One line of the alarm list: from the condition's state when the server
// gives it, else from the refresh event.
void PrintCondition(IOPCEventServer* server, const ConditionEvent& c) {
  OPCCONDITIONSTATE* state = nullptr;
  DWORD noAttribute = 0;  // a reference pointer, also for no attributes (see SetFilter)
  PendingCall call("reading the condition's state (GetConditionState)");
  const HRESULT result = server->GetConditionState(
      const_cast<LPWSTR>(c.source.c_str()), const_cast<LPWSTR>(c.condition.c_str()), 0, &noAttribute, &state);
  // A success code without a structure counts as unknown too, so every later use of `state` is
  // covered by this one flag.
  const bool known = SUCCEEDED(result) && state != nullptr;
  const WORD flags = known ? state->wState : c.state;
  const std::string subcondition = known ? Narrow(state->szActiveSubCondition) : Narrow(c.subcondition);
  const DWORD severity = known ? state->dwASCSeverity : c.severity;
  std::printf("%-28s %-8s %-16s severity %-4lu %-24s since %s", Narrow(c.source).c_str(),
              Narrow(c.condition).c_str(), subcondition.c_str(), static_cast<unsigned long>(severity),
              StateText(flags), TimeText(known ? state->ftCondLastActive : c.activeTime).c_str());
  // The acknowledger is known from GetConditionState alone; a refresh event's copy in
  // ConditionEvent does not carry it, so the fallback line ends without it.
  if (known && (flags & OPC_CONDITION_ACKED) != 0 && state->szAcknowledgerID != nullptr &&
      state->szAcknowledgerID[0] != 0) {
    std::printf("  acknowledged by %s", Narrow(state->szAcknowledgerID).c_str());
    if (state->szComment != nullptr && state->szComment[0] != 0)
      std::printf(": \"%s\"", Narrow(state->szComment).c_str());
  }
  std::printf("\n");
  FreeConditionState(state);
}

// The subscription `conditions` and `ack` read the alarm list through.
int OpenAlarmList(Connection& connection, ComRef<IOPCEventServer>* server, Subscription* subscription) {
  // A failed query has two causes: if the connection reports a gone result, the server has ended;
  // otherwise it lacks the interface or refused it, which is an ordinary failure.
  if (!connection.Query(IID_IOPCEventServer, "alarm-and-event interface", server->outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  const HRESULT opened = subscription->Open(server->get());
  if (FAILED(opened)) return Report("subscribing to events", opened);
  const HRESULT refreshed = subscription->Refresh(connection, kRefreshMs);
  if (FAILED(refreshed)) return Report("asking for the active and unacknowledged conditions", refreshed);
  return kExitOk;
}

}  // namespace

int Events(Connection& connection, const Options& options) {
  // Declared before the subscription and so destroyed after it: Unadvise runs while the server's
  // interface is still held.
  ComRef<IOPCEventServer> server;
  if (!connection.Query(IID_IOPCEventServer, "alarm-and-event interface", server.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  Subscription subscription;
  const HRESULT opened = subscription.Open(server.get(), options.format);
  if (FAILED(opened)) return Report("subscribing to events", opened);
  EventFilter filter;
  filter.lowSeverity = options.severity;
  filter.categories = options.categories;
  filter.areas = options.areas;
  filter.sources = options.sources;
  if (filter.any()) {
    const HRESULT filtered = subscription.SetFilter(filter);
    // Only E_NOTIMPL leads to filtering in the client. Other failures end the command, since a
    // filter the server rejected would otherwise seem to be in force.
    if (filtered == E_NOTIMPL) {
      Note(options.format, "The server does not filter events; the client keeps only:%s\n",
           FilterText(filter).c_str());
      subscription.sink().filterLocally(&filter);
    } else if (filtered == E_INVALIDARG) {
      std::fprintf(stderr,
                   "opc_client: setting the filter%s: the server knows no such category, area or source\n",
                   FilterText(filter).c_str());
      return kExitFailed;
    } else if (FAILED(filtered)) {
      return Report("setting the filter" + FilterText(filter), filtered);
    }
  }
  // The temporary string behind c_str() lives until the end of the whole call, so the pointer
  // stays valid while Note prints it.
  Note(options.format, "Subscribed%s; events as they arrive (time: the event's own):\n",
       filter.any() ? (" to" + FilterText(filter)).c_str() : "");
  subscription.sink().Heading();
  // INFINITE is passed on as it is, because multiplied by 1000 it would wrap to a finite time.
  // Other values go from seconds to milliseconds: 10 becomes 10000.
  const WaitEnd end = connection.Wait(options.seconds == INFINITE ? INFINITE : options.seconds * 1000);
  // Only the server's end is an error. Time up, Ctrl+C and a shutdown request all lead to the
  // count and kExitOk.
  if (end == WaitEnd::kServerGone) return Report("waiting for events", connection.goneResult());
  Note(options.format, "%u events\n", subscription.received());
  return kExitOk;
}

int Conditions(Connection& connection) {
  ComRef<IOPCEventServer> server;
  Subscription subscription;
  const int opened = OpenAlarmList(connection, &server, &subscription);
  if (opened != kExitOk) return opened;
  const std::vector<ConditionEvent>& conditions = subscription.sink().conditions();
  for (const ConditionEvent& c : conditions) PrintCondition(server.get(), c);
  std::printf("%zu conditions\n", conditions.size());
  return kExitOk;
}

// Goes through the alarm list first, because AckCondition needs the active time and cookie that a
// refresh event carries; the names from the command line are not enough.
int Acknowledge(Connection& connection, const WString& source, const WString& condition,
                const Options& options) {
  ComRef<IOPCEventServer> server;
  Subscription subscription;
  const int opened = OpenAlarmList(connection, &server, &subscription);
  if (opened != kExitOk) return opened;
  const std::string what = "condition " + Narrow(condition) + " of " + Narrow(source);
  for (const ConditionEvent& c : subscription.sink().conditions()) {
    // Both names must match exactly, including case. The first match is acknowledged and ends the
    // command.
    if (c.source != source || c.condition != condition) continue;
    LPWSTR sources[] = {const_cast<LPWSTR>(c.source.c_str())};
    LPWSTR names[] = {const_cast<LPWSTR>(c.condition.c_str())};
    FILETIME activeTimes[] = {c.activeTime};
    DWORD cookies[] = {c.cookie};
    TaskMemory<HRESULT> errors;
    PendingCall call("acknowledging the condition (AckCondition)");
    const HRESULT result = server->AckCondition(1, const_cast<LPWSTR>(OLESTR("opc_client")),
                                                const_cast<LPWSTR>(options.comment.c_str()), sources, names,
                                                activeTimes, cookies, errors.out());
    if (FAILED(result)) return Report("acknowledging the " + what, result);
    // The call can succeed as a whole while its one condition fails, so the entry in `errors`
    // decides; the overall result stands in if no array came back.
    const HRESULT outcome = errors.get() != nullptr ? errors[0] : result;
    // This is a success code, so it has to be tested before the FAILED check, which would let it
    // pass as a fresh acknowledgement.
    if (outcome == OPC_S_ALREADYACKED) {
      std::printf("The %s was acknowledged already\n", what.c_str());
      return kExitOk;
    }
    if (FAILED(outcome)) return Report("acknowledging the " + what, outcome);
    std::printf("Acknowledged the %s\n", what.c_str());
    // Asks the server for the state again, so the line can show the new acknowledger and comment.
    PrintCondition(server.get(), c);
    return kExitOk;
  }
  std::fprintf(stderr, "opc_client: the server lists no active or unacknowledged %s\n", what.c_str());
  return kExitFailed;
}

}  // namespace client
