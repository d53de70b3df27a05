// The library's own event-callback object over the condition database of the
// limit alarms: one vocabulary for queries and events, condition events with
// what changed, acknowledgement with its per-condition results, condition
// state, enabling by source and area, each subscription's filter, returned
// attributes and state, refresh, and the host's side (its acknowledgement,
// the condition list, a host object that delegates).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>

#include "events/builtin_callback.h"
#include "events/event_subscription.h"
#include "events/events_fixture.h"

namespace orv::test {
namespace {

// Drives alarm conditions from the host side by updating tags, and watches them from the client
// side through COM event servers, subscriptions and recording sinks. A tag update moves its
// condition between normal, high and high-high; the resulting events pass each subscription's
// filter and reach its sink through a delivery queue that runs apart from the test. Tests
// therefore call Settled, which waits for that queue to be idle, before they count events. The tag
// handle doubles as the event cookie, and an acknowledgement must repeat it together with the
// active time the event carried.
constexpr WORD kEnabled = OPC_CONDITION_ENABLED;
constexpr WORD kActive = OPC_CONDITION_ACTIVE;
constexpr WORD kAcked = OPC_CONDITION_ACKED;

// The COM interfaces declare input strings as non-const. Use this for parameters the callee merely
// reads, since writing to a literal is undefined behaviour.
WCHAR* W(const WCHAR* text) {
  return const_cast<WCHAR*>(text);
}

// "<prefix><n>", for many tags of one kind.
Text Numbered(const WCHAR* prefix, size_t n) {
  Text name = prefix;
  for (char digit : std::to_string(n)) name += static_cast<WCHAR>(digit);
  return name;
}

// Takes over an array returned by the server: copies each string, frees it, then frees the array.
// A count of 0 with a null array is fine, because CoTaskMemFree accepts null. The caller's pointer
// dangles afterwards until another call overwrites it.
std::vector<Text> TakeTexts(LPWSTR* texts, DWORD count) {
  std::vector<Text> copies;
  for (DWORD i = 0; i < count; ++i) {
    copies.emplace_back(texts[i]);
    CoTaskMemFree(texts[i]);
  }
  CoTaskMemFree(texts);
  return copies;
}

class ConditionsTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    // Has to follow the base SetUp, which installs a different callback object that this one
    // replaces.
    ASSERT_TRUE(Events().callbacks.installBuiltIn());
  }

  // A tag with a high limit at 100 (severity 500) and a high-high limit at
  // 120 (severity 700).
  static DWORD AlarmedTag(const WCHAR* name) {
    // The value starts at 0, below both limits, so creating the tag raises no event and tests can
    // count from their first Update.
    const DWORD tag = CreateTagA(name, Value::R8(0).arg(), 0x00C0, FALSE);
    EXPECT_NE(tag, ORVANE_INVALID_HANDLE);
    EXPECT_TRUE(SetItemLevelAlarm(tag, ORVANE_ALARM_HIGH, 100, 500, TRUE));
    EXPECT_TRUE(SetItemLevelAlarm(tag, ORVANE_ALARM_HIGH_HIGH, 120, 700, TRUE));
    return tag;
  }
  // A failed ASSERT_TRUE returns from this helper and not from the test, which goes on with the
  // failure recorded.
  static void Update(DWORD tag, double value) { ASSERT_TRUE(UpdateTag(tag, Value::R8(value).arg(), 0x00C0)); }

  // Returns what the sink has received since it was subscribed, not just what is new, so the
  // expected sizes grow from one call to the next within a test.
  static std::vector<ReceivedEvent> Settled(const Subscription& s) {
    EXPECT_TRUE(Events().delivery.waitIdle(10000));
    return s.sink->events();
  }

  // Acknowledges the one condition "Level" of a source. The return value is the result of the
  // whole call; the condition's own result goes to error, which stays untouched if no array came
  // back. Callers preset it to E_FAIL for that reason.
  static HRESULT Ack(IOPCEventServer* server, const WCHAR* source, const FILETIME& activeTime, DWORD cookie,
                     HRESULT* error, const WCHAR* comment = OLESTR("checked")) {
    LPWSTR sources[] = {W(source)};
    LPWSTR names[] = {W(OLESTR("Level"))};
    FILETIME times[] = {activeTime};
    DWORD cookies[] = {cookie};
    HRESULT* errors = nullptr;
    const HRESULT hr =
        server->AckCondition(1, W(OLESTR("operator")), W(comment), sources, names, times, cookies, &errors);
    if (errors != nullptr) *error = errors[0];
    CoTaskMemFree(errors);
    return hr;
  }
};

