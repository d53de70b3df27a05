// The demo plant server's own lifetime across processes: started by COM it
// ends a few seconds after its last client went; run by hand it serves
// until told to stop and then asks its clients to disconnect, and releases
// the connection of a client killed while it watches or receives events;
// killed, it leaves a watching client that reports it gone instead of
// hanging; a client stuck in its data callback holds up no other client.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "crossprocess/hand_run_server.h"
#include "crossprocess/stack_sink.h"

namespace orv::xproc {
namespace {

// The client's IOPCShutdown sink; the request arrives on an RPC thread.
class ShutdownSink final : public StackSink<IOPCShutdown, &IID_IOPCShutdown> {
 public:
  STDMETHODIMP ShutdownRequest(LPCWSTR) override {
    ++requests;
    return S_OK;
  }
  // Whatever the server still holds is cut off before the sink goes.
  ~ShutdownSink() { CoDisconnectObject(this, 0); }
  std::atomic<int> requests{0};

 private:
};

TEST(EmbeddedServer, EndsAFewSecondsAfterItsLastClientLeft) {
  ASSERT_TRUE(WaitUntilNoProcessNamed(kServerExe, kServerEndMs));
  {
    Ref<IOPCServer> client;
    ASSERT_EQ(ConnectToPlant(IID_IOPCServer, client.out()), S_OK);
    EXPECT_EQ(ProcessesNamed(kServerExe).size(), 1u) << "COM started one server for the client";
  }
  EXPECT_TRUE(WaitUntilNoProcessNamed(kServerExe, kServerEndMs));
}

TEST_P(HandRunServerInEachModel, ConnectedClientsAreAskedToDisconnectWhenItStops) {
  Ref<IOPCServer> client;
  ASSERT_EQ(ConnectToPlant(IID_IOPCServer, client.out()), S_OK);
  EXPECT_EQ(ProcessesNamed(kServerExe).size(), 1u) << "the running server took the connection";
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(client->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(
      container->FindConnectionPoint(IID_IOPCShutdown, reinterpret_cast<IConnectionPoint**>(point.out())),
      S_OK);
  ShutdownSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  ASSERT_TRUE(server_.Write("q\n"));
  ASSERT_TRUE(WaitFor(sink.requests, 1, kProgramMs)) << server_.output();
  point->Unadvise(cookie);
  point.reset();
  container.reset();
  client.reset();
  ASSERT_TRUE(server_.WaitForExit(kServerEndMs)) << server_.output();
  EXPECT_EQ(server_.exitCode(), 0u) << server_.output();
  EXPECT_NE(server_.output().find("client disconnected; 0 connected"), std::string::npos) << server_.output();
}

TEST_P(HandRunServerInEachModel, WatchingClientEndsCleanlyOnTheShutdownRequest) {
  ChildProcess client;
  ASSERT_TRUE(client.Start(BesideTests(kClientExe),
                           OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100")));
  ASSERT_TRUE(client.WaitForOutput("Plant.Heartbeat", kProgramMs)) << client.output();
  ASSERT_TRUE(server_.Write("q\n"));
  ASSERT_TRUE(client.WaitForExit(kProgramMs)) << client.output();
  EXPECT_EQ(client.exitCode(), 0u) << client.output();
  EXPECT_NE(client.output().find("The server asked the client to disconnect"), std::string::npos)
      << client.output();
  ASSERT_TRUE(server_.WaitForExit(kServerEndMs)) << server_.output();
  EXPECT_EQ(server_.exitCode(), 0u);
}

// A client whose ShutdownRequest does not return (until the test lets it, at
// its end): the server asks it from a thread of its own, so its stop goes on
// and the process ends within its bounds (its own wait for clients, 3 s;
// UninitOrvane, 5 s; at exit nothing waits for the worker), while the
// request is still blocked.
TEST_P(HandRunServerInEachModel, StopsWhileAClientIsBlockedInItsShutdownRequest) {
  class BlockingSink final : public StackSink<IOPCShutdown, &IID_IOPCShutdown> {
   public:
    BlockingSink() : released_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~BlockingSink() {
      LetGo();
      // The call returns to a server that has gone; it must have left the
      // sink before the sink goes.
      while (inside.load() != 0) Sleep(10);
      CoDisconnectObject(this, 0);
      CloseHandle(released_);
    }
    STDMETHODIMP ShutdownRequest(LPCWSTR) override {
      ++inside;
      ++requests;
      WaitForSingleObject(released_, 60000);
      --inside;
      return S_OK;
    }
    void LetGo() { SetEvent(released_); }
    std::atomic<int> requests{0};
    std::atomic<int> inside{0};

   private:
    HANDLE released_;
  };

  Ref<IOPCServer> client;
  ASSERT_EQ(ConnectToPlant(IID_IOPCServer, client.out()), S_OK);
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(client->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(
      container->FindConnectionPoint(IID_IOPCShutdown, reinterpret_cast<IConnectionPoint**>(point.out())),
      S_OK);
  BlockingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  const ULONGLONG start = GetTickCount64();
  ASSERT_TRUE(server_.Write("q\n"));
  ASSERT_TRUE(WaitFor(sink.requests, 1, kProgramMs)) << server_.output();
  EXPECT_TRUE(server_.WaitForExit(15000)) << "the server waited for the client: " << server_.output();
  EXPECT_EQ(sink.inside.load(), 1) << "the request was still blocked when the server ended";
  EXPECT_LT(GetTickCount64() - start, 15000u);
  EXPECT_EQ(server_.exitCode(), 0u) << server_.output();
  sink.LetGo();
  // The server is gone: the references to it are dropped without a call.
  CoDisconnectObject(&sink, 0);
  point.reset();
  container.reset();
  client.reset();
}

// A client killed while it watches: the server's next data change to it
// fails, the server releases that connection (its disconnect callback says
// one client is left), and the other client's data changes go on.
TEST_P(HandRunServerInEachModel, AKilledClientIsReleasedAndTheOtherGoesOn) {
  ChildProcess doomed, survivor;
  ASSERT_TRUE(doomed.Start(BesideTests(kClientExe),
                           OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100")));
  ASSERT_TRUE(survivor.Start(BesideTests(kClientExe),
                             OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100")));
  ASSERT_TRUE(doomed.WaitForOutput("Plant.Heartbeat", kProgramMs)) << doomed.output();
  ASSERT_TRUE(survivor.WaitForOutput("Plant.Heartbeat", kProgramMs)) << survivor.output();
  doomed.Kill();
  EXPECT_TRUE(server_.WaitForOutput("client disconnected; 1 connected", kProgramMs)) << server_.output();
  const size_t seen = Occurrences(survivor.output(), "Plant.Heartbeat");
  const ULONGLONG start = GetTickCount64();
  while (Occurrences(survivor.output(), "Plant.Heartbeat") < seen + 3 &&
         GetTickCount64() - start < kProgramMs)
    Sleep(50);
  EXPECT_GE(Occurrences(survivor.output(), "Plant.Heartbeat"), seen + 3) << survivor.output();
}

// A data callback whose first call blocks, for at most kBlockMs, until the
// test lets it go.
class BlockingDataSink final : public StackSink<IOPCDataCallback, &IID_IOPCDataCallback> {
 public:
  static constexpr DWORD kBlockMs = 8000;
  explicit BlockingDataSink(DWORD blockMs = kBlockMs)
      : blockMs_(blockMs), letGo_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~BlockingDataSink() {
    CoDisconnectObject(this, 0);
    CloseHandle(letGo_);
  }
  STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
    if (calls.fetch_add(1) == 0) {
      inside = 1;
      WaitForSingleObject(letGo_, blockMs_);
      inside = 0;
    }
    return S_OK;
  }
  STDMETHODIMP OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*,
                              FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }
  void LetGo() { SetEvent(letGo_); }

  std::atomic<int> calls{0};
  std::atomic<int> inside{0};

 private:
  DWORD blockMs_;
  HANDLE letGo_;
};

// A connection of this process's client with one active group on the
// heartbeat (100 ms) and a data callback advised on it.
class HeartbeatGroup {
 public:
  void Advise(IOPCDataCallback* sink) {
    ASSERT_EQ(ConnectToPlant(IID_IOPCServer, client_.out()), S_OK);
    DWORD revised = 0;
    ASSERT_EQ(client_->AddGroup(OLESTR("Stuck"), TRUE, 100, 1, nullptr, nullptr, 0x409, &group_, &revised,
                                IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(items_.out())),
              S_OK);
    OPCITEMDEF item{};
    item.szItemID = const_cast<WCHAR*>(OLESTR("Plant.Heartbeat"));
    item.bActive = TRUE;
    item.hClient = 1;
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    ASSERT_EQ(items_->AddItems(1, &item, &results, &errors), S_OK);
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(items_->QueryInterface(IID_IConnectionPointContainer, container.out()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback,
                                             reinterpret_cast<IConnectionPoint**>(point_.out())),
              S_OK);
    ASSERT_EQ(point_->Advise(sink, &cookie_), S_OK);
  }
  // Unadvises and removes the group, with the server still there.
  void Remove() {
    EXPECT_EQ(point_->Unadvise(cookie_), S_OK);
    point_.reset();
    items_.reset();
    EXPECT_EQ(client_->RemoveGroup(group_, FALSE), S_OK);
  }
  // Lets go of the references to a server that has gone.
  void Abandon() {
    point_.reset();
    items_.reset();
    client_.reset();
  }

 private:
  Ref<IOPCServer> client_;
  Ref<IOPCItemMgt> items_;
  Ref<IConnectionPoint> point_;
  OPCHANDLE group_ = 0;
  DWORD cookie_ = 0;
};

// This process's client blocks inside its first OnDataChange; the server
// goes on updating, and a watching client in another
// process keeps receiving its values meanwhile.
TEST_P(HandRunServerInEachModel, AClientBlockedInItsDataCallbackStallsNoOtherClient) {
  ChildProcess watcher;
  ASSERT_TRUE(watcher.Start(BesideTests(kClientExe),
                            OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100")));
  ASSERT_TRUE(watcher.WaitForOutput("Plant.Heartbeat", kProgramMs)) << watcher.output();

  BlockingDataSink sink;
  HeartbeatGroup watching;
  ASSERT_NO_FATAL_FAILURE(watching.Advise(&sink));
  ASSERT_TRUE(WaitFor(sink.inside, 1, kProgramMs)) << "the first data change";

  const size_t seen = Occurrences(watcher.output(), "Plant.Heartbeat");
  const ULONGLONG start = GetTickCount64();
  while (Occurrences(watcher.output(), "Plant.Heartbeat") < seen + 3 && sink.inside.load() == 1 &&
         GetTickCount64() - start < BlockingDataSink::kBlockMs)
    Sleep(50);
  EXPECT_GE(Occurrences(watcher.output(), "Plant.Heartbeat"), seen + 3) << watcher.output();
  EXPECT_EQ(sink.inside.load(), 1) << "the values came while the client was still inside its call";
  EXPECT_EQ(sink.calls.load(), 1);

  sink.LetGo();
  watching.Remove();
}

// A client blocked in its data callback when the server is stopped: the
// server ends within its bounds (its own wait for clients, 3 s, and
// UninitOrvane's 5 s) while the call is still blocked.
TEST_P(HandRunServerInEachModel, StopsWhileAClientIsBlockedInItsDataCallback) {
  BlockingDataSink sink(60000);
  HeartbeatGroup watching;
  ASSERT_NO_FATAL_FAILURE(watching.Advise(&sink));
  ASSERT_TRUE(WaitFor(sink.inside, 1, kProgramMs)) << "the first data change";

  const ULONGLONG start = GetTickCount64();
  ASSERT_TRUE(server_.Write("q\n"));
  ASSERT_TRUE(server_.WaitForOutput("stopped after", 15000)) << server_.output();
  const ULONGLONG stopped = GetTickCount64();
  EXPECT_TRUE(server_.WaitForExit(15000)) << "the server waited for the client: " << server_.output();
  const ULONGLONG end = GetTickCount64();
  std::printf("  [measured] server gone %llu ms after the stop request, %llu ms of them after its return\n",
              end - start, end - stopped);
  EXPECT_EQ(sink.inside.load(), 1) << "the call was still blocked when the server ended";
  EXPECT_LT(end - start, 10000u);
  // The process's exit does not wait for the library's threads that the
  // system has ended (the worker stuck in this client among them).
  EXPECT_LT(end - stopped, 700u);
  EXPECT_EQ(server_.exitCode(), 0u) << server_.output();
  sink.LetGo();
  EXPECT_TRUE(WaitFor(sink.inside, 0, 5000)) << "the call has left the sink before it goes";
  // The server is gone: the references to it are dropped without a call.
  CoDisconnectObject(&sink, 0);
  watching.Abandon();
}

// A client killed while it is subscribed to events: the server's next alarm
// to it fails, the server releases that connection (its disconnect callback
// says one client is left), and the other client's events go on.
TEST_P(HandRunServerInEachModel, AKilledEventClientIsReleasedAndTheOtherGoesOn) {
  ChildProcess doomed, survivor;
  ASSERT_TRUE(doomed.Start(BesideTests(kClientExe), OLESTR("Orvane.DemoPlant.1 events")));
  ASSERT_TRUE(survivor.Start(BesideTests(kClientExe), OLESTR("Orvane.DemoPlant.1 events")));
  ASSERT_TRUE(doomed.WaitForOutput("Subscribed", kProgramMs)) << doomed.output();
  ASSERT_TRUE(survivor.WaitForOutput("Subscribed", kProgramMs)) << survivor.output();
  doomed.Kill();
  EXPECT_TRUE(server_.WaitForOutput("client disconnected; 1 connected", kProgramMs)) << server_.output();
  const size_t seen = Occurrences(survivor.output(), "condition");
  const ULONGLONG start = GetTickCount64();
  while (Occurrences(survivor.output(), "condition") < seen + 2 && GetTickCount64() - start < kProgramMs)
    Sleep(50);
  EXPECT_GE(Occurrences(survivor.output(), "condition"), seen + 2) << survivor.output();
}

// IAdviseSink::OnDataChange returns nothing, so the server cannot tell a
// killed DA 1.0 client from a live one by its streams; what must hold is
// that the streams to the dead client never stall the others.
TEST_P(HandRunServerInEachModel, AKilledDa10ClientNeverStallsTheOthers) {
  ChildProcess doomed, survivor;
  ASSERT_TRUE(doomed.Start(BesideTests(kClientExe),
                           OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100 --da10")));
  ASSERT_TRUE(survivor.Start(BesideTests(kClientExe),
                             OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100 --da10")));
  ASSERT_TRUE(doomed.WaitForOutput("Plant.Heartbeat", kProgramMs)) << doomed.output();
  ASSERT_TRUE(survivor.WaitForOutput("Plant.Heartbeat", kProgramMs)) << survivor.output();
  doomed.Kill();
  const size_t seen = Occurrences(survivor.output(), "Plant.Heartbeat");
  const ULONGLONG start = GetTickCount64();
  while (Occurrences(survivor.output(), "Plant.Heartbeat") < seen + 6 &&
         GetTickCount64() - start < kProgramMs)
    Sleep(50);
  EXPECT_GE(Occurrences(survivor.output(), "Plant.Heartbeat"), seen + 6) << survivor.output();
}

// Wine's rpcss keeps the class registration of a killed server for as long
// as it runs (Windows drops it with the process), and every later connection
// fails with RPC_S_SERVER_UNAVAILABLE: run-crossprocess.sh runs this test on
// its own, last, and restarts the prefix's Wine after it.
TEST_F(HandRunServer, WatchingClientReportsAKilledServerGone) {
  ChildProcess client;
  ASSERT_TRUE(client.Start(BesideTests(kClientExe),
                           OLESTR("Orvane.DemoPlant.1 watch Plant.Heartbeat --interval 100")));
  ASSERT_TRUE(client.WaitForOutput("Plant.Heartbeat", kProgramMs)) << client.output();
  server_.Kill();
  ASSERT_TRUE(client.WaitForExit(kProgramMs)) << "the client hangs: " << client.output();
  EXPECT_EQ(client.exitCode(), 4u) << client.output();
  EXPECT_NE(client.output().find("the server is gone"), std::string::npos) << client.output();
}

INSTANTIATE_TEST_SUITE_P(BothModels, HandRunServerInEachModel,
                         ::testing::Values(kApartmentModel, kFreeThreadedModel), ModelName);

}  // namespace
}  // namespace orv::xproc
