// RefreshAllClients and RequestDisconnect asked for inside the host's update
// batch: queued, and run by EndUpdateTags on its own thread once the batch's
// values are in the items and the lock is free, so no client is called
// while the batch is open and a refresh carries the batch's values.
#include <gtest/gtest.h>

#include <functional>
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
    calls.clear();
  }

  void AdviseData(IOPCItemMgt* group, DataCallbackSink& sink) {
    auto* container = Query<IConnectionPointContainer>(group, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    Keep(point);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  }

  void Note(const char* call) {
    calls.push_back(call);
    EXPECT_FALSE(Library().lock.heldByCurrentThread()) << call << " made under the lock";
    EXPECT_EQ(std::this_thread::get_id(), testThread) << call << " not on the thread that ended the batch";
  }

  // Members, so that they outlive the connection that holds them.
  DataCallbackSink data;
  ShutdownSink shutdown;
  std::vector<std::string> calls;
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
    EXPECT_TRUE(calls.empty()) << "no client is called while the batch is open";
    ASSERT_TRUE(EndUpdateTags());
    EXPECT_EQ(calls, c.expected);
    const bool refreshed = !c.expected.empty() && c.expected.front() == "data change";
    ASSERT_EQ(data.count(), changesBefore + (refreshed ? 1 : 0));
    if (refreshed) {
      const CallbackRecord& change = data.at(changesBefore);
      ASSERT_EQ(change.items.size(), 2u) << "the batch's updates, both";
      EXPECT_EQ(change.items[0].value.fltVal, valueA);
      EXPECT_EQ(change.items[1].value.fltVal, valueB);
    }
    // The queue is empty again: a batch that asks for nothing runs nothing.
    calls.clear();
    ASSERT_TRUE(StartUpdateTags());
    ASSERT_TRUE(EndUpdateTags());
    EXPECT_TRUE(calls.empty());
    // What the case left marked goes now, outside any batch.
    ASSERT_TRUE(RefreshAllClients());
    calls.clear();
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
  EXPECT_EQ(otherSink.requests, 0);
  EXPECT_EQ(calls, std::vector<std::string>{"shutdown"}) << "the client still connected is asked";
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
  EXPECT_TRUE(calls.empty());
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_EQ(calls, (std::vector<std::string>{"data change", "shutdown"}));
  EXPECT_EQ(data.at(data.count() - 1).items.at(0).value.fltVal, 42.0f);
  EXPECT_EQ(shutdown.requests, 1);
}

}  // namespace
}  // namespace orv::test
