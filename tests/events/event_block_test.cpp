// The event a sink receives: one block in the build's layout holding the
// structure, every attribute value and every text; and the host's own events
// (UserAEMessageEx), whose every field arrives as the host gave it.
#include <gtest/gtest.h>

#include "events/event_notification.h"
#include "events/events_fixture.h"

namespace orv::test {
namespace {

// Two views of an event are checked here: the packed memory block itself, and what a subscribed
// sink records from it. The first test fills a record by hand, packs it into a local buffer and
// measures sizes, offsets and copies. The others raise events through the host functions and,
// where a sink listens, wait for it before reading what arrived. Delivery is asynchronous, so
// WaitFor has to come before any look at the recorded events. File times are compared as one
// 64-bit number with the high word shifted up by 32.
uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

class EventBlockTest : public EventsTest {};

TEST_F(EventBlockTest, HoldsTheStructureTextsAndValuesInOneBlock) {
  COPCEventNotification record;
  record.source = OLESTR("Boiler.Drum");
  record.message = OLESTR("pressure");
  record.actorId = OLESTR("operator 4");  // condition and sub-condition stay empty
  VARIANT value;
  VariantInit(&value);
  for (LONG i = 0; i < 3; ++i) {
    value.vt = VT_I4;
    value.lVal = i;
    record.attributes.push_back(value);
  }
  // The third value was pushed as the integer 2 and becomes a string here, so the record holds one
  // attribute whose data lies outside its VARIANT.
  record.attributes[2].vt = VT_BSTR;
  record.attributes[2].bstrVal = SysAllocString(OLESTR("text value"));

  // Characters, each text with its terminator: source 12, message 9, empty condition 1, empty
  // sub-condition 1, actor 11. That is 34 characters, or 68 bytes.
  const size_t texts = (11 + 1 + 8 + 1 + 1 + 1 + 10 + 1) * sizeof(WCHAR);
  // The structure is 72 bytes on 32-bit Windows and 104 on 64-bit; both keep
  // the values that follow it 8-aligned.
  const size_t structure = sizeof(void*) == 4 ? 72 : 104;
  EXPECT_EQ(sizeof(ONEVENTSTRUCT), structure);
  // On 64-bit this is 104 + 3 * 24 + 68 = 244 bytes, on 32-bit 72 + 3 * 16 + 68 = 188. The
  // characters of the BSTR attribute are not in the sum.
  EXPECT_EQ(EventBlockSize(record), structure + 3 * sizeof(VARIANT) + texts);
  EventBuffer buffer;
  const EventBlock block = PackEvent(record, buffer);
  ASSERT_TRUE(block);
  const ONEVENTSTRUCT& e = *block.event();
  EXPECT_TRUE(PackedInOneBlock(e));
  EXPECT_EQ(static_cast<size_t>(reinterpret_cast<const unsigned char*>(e.pEventAttributes) -
                                reinterpret_cast<const unsigned char*>(&e)),
            structure)
      << "the values follow the structure, 8-aligned";
  EXPECT_EQ(Text(e.szSource), Text(OLESTR("Boiler.Drum")));
  // Has to stop the test on null, because the next line reads the first character.
  ASSERT_NE(e.szConditionName, nullptr);
  EXPECT_EQ(e.szConditionName[0], 0) << "an empty text is an empty string, not null";
  EXPECT_EQ(e.szSubconditionName[0], 0);
  EXPECT_EQ(Text(e.szActorID), Text(OLESTR("operator 4")));
  ASSERT_EQ(e.dwNumEventAttrs, 3u);
  EXPECT_EQ(e.pEventAttributes[1].lVal, 1);
  ASSERT_EQ(e.pEventAttributes[2].vt, VT_BSTR);
  EXPECT_NE(e.pEventAttributes[2].bstrVal, record.attributes[2].bstrVal) << "a copy of its own";
  EXPECT_EQ(BstrText(e.pEventAttributes[2]), Text(OLESTR("text value")));
}

TEST_F(EventBlockTest, HostEventsArriveWithEveryFieldAsGiven) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 3);
  // Writable arrays, because the structure's text members are pointers to non-const characters and
  // cannot take literals.
  WCHAR source[] = OLESTR("Line 2"), message[] = OLESTR("Batch complete"), condition[] = OLESTR("Batch"),
        subcondition[] = OLESTR("Done"), actor[] = OLESTR("scheduler");
  Value text = Value::Str(OLESTR("recipe 17"));
  VARIANT values[2];
  values[0] = Value::R8(2.5).arg();
  // A plain VARIANT assignment shares the BSTR, so text must stay alive until the host call has
  // returned.
  values[1] = text.arg();
  ONEVENTSTRUCT e{};
  e.wChangeMask = OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_MESSAGE;
  e.wNewState = OPC_CONDITION_ENABLED;
  e.szSource = source;
  e.ftTime = FILETIME{0x11111111, 0x01D12345};
  e.szMessage = message;
  e.dwEventType = OPC_TRACKING_EVENT;
  e.dwEventCategory = 77;
  e.dwSeverity = 999;
  e.szConditionName = condition;
  e.szSubconditionName = subcondition;
  e.wQuality = 0x0040;
  // A non-zero word, so that the 0 expected on arrival cannot be a copy of what the host gave.
  e.wReserved = 0xBEEF;
  e.bAckRequired = TRUE;
  e.ftActiveTime = FILETIME{0x22222222, 0x01D12345};
  e.dwCookie = 0xC00C1E;
  e.dwNumEventAttrs = 2;
  e.pEventAttributes = values;
  e.szActorID = actor;
  ASSERT_TRUE(UserAEMessageEx(e));
  // values[1] shares this BSTR: had delivery kept the host's pointer, the sink would see "Xecipe
  // 17".
  text.get().bstrVal[0] = 'X';  // the host changes its value after the call