TEST_F(ConditionsTest, QueriesAnswerWithTheNamesTheEventsCarry) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tag = AlarmedTag(OLESTR("Plant.Tank.Level"));
  // A tag without limits: a known source that has no condition, used in the table of sources
  // below.
  CreateTagA(OLESTR("Plant.Tank.Plain"), Value::R8(0).arg(), 0x00C0, FALSE);
  Update(tag, 110);
  Update(tag, 130);
  const std::vector<ReceivedEvent> events = Settled(s);
  // 110 passes the limit at 100 and 130 the one at 120, so each update gives one event.
  ASSERT_EQ(events.size(), 2u);

  DWORD count = 0;
  LPWSTR* names = nullptr;
  ASSERT_EQ(server->QueryConditionNames(2, &count, &names), S_OK);
  EXPECT_EQ(TakeTexts(names, count), std::vector<Text>{events[0].condition});
  ASSERT_EQ(server->QuerySubConditionNames(W(OLESTR("Level")), &count, &names), S_OK);
  const std::vector<Text> subconditions = TakeTexts(names, count);
  // All four limits are listed although the tag has two of them set: the answer describes the
  // condition's vocabulary, not one tag.
  EXPECT_EQ(subconditions, (std::vector<Text>{OLESTR("Low Low Limit"), OLESTR("Low Limit"),
                                              OLESTR("High Limit"), OLESTR("High High Limit")}));
  for (const ReceivedEvent& e : events)
    EXPECT_NE(std::find(subconditions.begin(), subconditions.end(), e.subcondition), subconditions.end());
  EXPECT_EQ(server->QuerySubConditionNames(W(OLESTR("Level Alarm")), &count, &names), E_INVALIDARG);
  // Categories 1 and 3 exist but hold no conditions, so they succeed with a count of 0, while the
  // unknown category 4 below is refused.
  for (DWORD category : {1u, 3u}) {
    ASSERT_EQ(server->QueryConditionNames(category, &count, &names), S_OK);
    EXPECT_EQ(count, 0u);
  }
  EXPECT_EQ(server->QueryConditionNames(4, &count, &names), E_INVALIDARG);

  DWORD mask = 0;
  ASSERT_EQ(server->QueryAvailableFilters(&mask), S_OK);
  EXPECT_EQ(mask, static_cast<DWORD>(OPC_FILTER_BY_EVENT | OPC_FILTER_BY_CATEGORY | OPC_FILTER_BY_SEVERITY |
                                     OPC_FILTER_BY_AREA | OPC_FILTER_BY_SOURCE));

  // A known source without limits succeeds with an empty list. An unknown name is refused, and so
  // is "Plant.Tank", which is an area above tags and not a source.
  const struct {
    const WCHAR* source;
    HRESULT result;
    std::vector<Text> conditions;
  } sources[] = {
      {OLESTR("Plant.Tank.Level"), S_OK, {OLESTR("Level")}},
      {OLESTR("Plant.Tank.Plain"), S_OK, {}},
      {OLESTR("Plant.Tank.Nothing"), E_INVALIDARG, {}},
      {OLESTR("Plant.Tank"), E_INVALIDARG, {}},
  };
  for (const auto& c : sources) {
    ASSERT_EQ(server->QuerySourceConditions(W(c.source), &count, &names), c.result) << Text(c.source).size();
    // Runs for the refused rows too, so a refusal must leave a count of 0 and a null array.
    // Otherwise the pointer freed in the row before would be freed again.
    EXPECT_EQ(TakeTexts(names, count), c.conditions);
  }

  DWORD* ids = nullptr;
  LPWSTR* descriptions = nullptr;
  VARTYPE* types = nullptr;
  ASSERT_EQ(server->QueryEventAttributes(2, &count, &ids, &descriptions, &types), S_OK);
  ASSERT_EQ(count, 3u);
  // The three arrays run in parallel: the entry at one index gives an attribute's identifier, its
  // type and its description.
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{1, 2, 3}));
  EXPECT_EQ(std::vector<VARTYPE>(types, types + count), (std::vector<VARTYPE>{VT_BSTR, VT_BSTR, VT_VARIANT}));
  EXPECT_EQ(TakeTexts(descriptions, count),
            (std::vector<Text>{OLESTR("Acknowledge Comment"), OLESTR("Areas"), OLESTR("Current Value")}));
  CoTaskMemFree(ids);
  CoTaskMemFree(types);
  ASSERT_EQ(server->QueryEventAttributes(1, &count, &ids, &descriptions, &types), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(server->QueryEventAttributes(7, &count, &ids, &descriptions, &types), E_INVALIDARG);
}

TEST_F(ConditionsTest, ConditionEventsCarryWhatChanged) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tag = AlarmedTag(OLESTR("Tank"));
  // 105 lies between the limits at 100 and 120, so the high limit applies with severity 500.
  Update(tag, 105);  // active, high
  Update(tag, 125);  // high-high
  std::vector<ReceivedEvent> events = Settled(s);
  ASSERT_EQ(events.size(), 2u);
  HRESULT error = E_FAIL;
  // The active time of the first event still fits after the second one, because moving from high
  // to high-high does not make the condition active anew.
  ASSERT_EQ(Ack(server, OLESTR("Tank"), events[0].activeTime, tag, &error), S_OK);
  Update(tag, 50);   // normal, acknowledged
  Update(tag, 101);  // active again
  events = Settled(s);
  ASSERT_EQ(events.size(), 5u);

  // One row per event, in order. Becoming active also changes the acknowledge state, since a
  // condition at rest counts as acknowledged. The step to high-high changes the subcondition and
  // the severity, 500 to 700, but not the active state. The return to normal has severity 0 and
  // leaves the acknowledged state alone, because the operator had already acknowledged.
  const struct {
    WORD mask;
    WORD state;
    BOOL ackRequired;
    DWORD severity;
  } expected[] = {
      {OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_ACK_STATE | OPC_CHANGE_SEVERITY | OPC_CHANGE_MESSAGE,
       kEnabled | kActive, TRUE, 500},
      {OPC_CHANGE_SUBCONDITION | OPC_CHANGE_SEVERITY | OPC_CHANGE_MESSAGE, kEnabled | kActive, TRUE, 700},
      {OPC_CHANGE_ACK_STATE, kEnabled | kActive | kAcked, FALSE, 700},
      {OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_SEVERITY | OPC_CHANGE_MESSAGE, kEnabled | kAcked, FALSE, 0},
      {OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_ACK_STATE | OPC_CHANGE_SEVERITY | OPC_CHANGE_MESSAGE,
       kEnabled | kActive, TRUE, 500},
  };
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].changeMask, expected[i].mask) << i;
    EXPECT_EQ(events[i].newState, expected[i].state) << i;
    EXPECT_EQ(events[i].ackRequired, expected[i].ackRequired) << i;
    EXPECT_EQ(events[i].severity, expected[i].severity) << i;
    EXPECT_EQ(events[i].cookie, tag) << i;
  }
  EXPECT_EQ(events[2].actor, Text(OLESTR("operator")));
  EXPECT_EQ(Ticks(events[1].activeTime), Ticks(events[0].activeTime)) << "the condition stayed active";
  // At or after, not strictly after: two steps in quick succession may read the same clock value.
  EXPECT_GE(Ticks(events[4].activeTime), Ticks(events[2].time)) << "active anew";
}

