// A known starting point for tests that initialise the library and connect
// clients: before and after each test the library is not initialised, every
// client the test connected is released and its worker has ended, no tick
// runs, the threading model is the apartment model, no disconnect callback is
// registered and there is no task allocator (as at load).
//
// What cannot be reset: the process-wide COM security (set up once per
// process), the one class factory object (made by the first InitOrvane and
// reused), and the sequence of group handles.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "core/library_state.h"
#include "core/server_tick.h"
#include "orvane/orvane.h"
#include "server/class_factory.h"
#include "server/server_object.h"

namespace orv::test {

// The class identifier the tests register their server under.
inline constexpr CLSID kTestClassId = {
    0x4F1A7C2E, 0x9B3D, 0x4E61, {0xA0, 0xC5, 0x2D, 0x7B, 0x8E, 0x9F, 0x1A, 0x36}};

inline constexpr DWORD kApartmentModel = 2;  // COINIT_APARTMENTTHREADED
inline constexpr DWORD kFreeModel = 0;       // COINIT_MULTITHREADED

inline int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// Polls `done` until it holds or `timeoutMs` have passed.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (MillisecondsSince(start) > timeoutMs) return false;
    Sleep(2);
  }
  return true;
}

// WaitUntil that dispatches the calling thread's messages meanwhile, as a host
// thread in the apartment model does.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (MillisecondsSince(start) > timeoutMs) return false;
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    } else {
      Sleep(1);
    }
  }
  return true;
}

// Records the disconnect callback's calls.
struct DisconnectLog {
  static std::atomic<int>& calls() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<long>& lastRemaining() {
    static std::atomic<long> n{-1};
    return n;
  }
  static void CALLBACK Record(DWORD remaining) {
    lastRemaining() = static_cast<long>(remaining);
    ++calls();
  }
  static void Reset() {
    calls() = 0;
    lastRemaining() = -1;
  }
};

inline void ResetServing() {
  orv::LibraryState& state = orv::Library();
  UninitOrvane();
  orv::StopServerTick(state);
  SetThreadingModel(kApartmentModel);
  EnableDisconnectNotification(nullptr);
  DisconnectLog::Reset();
  SetServerState(1);
  if (IMalloc* allocator = state.taskAllocator.exchange(nullptr)) allocator->Release();
}

class ServingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetServing();
    ASSERT_EQ(orv::Library().liveServerCount.load(), 0);
    ASSERT_EQ(NumbrClientConnections(), 0);
  }

  void TearDown() override {
    for (IUnknown* client : clients_) client->Release();
    clients_.clear();
    EXPECT_TRUE(WaitUntil([] { return orv::Library().liveServerCount.load() == 0; }));
    ResetServing();
  }

  void Init(DWORD model, DWORD rate) {
    ASSERT_TRUE(SetThreadingModel(model));
    ASSERT_TRUE(InitOrvane(kTestClassId, rate));
  }

  // The library's class factory, reached directly: both builds offer it, where
  // COM itself hands it out only to the apartment that registered it.
  static IClassFactory* Factory() { return orv::Library().classFactory; }

  // A new client connection, released by the fixture unless the test does it
  // first through Disconnect().
  COPCServer* Connect() {
    void* object = nullptr;
    const HRESULT hr = Factory()->CreateInstance(nullptr, IID_IUnknown, &object);
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) return nullptr;
    auto* unknown = static_cast<IUnknown*>(object);
    clients_.push_back(unknown);
    return static_cast<COPCServer*>(unknown);
  }

  // Releases a client made by Connect (its last reference).
  void Disconnect(COPCServer* server) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (*it != static_cast<IUnknown*>(server)) continue;
      clients_.erase(it);
      server->Release();
      return;
    }
    ADD_FAILURE() << "not a client of this test";
  }

  static bool AllServersEnded() { return orv::Library().liveServerCount.load() == 0; }

 private:
  std::vector<IUnknown*> clients_;
};

}  // namespace orv::test
