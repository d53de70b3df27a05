// RefreshAllClients and RequestDisconnect asked for inside the host's update
// batch: queued, and run by EndUpdateTags once the batch's values are in the
// items and the lock is free, so no client is called while the batch is open
// and a refresh carries the batch's values. The refresh runs on the thread
// that ends the batch; the shutdown requests are made by the connections'
// own threads, after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/data_callback_sink.h"
#include "support/opc_client.h"
#include "support/shutdown_sink.h"

namespace orv::test {
namespace {

class BatchClientCallsTest : public OpcClientTest {
 protected:
  void SetUp() override {
    OpcClientTest::SetUp();
    a = MakeTag(OLESTR("A"), Value::R4(1));
    b = MakeTag(OLESTR("B"), Value::R4(2));
    items = AddGroup(OLESTR("g"));
    AddItem(items, OLESTR("A"), 1);
    AddItem(items, OLESTR("B"), 2);
    AdviseData(items, data);
    AdviseShutdown(server, shutdown);
    // Every client call records where it ran and whether it ran under the lock.
    data.onDataChange = [this] { Note("data change"); };
    shutdown.onRequest = [this] { Note("shutdown"); };
    // The items' first values go now, so that later sends carry only updates.
    ASSERT_TRUE(RefreshAllClients());
    ASSERT_EQ(data.count(), 1u);
    ClearCalls();
  }

  void AdviseData(IOPCItemMgt* group, DataCallbackSink& sink) {
    auto* container = Query<IConnectionPointContainer>(group, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    Keep(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  }

  // The shutdown request comes from the connection's worker (a sink of this
  // thread's apartment is reached through COM, on this thread again).
  void Note(const char* call) {
    {
      std::lock_guard<std::mutex> hold(callsMutex);
      calls.push_back(call);
    }
    EXPECT_FALSE(Library().lock.heldByCurrentThread()) << call << " made under the lock";
    if (std::string(call) == "data change") {
      EXPECT_EQ(std::this_thread::get_id(), testThread) << call << " not on the thread that ended the batch";
    }
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(callsMutex);
    return calls;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> hold(callsMutex);
    calls.clear();
  }
  bool ShutdownAsked() {
    const std::vector<std::string> made = Calls();
    return std::find(made.begin(), made.end(), "shutdown") != made.end();
  }
  // Waits until the calls are `expected`, dispatching this thread's
  // messages meanwhile; true when they are.
  bool CallsBecome(const std::vector<std::string>& expected) {
    return PumpUntil([&] { return Calls() == expected; });
  }

  // Members, so that they outlive the connection that holds them.
  DataCallbackSink data;
  ShutdownSink shutdown;
  std::mutex callsMutex;
  std::vector<std::string> calls;  // guarded by callsMutex
  const std::thread::id testThread = std::this_thread::get_id();
  IOPCItemMgt* items = nullptr;
  DWORD a = 0;
  DWORD b = 0;
};

enum class Ask { kRefresh, kDisconnect };

TEST_F(BatchClientCallsTest, CallsAskedForInsideABatchRunAfterItWithItsValues) {
  const struct {
    const char* label;
    std::vector<Ask> asked;
    std::vector<std::string> expected;  // after EndUpdateTags, in order
  } cases[] = {
      {"nothing asked", {}, {}},
      {"a refresh", {Ask::kRefresh}, {"data change"}},
      {"a shutdown request", {Ask::kDisconnect}, {"shutdown"}},
      {"the refresh goes first", {Ask::kDisconnect, Ask::kRefresh}, {"data change", "shutdown"}},
      {"each once",
       {Ask::kRefresh, Ask::kDisconnect, Ask::kRefresh, Ask::kDisconnect},
       {"data change", "shutdown"}},
  };
  float next = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t changesBefore = data.count();
    const float valueA = next++, valueB = next++;
    ASSERT_TRUE(StartUpdateTags());
    ASSERT_TRUE(UpdateTagToList(a, Value::R4(valueA).arg(), 0x00C0));
    ASSERT_TRUE(UpdateTagToList(b, Value::R4(valueB).arg(), 0x00C0));
    for (Ask ask : c.asked) {
      if (ask == Ask::kRefresh) {
        EXPECT_TRUE(RefreshAllClients()) << "queued";
      } else {
        RequestDisconnect();
      }
    }
    EXPECT_TRUE(Calls().empty()) << "no client is called while the batch is open";
    ASSERT_TRUE(EndUpdateTags());
    EXPECT_TRUE(CallsBecome(c.expected)) << testing::PrintToString(Calls());
    const bool refreshed = !c.expected.empty() && c.expected.front() == "data change";
    ASSERT_EQ(data.count(), changesBefore + (refreshed ? 1 : 0));
    if (refreshed) {
      const CallbackRecord& change = data.at(changesBefore);
      ASSERT_EQ(change.items.size(), 2u) << "the batch's updates, both";
      EXPECT_EQ(change.items[0].value.fltVal, valueA);
      EXPECT_EQ(change.items[1].value.fltVal, valueB);
    }
    // The queue is empty again: a batch that asks for nothing runs nothing.
    ClearCalls();
    ASSERT_TRUE(StartUpdateTags());
    ASSERT_TRUE(EndUpdateTags());
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(PumpUntil([&] { return ShutdownAsked(); }, 100)) << "no request left over";
    // What the case left marked goes now, outside any batch.
    ASSERT_TRUE(RefreshAllClients());
    ClearCalls();
  }
}

// The queue holds no connection: a client that leaves while the batch is
// open is not called when it ends, and nothing of it is left behind.
TEST_F(BatchClientCallsTest, AClientThatLeavesDuringTheBatchIsNotCalledAfterIt) {
  ShutdownSink otherSink;
  COPCServer* other = Connect();
  AdviseShutdown(other, otherSink);
  ASSERT_TRUE(StartUpdateTags());
  RequestDisconnect();
  Disconnect(other);  // the batch's own thread may release a connection
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_TRUE(CallsBecome({"shutdown"})) << "the client still connected is asked";
  EXPECT_EQ(otherSink.requests, 0);
  EXPECT_TRUE(WaitUntil([&] { return otherSink.refs == 0; }));
}

// Calls that wait for other threads are refused inside the batch, and do not
// empty the queue: UninitOrvane there fails and asks nobody, and what the
// batch queued still runs when it ends.
TEST_F(BatchClientCallsTest, ABatchThatOutlivesARefusedUninitKeepsItsQueue) {
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(a, Value::R4(42).arg(), 0x00C0));
  EXPECT_TRUE(RefreshAllClients());
  RequestDisconnect();
  EXPECT_FALSE(UninitOrvane());
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(PumpUntil([&] { return ShutdownAsked(); }, 100));
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_TRUE(CallsBecome({"data change", "shutdown"}));
  EXPECT_EQ(data.at(data.count() - 1).items.at(0).value.fltVal, 42.0f);
  EXPECT_EQ(shutdown.requests, 1);
}

}  // namespace
}  // namespace orv::test
