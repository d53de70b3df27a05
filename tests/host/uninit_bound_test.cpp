// UninitOrvane stays within its 5 s when a client is blocked in a data
// callback: the pass stuck in the client's call is given up on, in both
// threading models. The client is one of another apartment (a client thread
// of its own), whose sink the connection's worker calls directly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/lifecycle.h"
#include "platform/any_thread_interface.h"
#include "support/data_callback_sink.h"
#include "support/gate.h"
#include "support/opc_client.h"

namespace orv::test {
namespace {

class UninitBoundTest : public OpcClientTest, public ::testing::WithParamInterface<DWORD> {
 protected:
  DWORD ServingModel() const override { return GetParam(); }

  void TearDown() override {
    gate.open();
    EXPECT_TRUE(WaitUntil([&] { return inside.load() == 0; }));
    OpcClientTest::TearDown();
  }

  // Members, so that they outlive the connection that holds them.
  Gate gate;
  DataCallbackSink data;
  std::atomic<int> inside{0};
};

TEST_P(UninitBoundTest, AClientBlockedInOnDataChangeCannotHoldUninitOrvanePastItsBound) {
  MakeTag(OLESTR("A"), Value::R4(1));
  IOPCItemMgt* items = AddGroup(OLESTR("g"));
  ASSERT_NE(AddItem(items, OLESTR("A"), 1), 0u);
  data.onDataChange = [&] {
    ++inside;
    gate.waitFor(std::chrono::minutes(10));  // until the test ends
    --inside;
  };
  auto* container = Query<IConnectionPointContainer>(items, IID_IConnectionPointContainer);
  std::thread clientThread([&] {
    ThreadComMembership com;
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(&data, &cookie), S_OK);
    point->Release();
  });
  clientThread.join();
  // The worker's next cycle sends the first values, and stays in the call.
  Library().tick.pulse();
  ASSERT_TRUE(WaitUntil([&] { return inside.load() == 1; }));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(UninitOrvane());
  EXPECT_LT(MillisecondsSince(start), kServerWaitMs + 500) << "UninitOrvane ran past its bound";
  EXPECT_EQ(inside.load(), 1) << "the client was still blocked";
}

INSTANTIATE_TEST_SUITE_P(BothModels, UninitBoundTest, ::testing::Values(kApartmentModel, kFreeModel),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return info.param == kApartmentModel ? "Apartment" : "FreeThreaded";
                         });

}  // namespace
}  // namespace orv::test
