// The host's idle limit (SetIdleShutdown): off by default; once set, a
// connection whose clients have shown nothing for the period is released as
// a gone client's at its next pass, and every client call moves the mark.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "orvane/orvane.h"
#include "server/server_object.h"
#include "support/opc_client.h"

namespace orv::test {
namespace {

class IdleShutdownTest : public OpcClientTest {
 protected:
  void TearDown() override {
    SetIdleShutdown(0);  // a setting of the process: the next test starts without it
    OpcClientTest::TearDown();
  }
  // One server period, as the connection's worker runs it (Tick would ask
  // the client's interface for the object: a client call of its own).
  static void Pass(COPCServer& connection) {
    connection.CompleteGroupRequests();
    connection.ScanGroups(false);
  }
};

TEST_F(IdleShutdownTest, OffByDefaultAndWhenZero) {
  const ULONGLONG aDayLater = GetTickCount64() + 24ull * 3600 * 1000;
  ServerObject()->ReleaseIfIdle(aDayLater);
  EXPECT_FALSE(ServerObject()->clientFoundGone());
  ASSERT_TRUE(SetIdleShutdown(0));
  ServerObject()->ReleaseIfIdle(aDayLater);
  EXPECT_FALSE(ServerObject()->clientFoundGone());
}

TEST_F(IdleShutdownTest, ReleasedOnlyOnceThePeriodHasPassed) {
  COPCServer* connection = ServerObject();  // before the limit: this query is a client call
  ASSERT_TRUE(SetIdleShutdown(2));
  const ULONGLONG set = GetTickCount64();
  connection->ReleaseIfIdle(set + 1000);
  EXPECT_FALSE(connection->clientFoundGone());
  connection->ReleaseIfIdle(set + 2100);
  EXPECT_TRUE(connection->clientFoundGone());
}

// Real time, bounded: calls every 100 ms for 1.5 s keep a 1 s limit from
// passing; without them the next passes release the connection.
TEST_F(IdleShutdownTest, ClientCallsKeepTheConnectionAndSilenceEndsIt) {
  COPCServer* connection = ServerObject();
  ASSERT_TRUE(SetIdleShutdown(1));
  const auto callsEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < callsEnd) {
    IUnknown* group = nullptr;
    EXPECT_TRUE(FAILED(server->GetGroupByName(OLESTR("none"), IID_IUnknown,
                                              reinterpret_cast<LPUNKNOWN*>(&group))));  // a client call
    Pass(*connection);
    ASSERT_FALSE(connection->clientFoundGone());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!connection->clientFoundGone() && std::chrono::steady_clock::now() < deadline) {
    Pass(*connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(connection->clientFoundGone());
}

}  // namespace
}  // namespace orv::test
