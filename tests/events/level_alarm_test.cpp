// Limit alarms: the slots a host sets, the states a tag's values give against
// them and the one event each change of state raises, with its fields; which
// updates evaluate them; the built-in-alarms flag; and alarms raised in a
// batch, which arrive after it, in update order, with every item updated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "events/events_fixture.h"
#include "events/level_alarms.h"

namespace orv::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// FILETIME has no comparison operators, so the two halves are joined into one 64-bit count that
// can be compared. The cast comes before the shift because shifting a 32-bit DWORD by 32 is
// undefined.
uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The arguments of one SetItemLevelAlarm call, less the severity, which SeverityOf supplies. The
// kinds run from 1 to 4 (low-low, low, high, high-high), and a slot's kind is also the state its
// alarm puts the tag in.
struct Slot {
  LONG kind;
  FLOAT limit;
  BOOL enabled;
};

// Each slot's severity, distinct so that every event shows which slot it is for.
DWORD SeverityOf(LONG kind) {
  // Kinds 1 to 4 give 610, 620, 630 and 640, none of them the 200 that an untouched slot 3
  // reports.
  return 600 + 10 * static_cast<DWORD>(kind);
}

// What the event of a change to `state` carries.
struct StateEvent {
  const WCHAR* message;
  const WCHAR* subcondition;
};
// Indexed by alarm state: 0 is normal and 1 to 4 are the slot kinds. StateOf returns the index as
// the state, so the order here must not change.
const StateEvent kStateEvents[] = {
    {OLESTR("Normal Condition"), OLESTR("Normal")},
    {OLESTR("Low Low Limit Exceeded"), OLESTR("Low Low Limit")},
    {OLESTR("Low Limit Exceeded"), OLESTR("Low Limit")},
    {OLESTR("High Limit Exceeded"), OLESTR("High Limit")},
    {OLESTR("High High Limit Exceeded"), OLESTR("High High Limit")},
};

// The alarm state an event announces, or -1 when it is not a limit alarm
// event of the expected form.
int StateOf(const ReceivedEvent& e) {
  for (int state = 0; state <= 4; ++state) {
    if (e.message != Text(kStateEvents[state].message)) continue;
    const bool fits =
        e.subcondition == Text(kStateEvents[state].subcondition) &&
        e.severity == (state == 0 ? 0 : SeverityOf(state)) &&
        e.newState == (state == 0 ? OPC_CONDITION_ENABLED : OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE) &&
        // Every transition changes the active state or the sub-condition in
        // force (the exact masks: ConditionEventsCarryWhatChanged).
        (e.changeMask & (OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_SUBCONDITION)) != 0;
    return fits ? state : -1;
  }
  return -1;
}

// Keeps one entry per event, -1 included, so that a stray event shows up at its place in the
// sequence.
std::vector<int> StatesOf(const std::vector<ReceivedEvent>& events) {
  std::vector<int> states;
  for (const ReceivedEvent& e : events) states.push_back(StateOf(e));
  return states;
}

// A vector of two doubles with lower bound 0. The type tag must name both the array flag and the
// element type that the array was created with.
Value Array() {
  Value v;
  v.get().vt = VT_ARRAY | VT_R8;
  v.get().parray = SafeArrayCreateVector(VT_R8, 0, 2);
  return v;
}

// One row of the table: the slots to set on a fresh tag, then the values to write to it. There are
// usually fewer states than updates, since an update that leaves the state as it was raises
// nothing.
struct AlarmCase {
  const char* name;
  std::vector<Slot> slots;
  std::vector<Value> updates;
  std::vector<int> states;  // of the events raised, in order
};

