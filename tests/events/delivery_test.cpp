// Event delivery runs on Orvane's own threads with no library lock held: a
// host call that raises an event never waits for a sink, a sink may call the
// server back (directly or through another thread it waits for), a slow sink
// holds up only its own subscription, each subscription receives its events
// in order, and a queue that cannot keep up is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "events/events_fixture.h"

namespace orv::test {
namespace {

class DeliveryTest : public EventsTest {};

// The server calls a client makes from inside OnEvent: the event server's
// status (which reads the library state under the global lock), a
// subscription call, and a tag update and read.
void CallBack(IOPCEventServer* server, IOPCEventSubscriptionMgt* management, DWORD tag,
              std::atomic<int>& done) {
  OPCEVENTSERVERSTATUS* status = nullptr;
  if (server->GetStatus(&status) == S_OK) {
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    ++done;
  }
  BOOL active;
  DWORD time, size;
  OPCHANDLE handle;
  if (management->GetState(&active, &time, &size, &handle) == E_NOTIMPL) ++done;
  Value read;
  if (UpdateTag(tag, Value::R8(1).arg(), 0x00C0) && ReadTag(tag, read.out())) ++done;
}

TEST_F(DeliveryTest, ASinkMayCallTheServerFromOnEvent) {
  IOPCEventServer* server = EventServer();
  const DWORD tag = CreateTagA(OLESTR("Echo"), Value::R8(0).arg(), 0x00C0, FALSE);
  std::atomic<int> done{0};
  IOPCEventSubscriptionMgt* management = nullptr;
  Subscription s = Subscribe(server, 1, true, [&](const ReceivedEvent& e) {
    if (e.message == Text(OLESTR("call back"))) CallBack(server, management, tag, done);
  });
  management = s.management.get();
  ASSERT_TRUE(UserAEMessage(OLESTR("call back"), 1));
  ASSERT_TRUE(s.sink->WaitFor(1));
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(done.load(), 3);
}

TEST_F(DeliveryTest, ASinkMayWaitForAnotherThreadThatCallsTheServer) {
  IOPCEventServer* server = EventServer();
  const DWORD tag = CreateTagA(OLESTR("Echo"), Value::R8(0).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(SetItemLevelAlarm(tag, 3, 100, 500, TRUE));
  std::atomic<int> done{0};
  IOPCEventSubscriptionMgt* management = nullptr;
  Subscription s = Subscribe(server, 1, true, [&](const ReceivedEvent& e) {
    if (e.source != Text(OLESTR("Echo")) || e.severity != 500) return;
    std::thread other([&] { CallBack(server, management, tag, done); });
    other.join();
  });
  management = s.management.get();
  // Raised inside a batch: the host holds the global lock until its end.
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(tag, Value::R8(150).arg(), 0x00C0));
  ASSERT_TRUE(EndUpdateTags());
  ASSERT_TRUE(s.sink->WaitFor(1));
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(done.load(), 3);
}

TEST_F(DeliveryTest, RaisingAnEventNeverWaitsForASink) {
  IOPCEventServer* server = EventServer();
  Gate gate;
  Subscription slow = Subscribe(server, 1, true, [&](const ReceivedEvent&) { gate.PassOrWait(); });
  Subscription quick = Subscribe(server, 2);
  const DWORD tag = CreateTagA(OLESTR("T"), Value::R8(0).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(SetItemLevelAlarm(tag, 3, 100, 1, TRUE));
  ASSERT_TRUE(UserAEMessage(OLESTR("0"), 1));
  gate.entered.get_future().wait();  // the slow sink is inside OnEvent now

  auto host = std::async(std::launch::async, [tag] {
    for (int i = 1; i <= 4; ++i) UpdateTag(tag, Value::R8(i % 2 != 0 ? 150 : 50).arg(), 0x00C0);
    ASSERT_TRUE(UserAEMessage(OLESTR("5"), 1));
  });
  ASSERT_EQ(host.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the host waited for a sink";
  host.get();
  ASSERT_TRUE(quick.sink->WaitFor(6)) << "a slow sink holds up only its own subscription";
  EXPECT_EQ(slow.sink->count(), 0u) << "still inside its first OnEvent";

  gate.open.set_value();
  ASSERT_TRUE(slow.sink->WaitFor(6));
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  for (Subscription* s : {&slow, &quick}) {
    const std::vector<ReceivedEvent> events = s->sink->events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].message, Text(OLESTR("0")));
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(events[i].message,
                Text(i % 2 != 0 ? OLESTR("High Limit Exceeded") : OLESTR("Normal Condition")));
    }
    EXPECT_EQ(events[5].message, Text(OLESTR("5")));
  }
}

TEST_F(DeliveryTest, ASinkThatCannotKeepUpLosesOnlyWhatItsQueueCannotHold) {
  IOPCEventServer* server = EventServer();
  Gate gate;
  Subscription slow = Subscribe(server, 1, true, [&](const ReceivedEvent&) { gate.PassOrWait(); });
  ASSERT_TRUE(UserAEMessage(OLESTR("first"), 1));
  gate.entered.get_future().wait();
  const size_t extra = 5;
  for (size_t i = 0; i < EventDelivery::kMaxQueuedEvents + extra; ++i)
    ASSERT_TRUE(UserAEMessage(OLESTR("more"), 1));
  gate.open.set_value();
  ASSERT_TRUE(slow.sink->WaitFor(EventDelivery::kMaxQueuedEvents + 1));
  ASSERT_TRUE(Events().delivery.waitIdle(20000));
  EXPECT_EQ(slow.sink->count(), EventDelivery::kMaxQueuedEvents + 1);
  ASSERT_TRUE(UserAEMessage(OLESTR("after"), 1));
  ASSERT_TRUE(slow.sink->WaitFor(EventDelivery::kMaxQueuedEvents + 2)) << "room again once it caught up";
}

TEST_F(DeliveryTest, ReleasingASubscriptionWhileItsSinkRunsFreesItAfterTheCall) {
  IOPCEventServer* server = EventServer();
  Gate gate;
  Subscription s = Subscribe(server, 1, true, [&](const ReceivedEvent&) { gate.PassOrWait(); });
  ComPtr<RecordingSink> sink = s.sink;
  ASSERT_TRUE(UserAEMessage(OLESTR("inside"), 1));
  ASSERT_TRUE(UserAEMessage(OLESTR("dropped"), 1));
  gate.entered.get_future().wait();
  ASSERT_EQ(s.point->Unadvise(1), S_OK) << "while the sink is inside OnEvent";
  s = Subscription();  // every client reference
  gate.open.set_value();
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(sink->count(), 1u) << "the event still queued went with the subscription";
}

// A subscription released while its sink runs is freed by the delivery
// thread after the call, and its reference on the sink goes with it; the
// delivery counts as idle only after that. The sink's releases on other
// threads are slowed down, so that a wait that ended before the last one
// would find the reference still held.
TEST_F(DeliveryTest, IdleMeansAReleasedSubscriptionHasLetGoOfItsSink) {
  IOPCEventServer* server = EventServer();
  Gate gate;
  Subscription s = Subscribe(server, 1, true, [&](const ReceivedEvent&) { gate.PassOrWait(); });
  ComPtr<RecordingSink> sink = s.sink;
  const std::thread::id test = std::this_thread::get_id();
  ASSERT_TRUE(UserAEMessage(OLESTR("inside"), 1));
  gate.entered.get_future().wait();
  sink->beforeRelease = [test] {
    if (std::this_thread::get_id() != test) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  s = Subscription();  // every client reference, the sink still advised
  gate.open.set_value();
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(sink->references(), 1u) << "only the test's own";
  sink->beforeRelease = nullptr;
}

// Many subscribers on several connections while host threads raise alarms
// and messages, and other subscriptions come and go and advise and unadvise.
TEST_F(DeliveryTest, ManySubscribersWhileHostsUpdateFromSeveralThreads) {
  constexpr int kHosts = 4;
  constexpr int kUpdates = 200;
  IOPCEventServer* servers[] = {EventServer(), EventServer(), EventServer()};
  std::vector<Subscription> stable;
  for (int i = 0; i < 9; ++i) stable.push_back(Subscribe(servers[i % 3], static_cast<OPCHANDLE>(i)));
  std::vector<DWORD> tags;
  for (int h = 0; h < kHosts; ++h) {
    const Text name = Text(OLESTR("Host")) + static_cast<WCHAR>('0' + h);
    tags.push_back(CreateTagA(name.c_str(), Value::R8(0).arg(), 0x00C0, FALSE));
    ASSERT_TRUE(SetItemLevelAlarm(tags.back(), 3, 100, static_cast<DWORD>(h), TRUE));
  }

  std::atomic<bool> hostsDone{false};
  std::thread churn([&] {
    while (!hostsDone.load()) {
      Subscription passing = Subscribe(servers[1], 99);
      passing.point->Unadvise(1);
      ComPtr<RecordingSink> again = RecordingSink::Make();
      DWORD cookie = 0;
      passing.point->Advise(again.get(), &cookie);
    }
  });
  std::vector<std::thread> hosts;
  for (int h = 0; h < kHosts; ++h) {
    hosts.emplace_back([&, h] {
      for (int i = 0; i < kUpdates; ++i) {
        UpdateTag(tags[static_cast<size_t>(h)], Value::R8(i % 2 == 0 ? 150 : 50).arg(), 0x00C0);
        if (i % 50 == 0) UserAEMessage(OLESTR("note"), static_cast<DWORD>(h));
      }
    });
  }
  for (std::thread& host : hosts) host.join();
  hostsDone = true;
  churn.join();

  const size_t perSubscriber = kHosts * (kUpdates + kUpdates / 50);
  for (Subscription& s : stable) {
    ASSERT_TRUE(s.sink->WaitFor(perSubscriber, 30000));
    ASSERT_TRUE(Events().delivery.waitIdle(10000));
    const std::vector<ReceivedEvent> events = s.sink->events();
    ASSERT_EQ(events.size(), perSubscriber);
    // Each host's alarms arrive in the order it raised them.
    std::vector<int> next(kHosts, 0);
    for (const ReceivedEvent& e : events) {
      if (e.eventType != static_cast<DWORD>(OPC_CONDITION_EVENT)) continue;
      const size_t h = static_cast<size_t>(std::find(tags.begin(), tags.end(), e.cookie) - tags.begin());
      ASSERT_LT(h, tags.size());
      const bool high = next[h] % 2 == 0;
      EXPECT_EQ(e.message, Text(high ? OLESTR("High Limit Exceeded") : OLESTR("Normal Condition")));
      ++next[h];
    }
    EXPECT_EQ(next, std::vector<int>(kHosts, kUpdates));
    EXPECT_FALSE(events.front().lockHeld);
  }
}

}  // namespace
}  // namespace orv::test