TEST_F(ConditionsTest, AckConditionAnswersPerCondition) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tank = AlarmedTag(OLESTR("Tank"));
  const DWORD pump = AlarmedTag(OLESTR("Pump"));
  Update(tank, 105);
  Update(pump, 105);
  const std::vector<ReceivedEvent> events = Settled(s);
  ASSERT_EQ(events.size(), 2u);
  // The events come in the order of the updates, so the first belongs to the tank and the second
  // to the pump.
  const FILETIME tankTime = events[0].activeTime, pumpTime = events[1].activeTime;
  FILETIME wrongTime = tankTime;
  // Flips the lowest bit, a difference of 100 nanoseconds, to show that the active time must match
  // exactly.
  wrongTime.dwLowDateTime ^= 1;

  // Four parallel arrays describe six requests: the tank correctly, the tank again, the pump with
  // a wrong time, the pump with the tank's cookie, an unknown source, and an unknown condition
  // name. They take effect in order, which is why the second finds the tank already acknowledged.
  LPWSTR sources[] = {W(OLESTR("Tank")), W(OLESTR("Tank")),    W(OLESTR("Pump")),
                      W(OLESTR("Pump")), W(OLESTR("Nowhere")), W(OLESTR("Tank"))};
  LPWSTR names[] = {W(OLESTR("Level")), W(OLESTR("Level")), W(OLESTR("Level")),
                    W(OLESTR("Level")), W(OLESTR("Level")), W(OLESTR("Level Alarm"))};
  FILETIME times[] = {tankTime, tankTime, wrongTime, pumpTime, tankTime, tankTime};
  DWORD cookies[] = {tank, tank, pump, tank, tank, tank};
  HRESULT* errors = nullptr;
  ASSERT_EQ(
      server->AckCondition(6, W(OLESTR("me")), W(OLESTR("why")), sources, names, times, cookies, &errors),
      S_FALSE);
  ASSERT_NE(errors, nullptr);
  // Each request has a result of its own, and S_FALSE for the call says that not all of them were
  // plain S_OK.
  EXPECT_EQ(std::vector<HRESULT>(errors, errors + 6),
            (std::vector<HRESULT>{S_OK, OPC_S_ALREADYACKED, OPC_E_INVALIDTIME, E_INVALIDARG, E_INVALIDARG,
                                  E_INVALIDARG}));
  CoTaskMemFree(errors);

  HRESULT error = E_FAIL;
  // The two refused attempts above left the pump unacknowledged, so a correct request still
  // succeeds.
  EXPECT_EQ(Ack(server, OLESTR("Pump"), pumpTime, pump, &error), S_OK);
  EXPECT_EQ(error, S_OK);

  // The arrays a client must give: none may be missing.
  errors = reinterpret_cast<HRESULT*>(1);
  EXPECT_EQ(server->AckCondition(0, nullptr, nullptr, sources, names, times, cookies, &errors), E_INVALIDARG);
  EXPECT_EQ(server->AckCondition(2, nullptr, nullptr, sources, names, nullptr, cookies, &errors),
            E_INVALIDARG);
  EXPECT_EQ(server->AckCondition(2, nullptr, nullptr, sources, nullptr, times, cookies, &errors),
            E_INVALIDARG);
  // The pointer was preset to an invalid address, so null here proves that refused calls clear
  // their output.
  EXPECT_EQ(errors, nullptr);
  // Two activations and two successful acknowledgements; the repeated request and the refused ones
  // raised nothing.
  EXPECT_EQ(Settled(s).size(), 4u) << "one event per acknowledgement";
}

TEST_F(ConditionsTest, GetConditionStateReportsTheCondition) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tag = AlarmedTag(OLESTR("Plant.Tank"));
  Update(tag, 125);
  const std::vector<ReceivedEvent> events = Settled(s);
  ASSERT_EQ(events.size(), 1u);
  HRESULT error = E_FAIL;
  ASSERT_EQ(Ack(server, OLESTR("Plant.Tank"), events[0].activeTime, tag, &error, OLESTR("valve shut")), S_OK);

  // Includes the unknown identifier 99 and an order other than numeric, to check that results stay
  // at the position of their request.
  DWORD attributes[] = {kAttributeAckComment, 99, kAttributeCurrentValue, kAttributeAreas};
  OPCCONDITIONSTATE* state = nullptr;
  ASSERT_EQ(server->GetConditionState(W(OLESTR("Plant.Tank")), W(OLESTR("Level")), 4, attributes, &state),
            S_OK);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->wState, kEnabled | kActive | kAcked);
  EXPECT_EQ(Text(state->szActiveSubCondition), Text(OLESTR("High High Limit")));
  // The definition is built from the limit set on the tag, here 120, and reaching the limit
  // exactly already counts.
  EXPECT_EQ(Text(state->szASCDefinition), Text(OLESTR("Value >= 120")));
  EXPECT_EQ(Text(state->szASCDescription), Text(OLESTR("High High Limit Exceeded")));
  EXPECT_EQ(state->dwASCSeverity, 700u);
  EXPECT_EQ(state->wQuality, 0x00C0);
  EXPECT_EQ(Ticks(state->ftCondLastActive), Ticks(events[0].activeTime));
  EXPECT_NE(Ticks(state->ftLastAckTime), 0u);
  EXPECT_EQ(Text(state->szAcknowledgerID), Text(OLESTR("operator")));
  EXPECT_EQ(Text(state->szComment), Text(OLESTR("valve shut")));
  // The subconditions run from low-low to high-high whichever of them are set, so index 2 is the
  // high limit with severity 500 and index 3 the high-high limit.
  ASSERT_EQ(state->dwNumSCs, 4u);
  EXPECT_EQ(Text(state->pszSCNames[3]), Text(OLESTR("High High Limit")));
  EXPECT_EQ(state->pdwSCSeverities[2], 500u);
  ASSERT_EQ(state->dwNumEventAttrs, 4u);
  // An unknown attribute fails in its own slot, with an empty variant, and does not spoil the call
  // or its neighbours.
  EXPECT_EQ(std::vector<HRESULT>(state->pErrors, state->pErrors + 4),
            (std::vector<HRESULT>{S_OK, E_INVALIDARG, S_OK, S_OK}));
  EXPECT_EQ(BstrText(state->pEventAttributes[0]), Text(OLESTR("valve shut")));
  EXPECT_EQ(state->pEventAttributes[1].vt, VT_EMPTY);
  EXPECT_EQ(state->pEventAttributes[2].vt, VT_R8);
  EXPECT_EQ(state->pEventAttributes[2].dblVal, 125.0);
  // The area comes from the source name: what stands before the last dot of "Plant.Tank".
  EXPECT_EQ(BstrText(state->pEventAttributes[3]), Text(OLESTR("Plant")));
  // Freed as a client frees it.
  CoTaskMemFree(state->szActiveSubCondition);
  CoTaskMemFree(state->szASCDefinition);
  CoTaskMemFree(state->szASCDescription);
  CoTaskMemFree(state->szAcknowledgerID);
  CoTaskMemFree(state->szComment);
  // Each string and each array is an allocation of its own. The strings go before the arrays that
  // point to them, and the structure goes last.
  for (DWORD i = 0; i < state->dwNumSCs; ++i) {
    CoTaskMemFree(state->pszSCNames[i]);
    CoTaskMemFree(state->pszSCDefinitions[i]);
    CoTaskMemFree(state->pszSCDescriptions[i]);
  }
  CoTaskMemFree(state->pszSCNames);
  CoTaskMemFree(state->pszSCDefinitions);
  CoTaskMemFree(state->pdwSCSeverities);
  CoTaskMemFree(state->pszSCDescriptions);
  // Releases what the variants hold, such as the BSTR of the comment, before the array that
  // contains them is freed.
  for (DWORD i = 0; i < state->dwNumEventAttrs; ++i) VariantClear(&state->pEventAttributes[i]);
  CoTaskMemFree(state->pEventAttributes);
  CoTaskMemFree(state->pErrors);
  CoTaskMemFree(state);

  const std::pair<const WCHAR*, const WCHAR*> unknown[] = {{OLESTR("Plant.Nothing"), OLESTR("Level")},
                                                           {OLESTR("Plant.Tank"), OLESTR("Deviation")}};
  for (const auto& [source, condition] : unknown) {
    // An invalid preset, so that the check for null shows the output is cleared on failure.
    state = reinterpret_cast<OPCCONDITIONSTATE*>(1);
    EXPECT_EQ(server->GetConditionState(W(source), W(condition), 0, nullptr, &state), E_INVALIDARG);
    EXPECT_EQ(state, nullptr);
  }
}