// The rows rest on three rules. A limit is inclusive: 100 against a high limit of 100 is in alarm,
// 99 is not. High-high is tested before low-low: 150 satisfies both limits of the overlapping row
// and gives 4. An event needs a change of state: with low-low at 0 and low at 10, the values 5,
// -1, 5, 20 give 2, 1, 2, 0.
std::vector<AlarmCase> AlarmCases() {
  // Values are compared as FLOAT: 3.5e38 lies above the largest finite FLOAT, about 3.4e38, so it
  // counts as infinity and passes the 1e30 limit. In the same way 1e300 reaches an infinite limit.
  // Comparisons with NaN are false, so a NaN value brings an active alarm back to normal and a NaN
  // limit is never reached. In the row of other numeric types, 200, 0 and -5 give 3, 0 and 1, true
  // returns to 0 and false changes nothing.
  return {
      {"all slots disabled", {}, {Value::R8(150), Value::R8(-10), Value::R8(1e6)}, {}},
      {"high at 100: 50, 100, 150, 99",
       {{3, 100, TRUE}},
       {Value::R8(50), Value::R8(100), Value::R8(150), Value::R8(99)},
       {3, 0}},
      {"high and high-high", {{3, 100, TRUE}, {4, 120, TRUE}}, {Value::R8(130), Value::R8(110)}, {4, 3}},
      {"high-high straight back to normal",
       {{3, 100, TRUE}, {4, 120, TRUE}},
       {Value::R8(120), Value::R8(50)},
       {4, 0}},
      {"low-low straight back to normal",
       {{1, 0, TRUE}, {2, 10, TRUE}},
       {Value::R8(0), Value::R8(11)},
       {1, 0}},
      {"overlapping limits: high-high is tested first",
       {{1, 200, TRUE}, {4, 100, TRUE}},
       {Value::R8(150)},
       {4}},
      {"at a low limit is in alarm", {{2, 10, TRUE}}, {Value::R8(10)}, {2}},
      {"low-low and low",
       {{1, 0, TRUE}, {2, 10, TRUE}},
       {Value::R8(5), Value::R8(-1), Value::R8(5), Value::R8(20)},
       {2, 1, 2, 0}},
      {"a disabled slot is never in alarm",
       {{3, 100, FALSE}, {2, 10, TRUE}},
       {Value::R8(150), Value::R8(5)},
       {2}},
      {"the same value again raises nothing",
       {{3, 100, TRUE}},
       {Value::R8(150), Value::R8(150), Value::R8(160)},
       {3}},
      {"a word is in alarm nowhere", {{3, 100, TRUE}}, {Value::R8(150), Value::Str(OLESTR("pump"))}, {3, 0}},
      {"numeric text compares as its number", {{3, 100, TRUE}}, {Value::Str(OLESTR("150"))}, {3}},
      {"an array is in alarm nowhere", {{1, 0, TRUE}}, {Value::R8(-5), Array()}, {1, 0}},
      {"other numeric types",
       {{1, -5, TRUE}, {3, 100, TRUE}},
       {Value::I2(200), Value::I4(0), Value::R4(-5), Value::Bool(true), Value::Bool(false)},
       {3, 0, 1, 0}},
      {"NaN is in alarm nowhere",
       {{3, 100, TRUE}, {2, 0, TRUE}},
       {Value::R8(150), Value::R8(kNaN), Value::R4(std::nanf("")), Value::R8(-1)},
       {3, 0, 2}},
      {"infinities",
       {{1, -1000, TRUE}, {4, 1000, TRUE}},
       {Value::R8(kInf), Value::R8(-kInf), Value::R4(std::numeric_limits<float>::infinity())},
       {4, 1, 4}},
      {"beyond FLOAT's range compares as an infinity",
       {{1, -1e30f, TRUE}, {4, 1e30f, TRUE}},
       {Value::R8(1e39), Value::R8(-1e300), Value::R8(3.5e38)},
       {4, 1, 4}},
      {"a NaN limit is never reached", {{3, std::nanf(""), TRUE}}, {Value::R8(150), Value::R8(kInf)}, {}},
      {"an infinite limit",
       {{4, std::numeric_limits<float>::infinity(), TRUE}},
       {Value::R8(1e300), Value::R8(kInf), Value::R8(0)},
       {4, 0}},
  };
}

