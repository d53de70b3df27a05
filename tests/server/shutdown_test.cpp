// The shutdown request: RequestDisconnect has every client that advised an
// IOPCShutdown sink asked, with an empty reason, by its connection's own
// thread, and leaves every connection as it was; a client may release its
// server object from inside the request. (A sink advised on this thread in
// the apartment model is reached through COM on this thread again, so the
// tests dispatch messages while they wait.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/client_results.h"
#include "host/lifecycle.h"
#include "orvane/opc.h"
#include "platform/any_thread_interface.h"
#include "server/serving_fixture.h"
#include "support/gate.h"
#include "support/shutdown_sink.h"

namespace orv::test {
namespace {

class ShutdownTest : public ServingTest {
 protected:
  // Advises `sink` on the client's connection-point container.
  void Advise(COPCServer* server, ShutdownSink& sink) {
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
              S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), E_NOINTERFACE);
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCShutdown, &point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    point->Release();
    container->Release();
  }
};

TEST_F(ShutdownTest, OnlyAdvisedClientsAreAskedAndAllStayConnected) {
  Init(kApartmentModel, 50);
  ShutdownSink sink;  // outlives the connections, which hold it
  COPCServer* advised = Connect();
  Connect();  // a client without a shutdown sink
  Advise(advised, sink);
  RequestDisconnect();
  EXPECT_TRUE(PumpUntil([&] { return sink.requests == 1; }));
  EXPECT_EQ(sink.reason, std::basic_string<WCHAR>()) << "an empty reason";
  EXPECT_EQ(NumbrClientConnections(), 2) << "a request, not a disconnection";
  RequestDisconnect();
  EXPECT_TRUE(PumpUntil([&] { return sink.requests == 2; })) << "asked again while still connected";
  Disconnect(advised);
  EXPECT_TRUE(WaitUntil([&] { return sink.refs == 0; })) << "the ended connection lets go of the sink";
}

TEST_F(ShutdownTest, AClientMayReleaseItsServerFromInsideTheRequest) {
  Init(kApartmentModel, 50);
  EnableDisconnectNotification(DisconnectLog::Record);
  ShutdownSink leavingSink, stayingSink;
  COPCServer* leaving = Connect();
  COPCServer* staying = Connect();
  Advise(leaving, leavingSink);
  Advise(staying, stayingSink);
  leavingSink.onRequest = [&] { Disconnect(leaving); };
  RequestDisconnect();
  EXPECT_TRUE(PumpUntil([&] { return leavingSink.requests == 1 && stayingSink.requests == 1; }));
  EXPECT_TRUE(PumpUntil([] { return NumbrClientConnections() == 1; }));
  EXPECT_EQ(DisconnectLog::lastRemaining(), 1);
  Disconnect(staying);
  // The sinks live on this stack: the connections must let go of them first.
  EXPECT_TRUE(WaitUntil([&] { return leavingSink.refs == 0 && stayingSink.refs == 0; }));
}

// UninitOrvane asks every advised client once before it waits for them, so
// clients that leave when asked let it return without running out its wait.
TEST_F(ShutdownTest, UninitOrvaneAsksEveryAdvisedClientOnceBeforeItWaits) {
  Init(kFreeModel, 10);
  EnableDisconnectNotification(DisconnectLog::Record);
  ShutdownSink insideSink;  // releases its connection inside the request
  COPCServer* inside = Connect();
  Advise(inside, insideSink);
  insideSink.onRequest = [&] { Disconnect(inside); };
  // Clients that leave from a thread of their own once they are asked.
  constexpr int kOthers = 3;
  std::vector<ShutdownSink> sinks(kOthers);
  std::vector<IUnknown*> others(kOthers, nullptr);
  for (int i = 0; i < kOthers; ++i) {
    void* object = nullptr;
    ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IUnknown, &object), S_OK);
    others[i] = static_cast<IUnknown*>(object);
    Advise(static_cast<COPCServer*>(others[i]), sinks[i]);
  }
  std::thread leaving([&] {
    for (int i = 0; i < kOthers; ++i) {
      EXPECT_TRUE(WaitUntil([&] { return sinks[i].requests > 0; }));
      others[i]->Release();
    }
  });
  EXPECT_TRUE(UninitOrvane());
  leaving.join();
  EXPECT_EQ(insideSink.requests, 1);
  for (const ShutdownSink& sink : sinks) {
    EXPECT_EQ(sink.requests, 1);
    EXPECT_EQ(sink.reason, std::basic_string<WCHAR>());
  }
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_EQ(DisconnectLog::calls(), kOthers + 1);
  EXPECT_TRUE(WaitUntil(AllServersEnded));
  EXPECT_EQ(insideSink.refs, 0u);
  for (const ShutdownSink& sink : sinks) EXPECT_EQ(sink.refs, 0u);
}