TEST_F(ConditionsTest, FilterDecidesWhatIsQueued) {
  IOPCEventServer* server = EventServer();
  const DWORD line = AlarmedTag(OLESTR("Plant.Line1.Flow"));
  const DWORD other = AlarmedTag(OLESTR("Other.Flow"));
  LPWSTR plant[] = {W(OLESTR("Plant"))};
  LPWSTR flowSources[] = {W(OLESTR("*.Flow"))};
  LPWSTR exact[] = {W(OLESTR("Other.Flow"))};
  DWORD level[] = {2};
  DWORD messages[] = {1};
  // Each row sets a filter on a new subscription and names the sources expected out of the same
  // four happenings. An empty list with count 0 leaves that criterion open, and severities 0 to
  // 1000 cover the full range.
  const struct {
    const char* name;
    std::function<HRESULT(IOPCEventSubscriptionMgt&)> set;
    std::vector<Text> sources;  // of the events received, in order
  } cases[] = {
      {"no filter",
       [](IOPCEventSubscriptionMgt&) { return S_OK; },
       {OLESTR("Plant.Line1.Flow"), OLESTR("Other.Flow"), OLESTR("User Message"), OLESTR("Host")}},
      {"conditions only",
       [](IOPCEventSubscriptionMgt& m) {
         return m.SetFilter(OPC_CONDITION_EVENT, 0, nullptr, 0, 1000, 0, nullptr, 0, nullptr);
       },
       {OLESTR("Plant.Line1.Flow"), OLESTR("Other.Flow")}},
      {"category 1",
       [&](IOPCEventSubscriptionMgt& m) {
         return m.SetFilter(OPC_ALL_EVENTS, 1, messages, 0, 1000, 0, nullptr, 0, nullptr);
       },
       {OLESTR("User Message"), OLESTR("Host")}},
      {"severity 400 to 600",
       [&](IOPCEventSubscriptionMgt& m) {
         // The alarms at severity 500 lie inside the range. The two simple events have the same
         // severity but belong to category 1, so the category keeps them out.
         return m.SetFilter(OPC_ALL_EVENTS, 1, level, 400, 600, 0, nullptr, 0, nullptr);
       },
       {OLESTR("Plant.Line1.Flow"), OLESTR("Other.Flow")}},
      {"area Plant, and the host's event in Plant.Line2",
       [&](IOPCEventSubscriptionMgt& m) {
         // An area includes what lies below it: the tag in Plant.Line1 and the host's event placed
         // in Plant.Line2 both pass. The user message, which is given no area, does not.
         return m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 0, 1000, 1, plant, 0, nullptr);
       },
       {OLESTR("Plant.Line1.Flow"), OLESTR("Host")}},
      {"a source pattern",
       [&](IOPCEventSubscriptionMgt& m) {
         // The star also spans dots, so the pattern matches "Plant.Line1.Flow" as well as
         // "Other.Flow".
         return m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 0, 1000, 0, nullptr, 1, flowSources);
       },
       {OLESTR("Plant.Line1.Flow"), OLESTR("Other.Flow")}},
      {"an exact source",
       [&](IOPCEventSubscriptionMgt& m) {
         return m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 0, 1000, 0, nullptr, 1, exact);
       },
       {OLESTR("Other.Flow")}},
  };
  for (const auto& c : cases) {
    Subscription s = Subscribe(server, 1);
    ASSERT_EQ(c.set(*s.management.get()), S_OK) << c.name;
    // Both tags stand below their limits when a case begins, so 110 makes each condition active;
    // the updates to 0 restore that for the next case.
    Update(line, 110);
    Update(other, 110);
    Update(line, 0);  // back to normal: severity 0
    Update(other, 0);
    UserAEMessage(OLESTR("text"), 500);
    ONEVENTSTRUCT e{};
    e.szSource = W(OLESTR("Host"));
    e.dwEventType = OPC_SIMPLE_EVENT;
    e.dwEventCategory = 1;
    e.dwSeverity = 500;
    ASSERT_TRUE(UserAEMessageInArea(e, OLESTR("Plant.Line2")));
    std::vector<Text> sources;
    for (const ReceivedEvent& r : Settled(s)) {
      // Returns to normal carry severity 0 and pass some of the filters but not others. Leaving
      // them out lets each row list just the four happenings of severity 500.
      if (r.severity != 0) sources.push_back(r.source);
    }
    EXPECT_EQ(sources, c.sources) << c.name;
  }
}