// Helpers shared by the tests below. A typical test makes a tag, sets its slots, updates it and
// compares the events its sink gathered with a list of states. Tags start at 0 unless told
// otherwise, and setting slots evaluates nothing, so the first event comes from an update.
class LevelAlarmTest : public EventsTest {
 protected:
  DWORD MakeTag(const WCHAR* name, const Value& value = Value::R8(0)) {
    const DWORD handle = CreateTagA(name, value.arg(), 0x00C0, FALSE);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_NE(handle, ORVANE_INVALID_HANDLE);
    return handle;
  }
  // Touches just the slots listed, so a later call can change one and leave the others standing. A
  // failed assertion leaves this helper but not the test that called it.
  static void SetSlots(DWORD tag, const std::vector<Slot>& slots) {
    for (const Slot& slot : slots)
      ASSERT_TRUE(SetItemLevelAlarm(tag, slot.kind, slot.limit, SeverityOf(slot.kind), slot.enabled));
  }
  static std::vector<ReceivedEvent> Received(const Subscription& s) {
    // Waiting for an idle queue, and not for a number of events, lets a test show that no further
    // event came. The list returned is cumulative: it holds what the sink received since it was
    // advised, not since the last call.
    EXPECT_TRUE(Events().delivery.waitIdle(10000));
    return s.sink->events();
  }
};

TEST_F(LevelAlarmTest, ValuesAgainstTheFourLimits) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  int n = 0;
  for (const AlarmCase& c : AlarmCases()) {
    SCOPED_TRACE(c.name);
    // A new tag for each case starts in the normal state, so no case inherits an alarm from the
    // one before.
    const Text name = Text(OLESTR("Tag")) + static_cast<WCHAR>('A' + n++);
    const DWORD tag = MakeTag(name.c_str());
    SetSlots(tag, c.slots);
    // One sink serves the whole table. The previous case waited for an idle queue, so none of its
    // events can arrive after this count is taken.
    const size_t before = s.sink->count();
    for (const Value& v : c.updates) ASSERT_TRUE(UpdateTag(tag, v.arg(), 0x00C0));
    std::vector<ReceivedEvent> events = Received(s);
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(StatesOf(events), c.states);
    for (const ReceivedEvent& e : events) EXPECT_EQ(e.source, name);
  }
}

TEST_F(LevelAlarmTest, AnAlarmEventCarriesTheTagAndTheTimeOfTheChange) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 7);
  const DWORD tag = MakeTag(OLESTR("Area1.Tank2.Level"));
  SetSlots(tag, {{4, 90, TRUE}});
  // Read with the clock the library stamps with (the system time at the tick).
  FILETIME before{}, after{};
  before = orv::CurrentFileTime();
  ASSERT_TRUE(UpdateTag(tag, Value::R8(95).arg(), 0x0040));
  after = orv::CurrentFileTime();
  ASSERT_TRUE(s.sink->WaitFor(1));
  const ReceivedEvent e = s.sink->events()[0];
  EXPECT_EQ(StateOf(e), 4);
  EXPECT_EQ(e.subscription, 7u);
  EXPECT_EQ(e.source, Text(OLESTR("Area1.Tank2.Level")));
  EXPECT_EQ(e.cookie, tag);
  EXPECT_EQ(e.quality, 0x0040);
  EXPECT_EQ(e.condition, Text(OLESTR("Level")));
  EXPECT_EQ(e.eventType, static_cast<DWORD>(OPC_CONDITION_EVENT));
  EXPECT_EQ(e.category, 2u);
  EXPECT_TRUE(e.ackRequired) << "an alarm that becomes active waits for its acknowledgement";
  EXPECT_EQ(e.reserved, 0);
  EXPECT_EQ(e.actor, Text());
  EXPECT_TRUE(e.attributes.empty());
  EXPECT_TRUE(e.nullAttributesWhenNone);
  EXPECT_TRUE(e.inOneBlock);
  EXPECT_FALSE(e.lockHeld);
  EXPECT_GE(Ticks(e.activeTime), Ticks(before));
  EXPECT_LE(Ticks(e.activeTime), Ticks(after));
  EXPECT_EQ(Ticks(e.time), Ticks(e.activeTime));
  LockGuard guard(Library().lock);
  const CProcessTag* record = Library().addressSpace.resolve(tag);
  EXPECT_EQ(record->limitAlarms().state, 4);
  EXPECT_EQ(Ticks(record->limitAlarms().time), Ticks(e.activeTime));
}

