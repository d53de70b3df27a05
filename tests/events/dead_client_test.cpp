// An event client found gone: an OnEvent that fails with a disconnection
// result closes every subscription of that client's connection (the events
// queued for them are dropped, no later event reaches them, their sinks are
// released), while any other failure is ignored and the subscriptions of
// other clients go on receiving.
#include <gtest/gtest.h>

#include <ostream>

#include "core/client_results.h"
#include "events/events_fixture.h"

namespace orv::test {
namespace {

struct SinkAnswer {
  const char* name;
  HRESULT result;
  bool clientGone;
};

const SinkAnswer kSinkAnswers[] = {
    {"Disconnected", RPC_E_DISCONNECTED, true},
    {"ServerUnavailable", kRpcServerUnavailable, true},
    {"ObjectNotConnected", CO_E_OBJNOTCONNECTED, true},
    {"ServerDied", RPC_E_SERVER_DIED, true},
    {"Failed", E_FAIL, false},
    {"WrongThread", RPC_E_WRONG_THREAD, false},
    {"False", S_FALSE, false},
};

void PrintTo(const SinkAnswer& answer, std::ostream* out) {
  *out << answer.name;
}

class DeadEventClientTest : public EventsTest, public ::testing::WithParamInterface<SinkAnswer> {};

TEST_P(DeadEventClientTest, OnlyADisconnectionClosesThatClientsSubscriptions) {
  const SinkAnswer& answer = GetParam();
  IOPCEventServer* answering = EventServer();
  IOPCEventServer* bystander = EventServer();
  Gate gate;
  Subscription failing = Subscribe(answering, 1, true, [&](const ReceivedEvent&) { gate.PassOrWait(); });
  Subscription sibling = Subscribe(answering, 2);
  Subscription other = Subscribe(bystander, 3);
  failing.sink->result = answer.result;

  ASSERT_TRUE(UserAEMessage(OLESTR("first"), 1));
  gate.entered.get_future().wait();
  // Queued for the failing sink while it is still inside its first call.
  ASSERT_TRUE(UserAEMessage(OLESTR("queued"), 1));
  ASSERT_TRUE(sibling.sink->WaitFor(2));
  gate.open.set_value();
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  ASSERT_TRUE(UserAEMessage(OLESTR("after"), 1));
  ASSERT_TRUE(other.sink->WaitFor(3)) << "another client's subscription goes on";
  ASSERT_TRUE(Events().delivery.waitIdle(10000));

  EXPECT_EQ(other.sink->count(), 3u);
  EXPECT_EQ(other.sink->references(), 2u) << "the test's and the point's";
  if (answer.clientGone) {
    EXPECT_EQ(failing.sink->count(), 1u) << "its queued event was dropped, the later one never queued";
    EXPECT_EQ(sibling.sink->count(), 2u) << "the same client's other subscription is closed too";
    EXPECT_EQ(failing.sink->references(), 1u) << "released: only the test's own reference is left";
    EXPECT_EQ(sibling.sink->references(), 1u);
    EXPECT_EQ(failing.point->Unadvise(1), CONNECT_E_NOCONNECTION) << "nothing advised any more";
  } else {
    EXPECT_EQ(failing.sink->count(), 3u) << "any other result is ignored";
    EXPECT_EQ(sibling.sink->count(), 3u);
    EXPECT_EQ(failing.sink->references(), 2u);
    EXPECT_EQ(failing.point->Unadvise(1), S_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(SinkAnswers, DeadEventClientTest, ::testing::ValuesIn(kSinkAnswers),
                         [](const ::testing::TestParamInfo<SinkAnswer>& info) { return info.param.name; });

// A library thread that has reached a client's event sink and then gets
// RPC_E_WRONG_THREAD for it (how COM answers once that client's process is
// gone) closes the client's subscriptions as a disconnection would.
TEST_F(DeadEventClientTest, WrongThreadAfterDeliveriesThatReachedTheClientClosesIt) {
  IOPCEventServer* answering = EventServer();
  Subscription failing = Subscribe(answering, 1);
  ASSERT_TRUE(UserAEMessage(OLESTR("reached"), 1));
  ASSERT_TRUE(failing.sink->WaitFor(1));
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  failing.sink->result = RPC_E_WRONG_THREAD;
  ASSERT_TRUE(UserAEMessage(OLESTR("unreachable"), 1));
  ASSERT_TRUE(failing.sink->WaitFor(2));
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  ASSERT_TRUE(UserAEMessage(OLESTR("after"), 1));
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(failing.sink->count(), 2u) << "never called again";
  EXPECT_EQ(failing.sink->references(), 1u) << "released: only the test's own reference is left";
}

// A gone client's subscriptions are released (as COM does for a client in
// another process) while deliveries to them are failing: whichever comes
// first, nothing is freed twice or reached after its end, and the other
// client goes on.
class GoneEventClientTest : public EventsTest {};

TEST_F(GoneEventClientTest, ReleasesItsSubscriptionsWhileDeliveriesToThemFail) {
  IOPCEventServer* answering = EventServer();
  IOPCEventServer* bystander = EventServer();
  std::vector<Subscription> failing;
  for (OPCHANDLE handle = 1; handle <= 4; ++handle) {
    failing.push_back(Subscribe(answering, handle));
    failing.back().sink->result = RPC_E_SERVER_DIED;
  }
  Subscription other = Subscribe(bystander, 9);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(UserAEMessage(OLESTR("burst"), 1));
  failing.clear();  // every reference the client held on its subscriptions
  ASSERT_TRUE(other.sink->WaitFor(20));
  ASSERT_TRUE(UserAEMessage(OLESTR("after"), 1));
  ASSERT_TRUE(other.sink->WaitFor(21));
  ASSERT_TRUE(Events().delivery.waitIdle(10000));
  EXPECT_EQ(other.sink->count(), 21u);
}

}  // namespace
}  // namespace orv::test
