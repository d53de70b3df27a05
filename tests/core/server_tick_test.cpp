// The server tick in both threading models: the timer thread wakes every
// worker once per period; in the apartment model it also posts the host
// thread a tick that runs every server object's passes there while the host
// dispatches messages, even when its queue is never empty.
// Ticks are counted over a bounded wait; they can come late, never early, so
// only the lower bound of the time they take is checked.
#include "core/server_tick.h"

#include <gtest/gtest.h>

#include <chrono>

#include "server/serving_fixture.h"

namespace {

using orv::test::kApartmentModel;
using orv::test::kFreeModel;
using orv::test::MillisecondsSince;
using orv::test::PumpUntil;
using orv::test::WaitUntil;

constexpr DWORD kRate = 20;
constexpr int kTicks = 10;
// Ten ticks take at least nine whole periods after the first; a little is
// allowed for timer granularity.
constexpr int64_t kAtLeastMs = (kTicks - 1) * kRate - 15;

class ServerTickThreaded : public orv::test::ServingTest {};

int64_t HostPasses(const COPCServer& server) {
  return static_cast<int64_t>(server.hostPasses());
}

TEST_F(ServerTickThreaded, FreeThreadedWorkersRunOneCycleEachPeriod) {
  Init(kFreeModel, kRate);
  ASSERT_TRUE(orv::TimerThreadRunning(orv::Library()));
  COPCServer* first = Connect();
  COPCServer* second = Connect();
  ASSERT_TRUE(WaitUntil([&] { return first->workerCycles() >= 1 && second->workerCycles() >= 1; }));
  const uint64_t start = first->workerCycles();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return first->workerCycles() >= start + kTicks; }));
  EXPECT_GE(MillisecondsSince(began), kAtLeastMs);
  EXPECT_TRUE(WaitUntil([&] { return second->workerCycles() >= start + kTicks; }));
  // Every pass ran on the worker: nothing scans these objects elsewhere.
  const uint64_t passes = first->groupPasses();
  EXPECT_LE(first->workerCycles() - passes, 1u);
}

TEST_F(ServerTickThreaded, ApartmentTickScansEveryServerOnTheHostThreadAndWakesTheWorkers) {
  Init(kApartmentModel, kRate);
  COPCServer* first = Connect();
  COPCServer* second = Connect();
  ASSERT_TRUE(WaitUntil([&] { return first->workerCycles() >= 1 && second->workerCycles() >= 1; }));
  const int64_t start = HostPasses(*first);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([&] { return HostPasses(*first) >= start + kTicks; }));
  EXPECT_GE(MillisecondsSince(began), kAtLeastMs);
  EXPECT_GE(HostPasses(*second), start + kTicks - 2);
  // The workers were woken too, once per period.
  EXPECT_GE(first->workerCycles(), static_cast<uint64_t>(kTicks - 1));
  EXPECT_GE(second->workerCycles(), static_cast<uint64_t>(kTicks - 1));
}

TEST_F(ServerTickThreaded, ApartmentTickRunsOnlyWhileTheHostDispatchesMessages) {
  Init(kApartmentModel, kRate);
  COPCServer* server = Connect();
  // The workers go on without the host.
  ASSERT_TRUE(WaitUntil([&] { return server->workerCycles() >= 5; }));
  EXPECT_EQ(HostPasses(*server), 0);
  EXPECT_TRUE(PumpUntil([&] { return HostPasses(*server) >= 1; }));
}

// A host whose queue always holds a posted message (clients' calls arriving
// back to back) never gets a timer's own WM_TIMER, which is made only when
// the queue is empty; the posted tick still takes its turn.
TEST_F(ServerTickThreaded, ApartmentTickReachesAHostWhoseQueueIsNeverEmpty) {
  Init(kApartmentModel, kRate);
  COPCServer* server = Connect();
  const int64_t start = HostPasses(*server);
  const DWORD self = GetCurrentThreadId();
  const auto began = std::chrono::steady_clock::now();
  int64_t ticks = 0;
  while (ticks < kTicks && MillisecondsSince(began) < 10000) {
    ASSERT_TRUE(PostThreadMessageW(self, WM_USER, 0, 0));  // the next call, already waiting
    MSG msg;
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    DispatchMessageW(&msg);
    ticks = HostPasses(*server) - start;
  }
  EXPECT_GE(ticks, kTicks);
  // Drains the one message left.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST_F(ServerTickThreaded, ResetServerRateReArmsTheTimerThread) {
  Init(kFreeModel, 60000);
  COPCServer* server = Connect();
  ASSERT_TRUE(WaitUntil([&] { return server->workerCycles() >= 1; }));
  const uint64_t start = server->workerCycles();
  ASSERT_TRUE(ResetServerRate(5));  // 10 ms
  EXPECT_TRUE(WaitUntil([&] { return server->workerCycles() >= start + kTicks; }, 5000));
}

TEST_F(ServerTickThreaded, ResetServerRateReArmsTheApartmentTimer) {
  Init(kApartmentModel, 60000);
  COPCServer* server = Connect();
  const uint64_t start = server->groupPasses();
  ASSERT_TRUE(ResetServerRate(kRate));
  EXPECT_TRUE(PumpUntil([&] { return server->groupPasses() >= start + kTicks; }, 5000));
}

// InitOrvane again on the same thread re-arms the one apartment timer.
TEST_F(ServerTickThreaded, ReinitialisingReArmsTheApartmentTimer) {
  Init(kApartmentModel, 60000);
  UINT_PTR timer = 0;
  {
    orv::LockGuard guard(orv::Library().lock);
    timer = orv::Library().windowTimerId;
  }
  ASSERT_TRUE(UninitOrvane());
  Init(kApartmentModel, kRate);
  {
    orv::LockGuard guard(orv::Library().lock);
    EXPECT_EQ(orv::Library().windowTimerId, timer);
  }
  COPCServer* server = Connect();
  const uint64_t start = server->groupPasses();
  EXPECT_TRUE(PumpUntil([&] { return server->groupPasses() >= start + kTicks; }, 5000));
}

// An apartment timer left on a thread that is no longer the host's stops
// itself, so a second host thread does not get two ticks.
TEST_F(ServerTickThreaded, AnApartmentTimerLeftOnAnotherThreadStopsItself) {
  orv::LibraryState& state = orv::Library();
  std::atomic<int> stage{0};
  std::atomic<bool> timerGone{false};
  std::thread oldHost([&] {
    ASSERT_TRUE(SetThreadingModel(kApartmentModel));
    ASSERT_TRUE(InitOrvane(orv::test::kTestClassId, kRate));
    UINT_PTR mine = 0;
    {
      orv::LockGuard guard(state.lock);
      mine = state.windowTimerId;
    }
    ASSERT_TRUE(UninitOrvane());
    stage = 1;
    ASSERT_TRUE(WaitUntil([&] { return stage.load() == 2; }));
    // Replaced by the main thread's tick: it is posted a last tick, which
    // kills it.
    PumpUntil([] { return false; }, 20 * kRate);
    timerGone = KillTimer(nullptr, mine) == FALSE;
  });
  ASSERT_TRUE(WaitUntil([&] { return stage.load() == 1; }));
  Init(kApartmentModel, kRate);
  {
    orv::LockGuard guard(state.lock);
    EXPECT_EQ(state.windowTimerThread, GetCurrentThreadId());
  }
  stage = 2;
  oldHost.join();
  EXPECT_TRUE(timerGone.load());
}

}  // namespace