TEST_F(ConditionsTest, SetFilterRefusesWhatItCannotApplyAndGetFilterAnswersWhatWasSet) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  IOPCEventSubscriptionMgt& m = *s.management.get();
  DWORD unknownCategory[] = {9};
  // Event types are bit flags whose union, OPC_ALL_EVENTS, is 7, so 8 names no type. The next two
  // calls have a lowest severity above the highest, and an unknown category.
  EXPECT_EQ(m.SetFilter(8, 0, nullptr, 0, 1000, 0, nullptr, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 600, 500, 0, nullptr, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(m.SetFilter(OPC_ALL_EVENTS, 1, unknownCategory, 0, 1000, 0, nullptr, 0, nullptr), E_INVALIDARG);

  // A filter of 100,000 sources: kept whole, and a look-up per event.
  constexpr DWORD kSources = 100'000;
  std::vector<Text> names;
  names.reserve(kSources);
  for (DWORD i = 0; i < kSources; ++i) {
    Text name(OLESTR("Source"));
    for (char c : std::to_string(i)) name.push_back(static_cast<WCHAR>(c));
    names.push_back(name);
  }
  names[kSources - 1] = OLESTR("Tank");
  // Holds pointers into the strings of names, so that vector must not be changed or resized until
  // SetFilter has returned.
  std::vector<LPWSTR> list;
  for (Text& name : names) list.push_back(name.data());
  // Given in descending order, to show below that GetFilter returns the list as it was set and not
  // sorted.
  DWORD categories[] = {2, 1};
  LPWSTR areas[] = {W(OLESTR("Plant"))};
  ASSERT_EQ(m.SetFilter(OPC_CONDITION_EVENT | OPC_SIMPLE_EVENT, 2, categories, 10, 900, 1, areas, kSources,
                        list.data()),
            S_OK);

  DWORD type = 0, count = 0, low = 0, high = 0, areaCount = 0, sourceCount = 0;
  DWORD* ids = nullptr;
  LPWSTR* areaList = nullptr;
  LPWSTR* sourceList = nullptr;
  ASSERT_EQ(m.GetFilter(&type, &count, &ids, &low, &high, &areaCount, &areaList, &sourceCount, &sourceList),
            S_OK);
  EXPECT_EQ(type, static_cast<DWORD>(OPC_CONDITION_EVENT | OPC_SIMPLE_EVENT));
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{2, 1}));
  EXPECT_EQ(low, 10u);
  EXPECT_EQ(high, 900u);
  EXPECT_EQ(TakeTexts(areaList, areaCount), std::vector<Text>{OLESTR("Plant")});
  EXPECT_EQ(TakeTexts(sourceList, sourceCount), names);
  CoTaskMemFree(ids);

  // A refused filter leaves the one in force.
  EXPECT_EQ(m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 600, 500, 0, nullptr, 0, nullptr), E_INVALIDARG);
  ASSERT_EQ(m.GetFilter(&type, &count, &ids, &low, &high, &areaCount, &areaList, &sourceCount, &sourceList),
            S_OK);
  EXPECT_EQ(sourceCount, kSources);
  // Called for its freeing alone; the copies it returns are dropped.
  TakeTexts(sourceList, sourceCount);
  TakeTexts(areaList, areaCount);
  CoTaskMemFree(ids);

  // Back to no filter: empty lists come back as no arrays.
  ASSERT_EQ(m.SetFilter(OPC_ALL_EVENTS, 0, nullptr, 0, 1000, 0, nullptr, 0, nullptr), S_OK);
  ASSERT_EQ(m.GetFilter(&type, &count, &ids, &low, &high, &areaCount, &areaList, &sourceCount, &sourceList),
            S_OK);
  EXPECT_EQ(count + areaCount + sourceCount, 0u);
  // The three pointers still held freed addresses from the previous call, so null proves that
  // GetFilter writes them even for empty lists.
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(areaList, nullptr);
  EXPECT_EQ(sourceList, nullptr);
}

TEST_F(ConditionsTest, SelectedAttributesArriveWithEachConditionEvent) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  Subscription plain = Subscribe(server, 2);
  IOPCEventSubscriptionMgt& m = *s.management.get();
  // The order matters: identifiers 3 and 1 come back in this order, and each event delivers its
  // values in the same order.
  DWORD wanted[] = {kAttributeCurrentValue, kAttributeAckComment};
  // One valid and one unknown identifier: the unknown one makes the whole selection fail.
  DWORD wrong[] = {kAttributeAreas, 42};
  EXPECT_EQ(m.SelectReturnedAttributes(2, 2, wrong), E_INVALIDARG);
  EXPECT_EQ(m.SelectReturnedAttributes(1, 1, wanted), E_INVALIDARG) << "simple events have no attributes";
  EXPECT_EQ(m.SelectReturnedAttributes(8, 0, nullptr), E_INVALIDARG);
  ASSERT_EQ(m.SelectReturnedAttributes(2, 2, wanted), S_OK);
  DWORD count = 0;
  DWORD* ids = nullptr;
  ASSERT_EQ(m.GetReturnedAttributes(2, &count, &ids), S_OK);
  EXPECT_EQ(std::vector<DWORD>(ids, ids + count), (std::vector<DWORD>{3, 1}));
  CoTaskMemFree(ids);
  // A known category for which nothing was selected succeeds with a count of 0.
  ASSERT_EQ(m.GetReturnedAttributes(3, &count, &ids), S_OK);
  EXPECT_EQ(count, 0u);

  const DWORD tag = AlarmedTag(OLESTR("Tank"));
  Update(tag, 111);
  const std::vector<ReceivedEvent> events = Settled(s);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].attributes.size(), 2u);
  EXPECT_EQ(events[0].attributes[0].get().vt, VT_R8);
  EXPECT_EQ(events[0].attributes[0].get().dblVal, 111.0);
  // The comment attribute is delivered even before an acknowledgement, as empty text, so the
  // positions of the values stay fixed.
  EXPECT_EQ(BstrText(events[0].attributes[1].get()), Text());
  EXPECT_TRUE(events[0].inOneBlock);
  EXPECT_TRUE(Settled(plain).at(0).attributes.empty()) << "a subscription that chose none gets none";
}

TEST_F(ConditionsTest, SubscriptionStateIsTheSubscriptionsOwn) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 5);
  IOPCEventSubscriptionMgt& m = *s.management.get();
  BOOL inactive = FALSE;
  // The revised values start at 7, which is neither expected answer, so a call that failed to
  // write them would show.
  DWORD bufferTime = 500, maxSize = 20, revisedTime = 7, revisedSize = 7;
  ASSERT_EQ(m.SetState(&inactive, &bufferTime, &maxSize, 99, &revisedTime, &revisedSize), S_OK);
  // Requested were a buffer time of 500 and a size of 20, but 0 and 1 are granted: the
  // subscription does not offer buffering, and GetState below reports the granted values, not the
  // requested ones.
  EXPECT_EQ(revisedTime, 0u);
  EXPECT_EQ(revisedSize, 1u);
  BOOL active = TRUE;
  OPCHANDLE handle = 0;
  ASSERT_EQ(m.GetState(&active, &bufferTime, &maxSize, &handle), S_OK);
  EXPECT_FALSE(active);
  EXPECT_EQ(handle, 99u);
  EXPECT_EQ(bufferTime, 0u);
  EXPECT_EQ(maxSize, 1u);
  UserAEMessage(OLESTR("while inactive"), 1);
  EXPECT_TRUE(Settled(s).empty()) << "an inactive subscription receives nothing";

  BOOL on = TRUE;
  // Null pointers leave the buffer time and size out of the request, while the client handle is a
  // plain value and is replaced each time, here 99 by 77.
  ASSERT_EQ(m.SetState(&on, nullptr, nullptr, 77, &revisedTime, &revisedSize), S_OK);
  UserAEMessage(OLESTR("active again"), 1);
  const std::vector<ReceivedEvent> events = Settled(s);
  // One event, not two: what was raised while the subscription was inactive was discarded and not
  // kept for later.
  ASSERT_EQ(events.size(), 1u);
  // Events carry the handle set last, which is how a client tells its subscriptions apart.
  EXPECT_EQ(events[0].subscription, 77u);

  Subscription other = Subscribe(server, 6);
  ASSERT_EQ(other.management->GetState(&active, &bufferTime, &maxSize, &handle), S_OK);
  EXPECT_TRUE(active);
  EXPECT_EQ(handle, 6u) << "each subscription has its own";
}

