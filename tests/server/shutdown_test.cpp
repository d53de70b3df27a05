// The shutdown request: RequestDisconnect asks every client that advised an
// IOPCShutdown sink, with an empty reason, and leaves every connection as it
// was; a client may release its server object from inside the request.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>

#include "core/client_results.h"
#include "orvane/opc.h"
#include "server/serving_fixture.h"

namespace orv::test {
namespace {

// A client's IOPCShutdown sink: records each request, runs `onRequest` and
// answers `result`.
class ShutdownSink final : public IOPCShutdown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCShutdown)) {
      AddRef();
      *ppv = static_cast<IOPCShutdown*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override {
    reason = szReason != nullptr ? szReason : OLESTR("<null>");
    ++requests;
    if (onRequest) onRequest();
    return result;
  }

  std::atomic<ULONG> refs{0};
  std::atomic<int> requests{0};
  std::basic_string<WCHAR> reason;
  std::function<void()> onRequest;
  HRESULT result = S_OK;
};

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