TEST_F(LevelAlarmTest, OnlyUpdatesByHandleEvaluate) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tag = MakeTag(OLESTR("Flow"));
  SetSlots(tag, {{3, 100, TRUE}});
  // 150 is stored but the alarm state stays normal. That is why the same value written by handle
  // below still raises an event: the new state is compared with the old state, not the new value
  // with the old value.
  ASSERT_TRUE(UpdateTagByNameA(OLESTR("Flow"), Value::R8(150).arg(), 0x00C0));
  EXPECT_TRUE(Received(s).empty()) << "by name: no alarm, even across a limit";
  const FILETIME stamp{0x12345678, 0x01D00000};
  ASSERT_TRUE(UpdateTagWithTimeStamp(tag, Value::R8(150).arg(), 0x00C0, stamp));
  EXPECT_EQ(StatesOf(Received(s)), std::vector<int>{3}) << "the same value by handle does";
}

TEST_F(LevelAlarmTest, DisablingAnActiveSlotClearsTheAlarmAtTheNextUpdate) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tag = MakeTag(OLESTR("Temp"));
  SetSlots(tag, {{3, 100, TRUE}});
  ASSERT_TRUE(UpdateTag(tag, Value::R8(150).arg(), 0x00C0));
  // The tag's state stays at 3 here although the slot behind it is now off.
  SetSlots(tag, {{3, 100, FALSE}});
  EXPECT_EQ(StatesOf(Received(s)), std::vector<int>{3}) << "nothing is evaluated when a limit is set";
  // The value is unchanged at 150, but with the slot off it evaluates to normal, so the state
  // moves from 3 to 0 and an event goes out.
  ASSERT_TRUE(UpdateTag(tag, Value::R8(150).arg(), 0x00C0));
  EXPECT_EQ(StatesOf(Received(s)), (std::vector<int>{3, 0}));
}

TEST_F(LevelAlarmTest, TheBuiltInAlarmsFlagFreezesTheState) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tag = MakeTag(OLESTR("Speed"));
  SetSlots(tag, {{3, 100, TRUE}});
  ASSERT_TRUE(UpdateTag(tag, Value::R8(150).arg(), 0x00C0));
  // A nonzero first argument switches the built-in alarms off. The next update, to 50, would
  // otherwise return the tag to normal.
  ASSERT_TRUE(SetAEServerCallback(1, new CQzAExCallback));  // alarms off
  ASSERT_TRUE(UpdateTag(tag, Value::R8(50).arg(), 0x00C0));
  EXPECT_EQ(StatesOf(Received(s)), std::vector<int>{3});
  {
    LockGuard guard(Library().lock);
    EXPECT_EQ(Library().addressSpace.resolve(tag)->limitAlarms().state, 3) << "frozen";
  }
  ASSERT_TRUE(SetAEServerCallback(0, nullptr));  // on again, and no object: alarms still go out
  // 160 evaluates to 3, which is also the frozen state, so no event is due. Had the state followed
  // the 50 written meanwhile, a second 3 would arrive here.
  ASSERT_TRUE(UpdateTag(tag, Value::R8(160).arg(), 0x00C0));
  EXPECT_EQ(StatesOf(Received(s)), std::vector<int>{3}) << "compared with the frozen state";
  ASSERT_TRUE(UpdateTag(tag, Value::R8(50).arg(), 0x00C0));
  EXPECT_EQ(StatesOf(Received(s)), (std::vector<int>{3, 0}));
}

TEST_F(LevelAlarmTest, WithoutSubscribersTheStateStillMoves) {
  const DWORD tag = MakeTag(OLESTR("Level"));
  SetSlots(tag, {{1, 10, TRUE}});
  // 5 is below the low-low limit of 10. The state is read as soon as the call returns, so it must
  // be set within the update, with no delivery involved.
  ASSERT_TRUE(UpdateTag(tag, Value::R8(5).arg(), 0x00C0));
  LockGuard guard(Library().lock);
  EXPECT_EQ(Library().addressSpace.resolve(tag)->limitAlarms().state, 1);
}