TEST_F(ConditionsTest, RefreshSendsActiveAndUnacknowledgedConditionsThroughTheFilter) {
  IOPCEventServer* server = EventServer();
  Subscription live = Subscribe(server, 1);
  const DWORD acked = AlarmedTag(OLESTR("Plant.Acked"));
  const DWORD waiting = AlarmedTag(OLESTR("Plant.Waiting"));
  const DWORD cleared = AlarmedTag(OLESTR("Plant.ClearedUnacked"));
  const DWORD quiet = AlarmedTag(OLESTR("Plant.Quiet"));
  const DWORD outside = AlarmedTag(OLESTR("Outside.Waiting"));
  // Sets up one condition for each case: acknowledged, waiting, cleared without acknowledgement,
  // and one outside the filtered area. The quiet tag never reaches a limit, so a refresh has
  // nothing to report for it.
  for (DWORD tag : {acked, waiting, cleared, outside}) Update(tag, 110);
  Update(cleared, 0);
  Update(quiet, 0);
  const std::vector<ReceivedEvent> events = Settled(live);
  HRESULT error = E_FAIL;
  // Uses the first event, which belongs to this tag because it was updated first in the loop
  // above.
  ASSERT_EQ(Ack(server, OLESTR("Plant.Acked"), events[0].activeTime, acked, &error), S_OK);

  // Subscribed after the alarms were raised, so its sink receives nothing but the refresh.
  Subscription s = Subscribe(server, 2);
  LPWSTR plant[] = {W(OLESTR("Plant"))};
  ASSERT_EQ(s.management->SetFilter(OPC_ALL_EVENTS, 0, nullptr, 0, 1000, 1, plant, 0, nullptr), S_OK);
  EXPECT_EQ(s.management->Refresh(2), E_INVALIDARG) << "not the sink's cookie";
  ASSERT_EQ(s.management->Refresh(1), S_OK);
  const std::vector<ReceivedEvent> refreshed = Settled(s);
  // Five tags, less the quiet one and the one outside the area Plant, leave three.
  ASSERT_EQ(refreshed.size(), 3u);
  std::vector<Text> sources;
  // The events of the last call, and only those, are marked last.
  const size_t lastCallStart = refreshed.size() - refreshed.back().count;
  for (size_t i = 0; i < refreshed.size(); ++i) {
    sources.push_back(refreshed[i].source);
    EXPECT_TRUE(refreshed[i].refresh);
    EXPECT_EQ(refreshed[i].lastRefresh, i >= lastCallStart ? TRUE : FALSE) << i;
    EXPECT_EQ(refreshed[i].subscription, 2u);
  }
  // Sorted before comparing, so the test does not depend on the order in which a refresh visits
  // the conditions.
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<Text>{OLESTR("Plant.Acked"), OLESTR("Plant.ClearedUnacked"),
                                        OLESTR("Plant.Waiting")}));
  for (const ReceivedEvent& e : refreshed) {
    if (e.source == Text(OLESTR("Plant.Acked"))) {
      EXPECT_EQ(e.newState, kEnabled | kActive | kAcked);
    }
    if (e.source == Text(OLESTR("Plant.Waiting"))) {
      EXPECT_EQ(e.newState, kEnabled | kActive);
    }
    if (e.source == Text(OLESTR("Plant.ClearedUnacked"))) {
      // Neither active nor acknowledged: the alarm is over, but a refresh must still show it
      // because an operator has yet to acknowledge it.
      EXPECT_EQ(e.newState, kEnabled);
      EXPECT_TRUE(e.ackRequired);
    }
    EXPECT_EQ(e.changeMask, 0) << "a refresh announces no change";
  }
  EXPECT_EQ(s.management->CancelRefresh(1), E_FAIL) << "no refresh runs";

  // Nothing to refresh: one call with no event, the last.
  LPWSTR nowhere[] = {W(OLESTR("Nowhere"))};
  ASSERT_EQ(s.management->SetFilter(OPC_ALL_EVENTS, 0, nullptr, 0, 1000, 1, nowhere, 0, nullptr), S_OK);
  ASSERT_EQ(s.management->Refresh(1), S_OK);
  // A call without events adds nothing to the event list, so the test waits for it separately. A
  // client needs this call to learn that its refresh has ended.
  ASSERT_TRUE(s.sink->WaitForEmptyCall());
  const std::vector<ReceivedEvent> empty = s.sink->emptyCalls();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].refresh);
  EXPECT_TRUE(empty[0].lastRefresh);
}

TEST_F(ConditionsTest, ALargeRefreshComesInCallsOfSeveralEvents) {
  // One call per condition would be one round trip per condition for a
  // client in another process.
  IOPCEventServer* server = EventServer();
  // Two full calls and a rest of 22, hence the three calls expected at the end.
  constexpr size_t kConditions = 2 * COPCEventSubscription::kMaxEventsPerCall + 22;
  // Raised before the subscription exists, so the sink's events all stem from the refresh and can
  // be counted directly.
  for (size_t i = 0; i < kConditions; ++i) Update(AlarmedTag(Numbered(OLESTR("Many.T"), i).c_str()), 110);
  Subscription s = Subscribe(server, 3);
  ASSERT_EQ(s.management->Refresh(1), S_OK);
  const std::vector<ReceivedEvent> refreshed = Settled(s);
  ASSERT_EQ(refreshed.size(), kConditions);
  std::set<Text> sources;
  size_t calls = 0;
  // Steps from call to call: the first event of a call tells its size, and adding that gives the
  // first event of the next one.
  for (size_t first = 0; first < refreshed.size(); first += refreshed[first].count, ++calls) {
    const size_t count = refreshed[first].count;
    // Also guards the loop, which would never advance on a count of 0.
    ASSERT_GE(count, 1u);
    ASSERT_LE(first + count, refreshed.size());
    for (size_t i = first; i < first + count; ++i) {
      EXPECT_TRUE(refreshed[i].refresh);
      EXPECT_EQ(refreshed[i].count, count) << "events of one call";
      EXPECT_EQ(refreshed[i].lastRefresh, first + count == refreshed.size() ? TRUE : FALSE) << i;
      sources.insert(refreshed[i].source);
    }
  }
  EXPECT_EQ(sources.size(), kConditions) << "each condition once";
  EXPECT_EQ(calls, 3u) << "full calls, then the rest";
}