  ASSERT_TRUE(s.sink->WaitFor(1));
  const ReceivedEvent r = s.sink->events()[0];
  EXPECT_EQ(r.changeMask, e.wChangeMask);
  EXPECT_EQ(r.newState, e.wNewState);
  EXPECT_EQ(r.source, Text(source));
  EXPECT_EQ(Ticks(r.time), Ticks(e.ftTime));
  EXPECT_EQ(r.message, Text(message));
  EXPECT_EQ(r.eventType, static_cast<DWORD>(OPC_TRACKING_EVENT));
  EXPECT_EQ(r.category, 77u);
  EXPECT_EQ(r.severity, 999u);
  EXPECT_EQ(r.condition, Text(condition));
  EXPECT_EQ(r.subcondition, Text(subcondition));
  EXPECT_EQ(r.quality, 0x0040);
  EXPECT_EQ(r.reserved, 0) << "the reserved word is always 0";
  EXPECT_EQ(r.ackRequired, TRUE);
  EXPECT_EQ(Ticks(r.activeTime), Ticks(e.ftActiveTime));
  EXPECT_EQ(r.cookie, 0xC00C1Eu);
  EXPECT_EQ(r.actor, Text(actor));
  ASSERT_EQ(r.attributes.size(), 2u);
  EXPECT_EQ(r.attributes[0].get().dblVal, 2.5);
  EXPECT_EQ(BstrText(r.attributes[1].get()), Text(OLESTR("recipe 17"))) << "copied at the call";
  EXPECT_TRUE(r.inOneBlock);
}

TEST_F(EventBlockTest, HostEventsWithNullTextsAndAHundredAttributes) {
  IOPCEventServer* server = EventServer();
  Subscription s = Subscribe(server, 3);
  constexpr DWORD kCount = 100;
  LONG referenced = 41;
  std::vector<Value> owned;
  owned.reserve(kCount);  // the values below point into it
  std::vector<VARIANT> values(kCount);
  for (DWORD i = 0; i < kCount; ++i) {
    // The kinds repeat every four entries: integer, string, double, empty. Entries 3 and 7 both
    // fall in the empty kind, so the special values put there later overwrite nothing that needs
    // freeing.
    switch (i % 4) {
      case 0:
        owned.push_back(Value::I4(static_cast<LONG>(i)));
        break;
      case 1:
        owned.push_back(Value::Str(OLESTR("attribute")));
        break;
      case 2:
        owned.push_back(Value::R8(i / 2.0));
        break;
      default:
        owned.push_back(Value());
        break;
    }
    // A shallow copy: strings stay owned by the vector of Value, and the VARIANT array is never
    // cleared itself.
    values[i] = owned.back().arg();
  }
  values[3].vt = VT_BYREF | VT_I4;  // the host's variable, read at the call
  values[3].plVal = &referenced;
  values[7].vt = 0x0FFF;  // no such type: sent as VT_EMPTY
  ONEVENTSTRUCT e{};
  e.dwEventType = OPC_SIMPLE_EVENT;
  e.dwNumEventAttrs = kCount;
  e.pEventAttributes = values.data();
  ASSERT_TRUE(UserAEMessageEx(e));
  // The sink must still report 41; a reference followed at delivery time could give 0.
  referenced = 0;

  // A count without an array must not be followed: the event is accepted and arrives with no
  // attributes.
  ONEVENTSTRUCT none{};
  none.dwNumEventAttrs = 5;  // but no values given
  ASSERT_TRUE(UserAEMessageEx(none));

  ASSERT_TRUE(s.sink->WaitFor(2));
  const std::vector<ReceivedEvent> events = s.sink->events();
  const ReceivedEvent& r = events[0];
  for (const Text* text : {&r.source, &r.message, &r.condition, &r.subcondition, &r.actor})
    EXPECT_EQ(*text, Text());
  EXPECT_TRUE(r.inOneBlock);
  ASSERT_EQ(r.attributes.size(), kCount);
  EXPECT_EQ(r.attributes[3].vt(), VT_I4);
  EXPECT_EQ(r.attributes[3].get().lVal, 41);
  EXPECT_EQ(r.attributes[7].vt(), VT_EMPTY);
  for (DWORD i = 0; i < kCount; ++i) {
    // These two were replaced after owned was filled, so owned no longer describes them; they have
    // their own checks above.
    if (i == 3 || i == 7) continue;
    ASSERT_EQ(r.attributes[i].vt(), owned[i].vt()) << i;
    if (i % 4 == 1) {
      EXPECT_EQ(BstrText(r.attributes[i].get()), Text(OLESTR("attribute"))) << i;
    }
  }
  EXPECT_TRUE(events[1].attributes.empty());
  EXPECT_TRUE(events[1].nullAttributesWhenNone);
}

// No sink is subscribed in this test, and raising still succeeds, even for an all-zero structure
// and a null message.
TEST_F(EventBlockTest, HostEventsNeedNoSubscriber) {
  ONEVENTSTRUCT e{};
  EXPECT_TRUE(UserAEMessageEx(e));
  EXPECT_TRUE(UserAEMessage(nullptr, 0));
  EXPECT_TRUE(UserAEMessage(OLESTR("nobody listens"), 1));
}

}  // namespace
}  // namespace orv::test