TEST_F(LevelAlarmTest, SlotsAreSetAndReadByKind) {
  const DWORD tag = MakeTag(OLESTR("Pressure"));
  FLOAT limit = 0;
  DWORD severity = 0;
  BOOL enabled = TRUE;
  // A slot nobody has set already has a limit of 100 and a severity of 200, and is disabled.
  ASSERT_TRUE(GetItemLevelAlarm(tag, 3, &limit, &severity, &enabled));
  EXPECT_EQ(limit, 100.0f);
  EXPECT_EQ(severity, 200u);
  EXPECT_FALSE(enabled);
  // Any nonzero value enables a slot: the 7 given here reads back as TRUE, that is 1.
  ASSERT_TRUE(SetItemLevelAlarm(tag, 1, -2.5f, 999, 7));
  ASSERT_TRUE(GetItemLevelAlarm(tag, 1, &limit, &severity, &enabled));
  EXPECT_EQ(limit, -2.5f);
  EXPECT_EQ(severity, 999u);
  EXPECT_EQ(enabled, TRUE);

  const DWORD removed = MakeTag(OLESTR("Gone"));
  ASSERT_TRUE(RemoveTag(removed));
  // Zero, all ones and the handle of a removed tag must fail in both directions.
  for (DWORD handle : std::initializer_list<DWORD>{0, 0xFFFFFFFF, removed}) {
    EXPECT_FALSE(SetItemLevelAlarm(handle, 1, 0, 1, TRUE)) << handle;
    EXPECT_FALSE(GetItemLevelAlarm(handle, 1, &limit, &severity, &enabled)) << handle;
  }
  for (LONG kind : {0, 5, -1, 0x7FFFFFFF}) {
    // Reset before each kind outside 1 to 4, so that a write by any of the failing reads would
    // show.
    limit = 42;
    EXPECT_FALSE(SetItemLevelAlarm(tag, kind, 0, 1, TRUE)) << kind;
    EXPECT_FALSE(GetItemLevelAlarm(tag, kind, &limit, &severity, &enabled)) << kind;
    EXPECT_EQ(limit, 42.0f) << "nothing written";
  }
  // Each of the three out-pointers is required; there is no way to ask for just one field.
  EXPECT_FALSE(GetItemLevelAlarm(tag, 1, nullptr, &severity, &enabled));
  EXPECT_FALSE(GetItemLevelAlarm(tag, 1, &limit, nullptr, &enabled));
  EXPECT_FALSE(GetItemLevelAlarm(tag, 1, &limit, &severity, nullptr));
}

// A client item's view of a tag: the last value offered to it.
class ObservedTag final : public TagObserver {
 public:
  explicit ObservedTag(DWORD handle) : handle_(handle) {
    LockGuard guard(Library().lock);
    // Attaching changes the tag's list of observers, which an update may be walking on another
    // thread, hence the lock.
    Library().addressSpace.resolve(handle)->observers.attach(*this);
  }
  ~ObservedTag() {
    LockGuard guard(Library().lock);
    // The tag may have been removed while the item lived; resolve then gives null and there is
    // nothing to detach from.
    if (CProcessTag* tag = Library().addressSpace.resolve(handle_)) tag->observers.detach(*this);
  }
  // Reads the double directly, so an observed tag must be updated with VT_R8 values, as the tests
  // here do.
  void OnTagUpdated(const CProcessTag& tag) noexcept override { seen_ = tag.value.dblVal; }
  void OnTagRemoved(const CProcessTag&) noexcept override {}
  double seen() const { return seen_.load(); }

 private:
  // The handle is kept instead of a pointer, so that the destructor can find out whether the tag
  // still exists.
  DWORD handle_;
  std::atomic<double> seen_{0};
};