TEST_F(ConditionsTest, RefreshWhileOneRunsIsBusyAndABlockedSinkHoldsNoLock) {
  IOPCEventServer* server = EventServer();
  Gate gate;
  Subscription s = Subscribe(server, 1, true, [&](const ReceivedEvent& e) {
    // Lets ordinary condition events through, so that raising the alarms below does not get stuck;
    // the sink is held once the refresh arrives.
    if (e.refresh) gate.PassOrWait();
  });
  // More conditions than one call carries, so that a cancelled rest exists
  // while the sink is held in the first call.
  constexpr size_t kConditions = 3 * COPCEventSubscription::kMaxEventsPerCall;
  std::vector<DWORD> tags;
  // Three tags with names of their own for the checks below: A is updated, B acknowledged and C
  // queried while the sink is blocked.
  for (const WCHAR* name : {OLESTR("A"), OLESTR("B"), OLESTR("C")}) {
    tags.push_back(AlarmedTag(name));
    Update(tags.back(), 110);
  }
  for (size_t i = tags.size(); i < kConditions; ++i) {
    tags.push_back(AlarmedTag(Numbered(OLESTR("More.T"), i).c_str()));
    Update(tags.back(), 110);
  }
  // The ordinary events must be delivered first, so that what is in progress afterwards is the
  // refresh alone.
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  ASSERT_EQ(s.management->Refresh(1), S_OK);
  // Blocks until the sink is really inside the call; without it, the second Refresh might be
  // issued before the first had begun delivering.
  gate.entered.get_future().wait();
  // The sink is inside its first refresh call.
  EXPECT_EQ(s.management->Refresh(1), OPC_E_BUSY);
  // The library goes on: updates, acknowledgements and queries do not wait
  // for the blocked sink.
  Update(tags[0], 0);
  HRESULT error = E_FAIL;
  EXPECT_EQ(AckAECondition(OLESTR("B"), OLESTR("Level"), OLESTR("panel"), nullptr), S_OK);
  DWORD count = 0;
  LPWSTR* names = nullptr;
  EXPECT_EQ(server->QuerySourceConditions(W(OLESTR("C")), &count, &names), S_OK);
  TakeTexts(names, count);
  // Must come before the gate opens, or the remaining calls could be delivered before the
  // cancellation takes effect.
  EXPECT_EQ(s.management->CancelRefresh(1), S_OK);
  gate.open.set_value();
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  size_t refreshed = 0;
  // The sink also recorded the ordinary events, so the refresh events are counted by their flag.
  for (const ReceivedEvent& e : s.sink->events()) refreshed += e.refresh ? 1 : 0;
  // Fewer, not none: the call in which the sink was held still counts.
  EXPECT_LT(refreshed, kConditions) << "the cancelled rest was not sent";
  EXPECT_EQ(s.management->Refresh(1), S_OK) << "a new refresh may start";
  // Its calls reach the reaction, which uses the gate on this stack.
  EXPECT_TRUE(Events().delivery.waitIdle(10000));
  (void)error;
}

TEST_F(ConditionsTest, EnablingBySourceAndArea) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD line1 = AlarmedTag(OLESTR("Plant.Line1.Flow"));
  const DWORD line2 = AlarmedTag(OLESTR("Plant.Line2.Flow"));
  Update(line1, 110);
  ASSERT_EQ(Settled(s).size(), 1u);

  LPWSTR unknown[] = {W(OLESTR("Plant.Line1.Flow")), W(OLESTR("Nowhere"))};
  // One unknown name refuses the entire call, so the valid source listed before it stays enabled.
  EXPECT_EQ(server->DisableConditionBySource(2, unknown), E_INVALIDARG);
  // A prefix of the text "Plant.Line1" but not an area itself: areas are matched by whole name
  // parts.
  LPWSTR noArea[] = {W(OLESTR("Plant.Line"))};
  EXPECT_EQ(server->DisableConditionByArea(1, noArea), E_INVALIDARG) << "no condition lies in it";
  EXPECT_EQ(Settled(s).size(), 1u) << "a refused call changes nothing";

  LPWSTR line1Area[] = {W(OLESTR("Plant.Line1"))};
  ASSERT_EQ(server->DisableConditionByArea(1, line1Area), S_OK);
  std::vector<ReceivedEvent> events = Settled(s);
  ASSERT_EQ(events.size(), 2u);
  // Disabling an active condition ends its active state as well, so one event reports both
  // changes.
  EXPECT_EQ(events[1].changeMask, OPC_CHANGE_ENABLE_STATE | OPC_CHANGE_ACTIVE_STATE);
  EXPECT_EQ(events[1].newState, 0);
  // The tag still takes the value 130 although its disabled condition stays silent; enabling it
  // later picks that value up.
  Update(line1, 130);
  Update(line2, 130);
  events = Settled(s);
  ASSERT_EQ(events.size(), 3u) << "a disabled condition raises nothing";
  EXPECT_EQ(events[2].source, Text(OLESTR("Plant.Line2.Flow")));

  LPWSTR source[] = {W(OLESTR("Plant.Line1.Flow"))};
  // Enabled by source after being disabled by area: both operations act on the same state of the
  // condition.
  ASSERT_EQ(server->EnableConditionBySource(1, source), S_OK);
  events = Settled(s);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3].newState, kEnabled | kActive) << "enabled again, it takes the tag's state";
  // The condition was at the high limit when it was disabled. It now takes the subcondition for
  // the current value, 130, instead of resuming the old one.
  EXPECT_EQ(events[3].subcondition, Text(OLESTR("High High Limit")));
  ASSERT_EQ(server->EnableConditionBySource(1, source), S_OK);
  EXPECT_EQ(Settled(s).size(), 4u) << "already enabled";
}

