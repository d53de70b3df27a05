// Many clients connecting and releasing at once from many threads, while the
// free-threaded tick pulses the workers and host threads walk the server
// list (refresh, disconnect requests, connection count).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/serving_fixture.h"

namespace {

using orv::test::DisconnectLog;
using orv::test::kApartmentModel;
using orv::test::kFreeModel;
using orv::test::WaitUntil;

class ServerConnectThreaded : public orv::test::ServingTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ServerConnectThreaded, ManyClientsConnectAndReleaseAtOnce) {
  Init(GetParam(), 10);
  EnableDisconnectNotification(DisconnectLog::Record);
  constexpr int kClientThreads = 8;
  constexpr int kConnectionsEach = 60;
  IClassFactory* factory = Factory();

  std::atomic<bool> clientsDone{false};
  std::atomic<int> failures{0};
  std::thread walker([&] {
    while (!clientsDone.load()) {
      RefreshAllClients();
      RequestDisconnect();
      if (NumbrClientConnections() < 0) ++failures;
    }
  });

  std::vector<std::thread> clients;
  for (int t = 0; t < kClientThreads; ++t) {
    clients.emplace_back([&, t] {
      std::vector<IUnknown*> held;
      for (int i = 0; i < kConnectionsEach; ++i) {
        void* object = nullptr;
        if (factory->CreateInstance(nullptr, IID_IUnknown, &object) != S_OK) {
          ++failures;
          continue;
        }
        auto* unknown = static_cast<IUnknown*>(object);
        unknown->AddRef();  // a second reference, released below
        unknown->Release();
        held.push_back(unknown);
        // Keep a few connections open for a while, in a pattern that differs per thread.
        if (held.size() > static_cast<size_t>(1 + t % 3)) {
          held.front()->Release();
          held.erase(held.begin());
        }
      }
      for (IUnknown* unknown : held) unknown->Release();
    });
  }
  for (std::thread& client : clients) client.join();
  clientsDone = true;
  walker.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(NumbrClientConnections(), 0);
  EXPECT_EQ(DisconnectLog::calls().load(), kClientThreads * kConnectionsEach);
  EXPECT_TRUE(WaitUntil(AllServersEnded));
}

INSTANTIATE_TEST_SUITE_P(BothModels, ServerConnectThreaded, ::testing::Values(kApartmentModel, kFreeModel),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return info.param == kApartmentModel ? std::string("Apartment")
                                                                : std::string("Free");
                         });

}  // namespace