TEST_F(LevelAlarmTest, BatchAlarmsArriveAfterTheBatchInUpdateOrderWithEveryItemUpdated) {
  IOPCEventServer* server = EventServer();
  const DWORD a = MakeTag(OLESTR("A")), b = MakeTag(OLESTR("B")), c = MakeTag(OLESTR("C"));
  for (DWORD tag : {a, b, c}) SetSlots(tag, {{3, 100, TRUE}, {1, 0, TRUE}});
  ObservedTag itemA(a), itemB(b), itemC(c);
  // What the items showed when each event reached the sink.
  std::vector<std::vector<double>> itemsAtEvent;
  std::mutex seenMutex;
  // Declared after the items, the vector and the mutex its callback refers to, so it is destroyed
  // before them.
  Subscription s = Subscribe(server, 1, true, [&](const ReceivedEvent&) {
    std::lock_guard<std::mutex> hold(seenMutex);
    itemsAtEvent.push_back({itemA.seen(), itemB.seen(), itemC.seen()});
  });

  ASSERT_TRUE(StartUpdateTags());
  // The batch makes five updates but four changes of state: B goes to 3, A to 1, C stays normal at
  // 50, B returns to 0 and C goes to 3.
  ASSERT_TRUE(UpdateTagToList(b, Value::R8(150).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagToList(a, Value::R8(-5).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagToList(c, Value::R8(50).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagToList(b, Value::R8(40).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagToList(c, Value::R8(200).arg(), 0x00C0));
  // Nothing is queued while the batch is open.
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(s.sink->count(), 0u);
  ASSERT_TRUE(EndUpdateTags());

  // Waits for the four events due; Received then waits for an idle queue, so that a fifth would be
  // counted too.
  ASSERT_TRUE(s.sink->WaitFor(4));
  const std::vector<ReceivedEvent> events = Received(s);
  ASSERT_EQ(events.size(), 4u);
  const std::pair<Text, int> expected[] = {
      {OLESTR("B"), 3}, {OLESTR("A"), 1}, {OLESTR("B"), 0}, {OLESTR("C"), 3}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].source, expected[i].first) << i;
    EXPECT_EQ(StateOf(events[i]), expected[i].second) << i;
  }
  std::lock_guard<std::mutex> hold(seenMutex);
  // Even the first event, raised when B was 150, finds B at 40: the items get the batch's last
  // values before any alarm is delivered.
  for (const std::vector<double>& items : itemsAtEvent) EXPECT_EQ(items, (std::vector<double>{-5, 40, 200}));
}

TEST_F(LevelAlarmTest, AnAlarmArrivesAfterItsUpdateReachedTheItems) {
  IOPCEventServer* server = EventServer();
  const DWORD tag = MakeTag(OLESTR("Single"));
  SetSlots(tag, {{3, 100, TRUE}});
  ObservedTag item(tag);
  std::atomic<double> seen{0};
  // Records what the item showed when the event arrived: 123 if the item was updated first, 0 if
  // the event overtook it.
  Subscription s = Subscribe(server, 1, true, [&](const ReceivedEvent&) { seen = item.seen(); });
  ASSERT_TRUE(UpdateTag(tag, Value::R8(123).arg(), 0x00C0));
  ASSERT_TRUE(s.sink->WaitFor(1));
  EXPECT_EQ(seen.load(), 123);
}

// Hosts updating one tag from several threads: each change of state is one
// event, queued in the order of the updates, so the events alternate and the
// last one is the tag's final state.
TEST_F(LevelAlarmTest, UpdatesFromSeveralThreadsQueueTheirAlarmsInUpdateOrder) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 1);
  const DWORD tag = MakeTag(OLESTR("Shared"));
  SetSlots(tag, {{3, 100, TRUE}});
  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t) {
    hosts.emplace_back([tag, t] {
      // Neighbouring threads start on opposite values, thread 0 with 50 and thread 1 with 150, so
      // that updates that do and do not change the state interleave.
      for (int i = 0; i < 300; ++i) UpdateTag(tag, Value::R8(((i + t) % 2) != 0 ? 150 : 50).arg(), 0x00C0);
    });
  }
  for (std::thread& host : hosts) host.join();
  const std::vector<int> states = StatesOf(Received(s));
  ASSERT_FALSE(states.empty());
  for (size_t i = 0; i < states.size(); ++i) {
    // The tag starts normal, so the first event must be 3 and the states then alternate 3, 0, 3,
    // 0. Two equal neighbours would mean that events were queued out of order or a change was
    // announced twice.
    ASSERT_EQ(states[i], i % 2 == 0 ? 3 : 0) << "event " << i << " repeats a state";
  }
  LockGuard guard(Library().lock);
  EXPECT_EQ(states.back(), Library().addressSpace.resolve(tag)->limitAlarms().state);
}

}  // namespace
}  // namespace orv::test
