// The shutdown request: RequestDisconnect asks every client that advised an
// IOPCShutdown sink, with an empty reason, and leaves every connection as it
// was; a client may release its server object from inside the request.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/client_results.h"
#include "orvane/opc.h"
#include "server/serving_fixture.h"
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
  EXPECT_EQ(sink.requests, 1);
  EXPECT_EQ(sink.reason, std::basic_string<WCHAR>()) << "an empty reason";
  EXPECT_EQ(NumbrClientConnections(), 2) << "a request, not a disconnection";
  RequestDisconnect();
  EXPECT_EQ(sink.requests, 2) << "asked again while still connected";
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
  EXPECT_EQ(leavingSink.requests, 1);
  EXPECT_EQ(stayingSink.requests, 1) << "the walk goes on past a client that left";
  EXPECT_EQ(DisconnectLog::lastRemaining(), 1);
  EXPECT_EQ(NumbrClientConnections(), 1);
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
  RequestDisconnect();
  RequestDisconnect();
  EXPECT_EQ(otherSink.requests, 2);
  EXPECT_EQ(otherSink.refs, 1u);
  if (answer.clientGone) {
    EXPECT_EQ(answeringSink.requests, 1) << "not asked again";
    EXPECT_EQ(answeringSink.refs, 0u) << "nothing of the gone client is held";
  } else {
    EXPECT_EQ(answeringSink.requests, 2);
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

TEST_F(ShutdownTest, NoClientsNothingHappens) {
  Init(kApartmentModel, 50);
  RequestDisconnect();
  EXPECT_EQ(NumbrClientConnections(), 0);
}

}  // namespace
}  // namespace orv::test