struct ShutdownAnswer {
  const char* name;
  HRESULT result;
  bool clientGone;
};

const ShutdownAnswer kShutdownAnswers[] = {
    {"Disconnected", RPC_E_DISCONNECTED, true},
    {"ServerUnavailable", kRpcServerUnavailable, true},
    {"ObjectNotConnected", CO_E_OBJNOTCONNECTED, true},
    {"ServerDied", RPC_E_SERVER_DIED, true},
    {"Failed", E_FAIL, false},
    {"NotImplemented", E_NOTIMPL, false},
};

void PrintTo(const ShutdownAnswer& answer, std::ostream* out) {
  *out << answer.name;
}

class ShutdownAnswerTest : public ShutdownTest, public ::testing::WithParamInterface<ShutdownAnswer> {};

// A client already gone when it is asked: its sink is let go and never asked
// again; any other failure leaves the sink advised. Other clients are asked
// every time either way.
TEST_P(ShutdownAnswerTest, OnlyAGoneClientLosesItsSink) {
  const ShutdownAnswer& answer = GetParam();
  Init(kApartmentModel, 50);
  ShutdownSink answeringSink, otherSink;  // outlive the connections, which hold them
  answeringSink.result = answer.result;
  COPCServer* answering = Connect();
  COPCServer* other = Connect();
  Advise(answering, answeringSink);
  Advise(other, otherSink);
  // Each request is answered before the next is made: a request made while
  // an earlier one still waits is that same request.
  RequestDisconnect();
  EXPECT_TRUE(PumpUntil([&] { return otherSink.requests == 1 && answeringSink.requests == 1; }));
  if (answer.clientGone) {
    EXPECT_TRUE(PumpUntil([&] { return answeringSink.refs == 0; })) << "nothing of the gone client is held";
  }
  RequestDisconnect();
  EXPECT_TRUE(PumpUntil([&] { return otherSink.requests == 2; }));
  EXPECT_EQ(otherSink.refs, 1u);
  if (answer.clientGone) {
    EXPECT_FALSE(PumpUntil([&] { return answeringSink.requests > 1; }, 200)) << "not asked again";
    EXPECT_EQ(answeringSink.refs, 0u);
  } else {
    EXPECT_TRUE(PumpUntil([&] { return answeringSink.requests == 2; }));
    EXPECT_EQ(answeringSink.refs, 1u);
  }
  Disconnect(answering);
  Disconnect(other);
  EXPECT_TRUE(WaitUntil([&] { return answeringSink.refs == 0 && otherSink.refs == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Answers, ShutdownAnswerTest, ::testing::ValuesIn(kShutdownAnswers),
                         [](const ::testing::TestParamInfo<ShutdownAnswer>& info) {
                           return info.param.name;
                         });

// A shutdown request asked for while the calling thread holds the library's
// lock (from inside a callback the library makes under it) is made all the
// same: the caller calls no client.
TEST_F(ShutdownTest, ARequestMadeWithTheLockHeldIsSent) {
  Init(kFreeModel, 50);
  ShutdownSink sink;
  COPCServer* advised = Connect();
  Advise(advised, sink);
  {
    LockGuard guard(Library().lock);
    RequestDisconnect();
  }
  EXPECT_TRUE(WaitUntil([&] { return sink.requests == 1; }));
  Disconnect(advised);
  EXPECT_TRUE(WaitUntil([&] { return sink.refs == 0; }));
}

// What the client's ShutdownRequest does before it answers.
struct ShutdownBehaviour {
  const char* name;
  std::chrono::milliseconds blocks;  // zero: answers at once
};

const ShutdownBehaviour kShutdownBehaviours[] = {
    {"AnswersAtOnce", std::chrono::milliseconds(0)},
    {"BlocksEightSeconds", std::chrono::milliseconds(8000)},
    // Until the test opens the gate at its end (the bound is only a safety net).
    {"BlocksUntilReleased", std::chrono::milliseconds(10 * 60 * 1000)},
};

// The host's thread never waits for a client's shutdown request: a client
// of another apartment (an in-process client thread of its own, the way a
// client of another process is reached too) whose ShutdownRequest answers
// at once, blocks for 8 s or blocks until the end of the test. Its first
// request only asks; it leaves when it is asked again (as UninitOrvane
// does) and its request returns.
class HostWaitTest : public ShutdownTest,
                     public ::testing::WithParamInterface<std::tuple<DWORD, ShutdownBehaviour>> {
 protected:
  void TearDown() override {
    gate.open();
    EXPECT_TRUE(WaitUntil([&] { return client.load() == nullptr; })) << "the client left once let go";
    EXPECT_TRUE(WaitUntil(AllServersEnded));
    EXPECT_EQ(sink.refs, 0u);
    ShutdownTest::TearDown();
  }

  // Connects and advises the sink from a thread of the multithreaded
  // apartment, as a client thread of its own.
  void ConnectClient() {
    std::thread clientThread([this] {
      ThreadComMembership com;
      void* object = nullptr;
      ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IUnknown, &object), S_OK);
      client = static_cast<IUnknown*>(object);
      AdviseShutdown(client.load(), sink);
    });
    clientThread.join();
  }

  Gate gate;
  ShutdownSink sink;
  std::atomic<IUnknown*> client{nullptr};
  std::atomic<bool> askedOnTheHostThread{false};
};

TEST_P(HostWaitTest, RequestDisconnectAndUninitOrvaneDoNotWaitForTheClient) {
  const DWORD model = std::get<0>(GetParam());
  const ShutdownBehaviour& behaviour = std::get<1>(GetParam());
  Init(model, 50);
  const std::thread::id hostThread = std::this_thread::get_id();
  sink.onRequest = [&] {
    if (std::this_thread::get_id() == hostThread) askedOnTheHostThread = true;
    if (behaviour.blocks.count() > 0) gate.waitFor(behaviour.blocks);
    if (sink.requests >= 2) {
      if (IUnknown* leaving = client.exchange(nullptr)) leaving->Release();
    }
  };
  ConnectClient();
  ASSERT_NE(client.load(), nullptr);

  auto start = std::chrono::steady_clock::now();
  RequestDisconnect();
  EXPECT_LT(MillisecondsSince(start), 1000) << "RequestDisconnect waited for the client";
  EXPECT_TRUE(PumpUntil([&] { return sink.requests == 1; })) << "the request is made";
  EXPECT_FALSE(askedOnTheHostThread.load());
  EXPECT_EQ(NumbrClientConnections(), 1);

  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(UninitOrvane());
  const int64_t uninit = MillisecondsSince(start);
  EXPECT_LT(uninit, kServerWaitMs + 1000) << "UninitOrvane ran past its bound";
  if (behaviour.blocks.count() == 0) {
    EXPECT_EQ(NumbrClientConnections(), 0) << "asked again, the client left";
    EXPECT_LT(uninit, kServerWaitMs - kUninitPassEndWaitMs) << "the client left within the wait";
  } else {
    EXPECT_EQ(NumbrClientConnections(), 1) << "still blocked in its first request";
  }
}

INSTANTIATE_TEST_SUITE_P(ModelsAndBehaviours, HostWaitTest,
                         ::testing::Combine(::testing::Values(kApartmentModel, kFreeModel),
                                            ::testing::ValuesIn(kShutdownBehaviours)),
                         [](const ::testing::TestParamInfo<std::tuple<DWORD, ShutdownBehaviour>>& info) {
                           return std::string(std::get<0>(info.param) == kApartmentModel ? "Apartment"
                                                                                         : "FreeThreaded") +
                                  std::get<1>(info.param).name;
                         });

TEST_F(ShutdownTest, NoClientsNothingHappens) {
  Init(kApartmentModel, 50);
  RequestDisconnect();
  EXPECT_EQ(NumbrClientConnections(), 0);
}

}  // namespace
}  // namespace orv::test