TEST_F(ConditionsTest, TheHostAcknowledgesAndReadsTheList) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tank = AlarmedTag(OLESTR("Tank"));
  const DWORD pump = AlarmedTag(OLESTR("Pump"));
  CreateTagA(OLESTR("NoLimits"), Value::R8(0).arg(), 0x00C0, FALSE);
  Update(tank, 125);
  EXPECT_EQ(AckAECondition(OLESTR("Tank"), OLESTR("Level"), OLESTR("panel"), OLESTR("seen")), S_OK);
  EXPECT_EQ(AckAECondition(OLESTR("Tank"), OLESTR("Level"), OLESTR("panel"), nullptr), OPC_S_ALREADYACKED);
  // The pump never left normal, so there is nothing to acknowledge, and the answer is the same as
  // for a repeated acknowledgement.
  EXPECT_EQ(AckAECondition(OLESTR("Pump"), OLESTR("Level"), nullptr, nullptr), OPC_S_ALREADYACKED);
  // Without limits a tag has no condition, so the name "Level" is unknown for it.
  EXPECT_EQ(AckAECondition(OLESTR("NoLimits"), OLESTR("Level"), nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(AckAECondition(OLESTR("Tank"), OLESTR("Other"), nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(AckAECondition(nullptr, OLESTR("Level"), nullptr, nullptr), E_INVALIDARG);
  const std::vector<ReceivedEvent> events = Settled(s);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].actor, Text(OLESTR("panel")));

  DWORD count = 0;
  ORVANE_AE_CONDITION* list = nullptr;
  ASSERT_TRUE(GetAEConditions(&count, &list));
  // The tag without limits is missing, while the pump is listed although it is at rest.
  ASSERT_EQ(count, 2u);
  EXPECT_LT(list[0].tagHandle, list[1].tagHandle) << "in handle order";
  // The list is sorted by handle, so the entries are told apart by handle and not by the order in
  // which the tags were created.
  const ORVANE_AE_CONDITION& tankEntry = list[0].tagHandle == tank ? list[0] : list[1];
  const ORVANE_AE_CONDITION& pumpEntry = list[0].tagHandle == tank ? list[1] : list[0];
  EXPECT_EQ(tankEntry.tagHandle, tank);
  EXPECT_EQ(Text(tankEntry.source), Text(OLESTR("Tank")));
  EXPECT_EQ(tankEntry.state, kEnabled | kActive | kAcked);
  EXPECT_EQ(tankEntry.alarmKind, ORVANE_ALARM_HIGH_HIGH);
  EXPECT_EQ(tankEntry.severity, 700u);
  EXPECT_EQ(Text(tankEntry.subcondition), Text(OLESTR("High High Limit")));
  EXPECT_EQ(Text(tankEntry.acknowledger), Text(OLESTR("panel")));
  EXPECT_EQ(Text(tankEntry.comment), Text(OLESTR("seen")));
  EXPECT_EQ(Ticks(tankEntry.activeTime), Ticks(events[0].activeTime));
  EXPECT_EQ(pumpEntry.tagHandle, pump);
  // A condition at rest is enabled and counts as acknowledged.
  EXPECT_EQ(pumpEntry.state, kEnabled | kAcked);
  EXPECT_EQ(Text(pumpEntry.subcondition), Text(OLESTR("Normal")));
  FreeAEConditions(count, list);
  EXPECT_FALSE(GetAEConditions(nullptr, &list));

  // Limits disabled: listed while the alarm waits for its acknowledgement.
  Update(pump, 110);
  // Disables both limits while the alarm is active, which leaves the condition with nothing but
  // its open acknowledgement.
  for (LONG kind : {ORVANE_ALARM_HIGH, ORVANE_ALARM_HIGH_HIGH}) SetItemLevelAlarm(pump, kind, 0, 0, FALSE);
  Update(pump, 0);  // back to normal, not acknowledged
  ASSERT_TRUE(GetAEConditions(&count, &list));
  EXPECT_EQ(count, 2u);
  FreeAEConditions(count, list);
  EXPECT_EQ(AckAECondition(OLESTR("Pump"), OLESTR("Level"), nullptr, nullptr), S_OK);
  ASSERT_TRUE(GetAEConditions(&count, &list));
  // Acknowledging was the last reason to keep the pump's condition, so the tank's is the one left.
  EXPECT_EQ(count, 1u);
  FreeAEConditions(count, list);
  RemoveTag(tank);
  ASSERT_TRUE(GetAEConditions(&count, &list));
  EXPECT_EQ(count, 0u) << "a removed tag's condition goes";
  FreeAEConditions(count, list);
}

// A host object that overrides a few operations and delegates them.
class DelegatingEvents : public CQzAExCallback {
 public:
  HRESULT STDMETHODCALLTYPE SetEventSubscriptionFilter(DWORD type, DWORD nc, DWORD* c, DWORD low, DWORD high,
                                                       DWORD na, LPWSTR* a, DWORD ns, LPWSTR* s) override {
    // Lets the test see that a client's SetFilter really reaches the override before it is passed
    // on.
    ++filters;
    return GetAEBuiltInCallback()->SetEventSubscriptionFilter(type, nc, c, low, high, na, a, ns, s);
  }
  HRESULT STDMETHODCALLTYPE QueryAvailableFilters(DWORD* mask) override {
    return GetAEBuiltInCallback()->QueryAvailableFilters(mask);
  }
  std::atomic<int> filters{0};
};

TEST_F(ConditionsTest, AHostObjectDelegatesToTheBuiltInOperations) {
  auto* host = new DelegatingEvents;
  ASSERT_TRUE(SetAEServerCallback(0, host));
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  DWORD mask = 0;
  ASSERT_EQ(server->QueryAvailableFilters(&mask), S_OK);
  EXPECT_NE(mask, 0u);
  // The built-in operation has to find the calling client's subscription even though it is reached
  // through the host's object; the two messages below show that the filter took hold there.
  ASSERT_EQ(s.management->SetFilter(OPC_SIMPLE_EVENT, 0, nullptr, 100, 1000, 0, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(host->filters.load(), 1);
  UserAEMessage(OLESTR("dropped"), 50);
  UserAEMessage(OLESTR("kept"), 500);
  const std::vector<ReceivedEvent> events = Settled(s);
  // The message with severity 50 lies below the minimum of 100 and is dropped.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, Text(OLESTR("kept")));
  // What it does not override keeps the header's default.
  BOOL active = FALSE;
  DWORD time = 0, size = 0;
  OPCHANDLE handle = 0;
  // This operation is not overridden, and the base class does not fall back on the built-in object
  // by itself.
  EXPECT_EQ(s.management->GetState(&active, &time, &size, &handle), E_NOTIMPL);
  DWORD count = 0;
  LPWSTR* names = nullptr;
  ASSERT_EQ(server->QueryConditionNames(2, &count, &names), S_OK);
  // The base class's own name for the condition; the built-in object, used by the other tests
  // here, calls it "Level".
  EXPECT_EQ(TakeTexts(names, count), std::vector<Text>{OLESTR("Level Alarm")});
  // Outside a subscription's call the subscription operations have none.
  EXPECT_EQ(GetAEBuiltInCallback()->GetEventSubscriptionState(&active, &time, &size, &handle), E_UNEXPECTED);
}

}  // namespace
}  // namespace orv::test
