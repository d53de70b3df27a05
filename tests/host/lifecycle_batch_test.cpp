// Host calls made inside the host's own update batch, which holds the global
// lock: those that would wait for a thread needing that lock (the timer
// thread starting or ending, the workers, clients calling back) are refused
// at once instead of waiting for ever, and change nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "server/serving_fixture.h"

namespace {

using orv::test::kApartmentModel;
using orv::test::kFreeModel;
using orv::test::kTestClassId;
using orv::test::PumpUntil;
using orv::test::WaitUntil;

// Runs `body` on a thread of its own and waits for it, at most 60 s. A body
// that does not end is the hang these tests look for; the hung thread holds
// the lock every later test needs, so the program ends at once.
void RunOnItsOwnThread(const std::function<void()>& body) {
  std::promise<void> finished;
  std::future<void> ended = finished.get_future();
  std::thread runner([&] {
    body();
    finished.set_value();
  });
  if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "FATAL: a call inside an update batch did not return within 60 s\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
}

class LifecycleInsideABatchThreaded : public orv::test::ServingTest {};

TEST_F(LifecycleInsideABatchThreaded, CallsThatWaitForLockingThreadsAreRefused) {
  orv::LibraryState& state = orv::Library();
  auto windowTimer = [&state] {
    orv::LockGuard guard(state.lock);
    return state.windowTimerId;
  };
  const struct {
    const char* label;
    std::function<void()> prepare;  // on the test thread, outside any batch
    std::function<BOOL()> call;
    std::function<void()> expectUnchanged;
  } cases[] = {
      {"InitOrvane, free-threaded", [] { SetThreadingModel(kFreeModel); },
       [] { return InitOrvane(kTestClassId, 10); },
       [&] {
         EXPECT_FALSE(state.initialised.load());
         EXPECT_FALSE(orv::TimerThreadRunning(state));
       }},
      {"InitOrvaneB, apartment-threaded", [] { SetThreadingModel(kApartmentModel); },
       [] { return InitOrvaneB(&kTestClassId, 10); },
       [&] {
         EXPECT_FALSE(state.initialised.load());
         EXPECT_EQ(windowTimer(), 0u);
       }},
      {"InitOrvane into the apartment model while the free-threaded tick runs",
       [this] {
         Init(kFreeModel, 10);
         UninitOrvane();  // the tick outlives it
         SetThreadingModel(kApartmentModel);
       },
       [] { return InitOrvane(kTestClassId, 10); },
       [&] {
         EXPECT_FALSE(state.initialised.load());
         EXPECT_TRUE(orv::TimerThreadRunning(state));
       }},
      {"UninitOrvane", [this] { Init(kFreeModel, 10); }, [] { return UninitOrvane(); },
       [&] { EXPECT_TRUE(state.initialised.load()); }},
      {"SetThreadingModel", [] { SetThreadingModel(kApartmentModel); },
       [] { return SetThreadingModel(kFreeModel); },
       [&] { EXPECT_EQ(state.threadingModel.load(), orv::ThreadingModel::kApartment); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.prepare();
    RunOnItsOwnThread([&] {
      ASSERT_TRUE(StartUpdateTags());
      EXPECT_FALSE(c.call());
      EXPECT_TRUE(EndUpdateTags());
    });
    c.expectUnchanged();
    EXPECT_TRUE(c.call());  // outside the batch it goes through
    orv::test::ResetServing();
  }
}

int witnessTicks = 0;
void CALLBACK CountWitnessTick(HWND, UINT, UINT_PTR, DWORD) {
  ++witnessTicks;
}

// In the apartment model the host thread scans the groups of its own
// apartment (hostPasses counts its passes). Inside its batch
// neither RefreshAllClients nor the tick scans (a scan calls clients, which
// may call back and need the lock): the refresh is queued and runs when the
// batch ends, and the first tick after the batch scans again.
TEST_F(LifecycleInsideABatchThreaded, TheHostThreadDoesNotScanInsideItsBatch) {
  Init(kApartmentModel, 10);
  COPCServer* server = Connect();
  ASSERT_NE(server, nullptr);
  const uint64_t passes = server->hostPasses();

  ASSERT_TRUE(StartUpdateTags());
  EXPECT_TRUE(RefreshAllClients());  // queued
  RequestDisconnect();               // queued, and returns
  witnessTicks = 0;
  const UINT_PTR witness = SetTimer(nullptr, 0, 10, CountWitnessTick);
  ASSERT_NE(witness, 0u);
  // A timer of the same period on the same thread: while it fires five
  // times, the tick's timer fires as well.
  EXPECT_TRUE(PumpUntil([] { return witnessTicks >= 5; }));
  KillTimer(nullptr, witness);
  EXPECT_EQ(server->hostPasses(), passes);
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_EQ(server->hostPasses(), passes + 1) << "the queued refresh, at the end of the batch";

  EXPECT_TRUE(PumpUntil([&] { return server->hostPasses() > passes + 1; }));
  const uint64_t afterTick = server->hostPasses();
  EXPECT_TRUE(RefreshAllClients());
  EXPECT_GT(server->hostPasses(), afterTick);
}

}  // namespace
