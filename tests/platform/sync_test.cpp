// RecursiveLock, Mutex, TickEvent and Thread under real threads.
#include "platform/sync.h"

#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace orv {
namespace {

// Generous bound for things that must happen; never reached when the code is right.
constexpr auto kBound = std::chrono::seconds(10);
// Window in which something must NOT happen (a lost pulse, a blocked lock).
constexpr uint32_t kQuietMs = 150;

template <typename Predicate>
bool eventually(Predicate done) {
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// ---------------------------------------------------------------------------

TEST(RecursiveLockThreaded, TakenTwiceMustBeReleasedTwiceBeforeAnotherThreadGetsIt) {
  RecursiveLock lock;
  lock.lock();
  lock.lock();
  EXPECT_TRUE(lock.heldByCurrentThread());

  std::atomic<int> otherGotIt{-1};
  auto tryFromOther = [&] {
    std::thread other([&] {
      const bool got = lock.try_lock();
      if (got) lock.unlock();
      otherGotIt = got ? 1 : 0;
    });
    other.join();
    return otherGotIt.load();
  };

  EXPECT_EQ(tryFromOther(), 0) << "held twice";
  lock.unlock();
  EXPECT_TRUE(lock.heldByCurrentThread());
  EXPECT_EQ(tryFromOther(), 0) << "still held once";
  lock.unlock();
  EXPECT_FALSE(lock.heldByCurrentThread());
  EXPECT_EQ(tryFromOther(), 1) << "released as often as taken";
}

TEST(RecursiveLockThreaded, WaiterGetsTheLockOnlyAfterTheLastRelease) {
  RecursiveLock lock;
  std::atomic<bool> acquired{false};
  std::atomic<bool> heldInside{false};
  lock.lock();
  lock.lock();
  std::thread other([&] {
    std::lock_guard<RecursiveLock> hold(lock);  // lock()/unlock() work with the standard guards
    heldInside = lock.heldByCurrentThread();
    acquired = true;
  });
  lock.unlock();
  // Still held once: the other thread must stay blocked.
  std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
  EXPECT_FALSE(acquired);
  EXPECT_TRUE(lock.heldByCurrentThread());
  lock.unlock();
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_TRUE(heldInside);
  EXPECT_FALSE(lock.heldByCurrentThread());
}

TEST(RecursiveLockThreaded, GuardsACounterAcrossThreads) {
  RecursiveLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        LockGuard outer(lock);
        LockGuard inner(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

// A waiter that has spun in vain sleeps until a release wakes it. Every
// sleeper must get the lock in the end: a wake-up lost between a sleeper's
// last try and a release would leave it asleep for good.
TEST(RecursiveLockThreaded, EveryThreadThatFellAsleepWaitingGetsTheLock) {
  RecursiveLock lock;
  constexpr int kThreads = 4, kRounds = 2000;
  long counter = 0;
  std::atomic<int> finished{0};
  lock.lock();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        LockGuard hold(lock);
        ++counter;
      }
      ++finished;
    });
  }
  EXPECT_TRUE(eventually([&] { return lock.sleeping() == kThreads; })) << "waiters should fall asleep";
  lock.unlock();
  EXPECT_TRUE(eventually([&] { return finished == kThreads; })) << "a sleeper was never woken";
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(lock.sleeping(), 0);
}

// ---------------------------------------------------------------------------

// Threads that each wait once on the event and count their wake-ups.
class TickEventThreaded : public ::testing::Test {
 protected:
  void startWaiters(int n) {
    for (int i = 0; i < n; ++i) {
      waiters_.emplace_back([this] {
        tick_.wait();
        ++woken_;
      });
    }
    ASSERT_TRUE(eventually([&] { return tick_.waiting() == n; }));
  }
  void TearDown() override {
    // Release anyone still blocked so the threads can be joined.
    while (tick_.waiting() > 0) tick_.pulse();
    for (auto& t : waiters_) t.join();
  }

  TickEvent tick_;
  std::vector<std::thread> waiters_;
  std::atomic<int> woken_{0};
};

TEST_F(TickEventThreaded, OnePulseWakesEveryWaitingThread) {
  startWaiters(5);
  tick_.pulse();
  EXPECT_TRUE(eventually([&] { return woken_ == 5; }));
  EXPECT_EQ(tick_.waiting(), 0);
}

TEST_F(TickEventThreaded, PulseWithNobodyWaitingIsLost) {
  tick_.pulse();
  tick_.pulse();
  EXPECT_FALSE(tick_.waitFor(kQuietMs)) << "an earlier pulse must not satisfy a later wait";
}

TEST_F(TickEventThreaded, ThreadThatStartsWaitingAfterAPulseWaitsForTheNext) {
  startWaiters(2);
  tick_.pulse();
  ASSERT_TRUE(eventually([&] { return woken_ == 2; }));

  // A new waiter after the pulse: it must stay blocked until the next pulse.
  startWaiters(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
  EXPECT_EQ(woken_, 2);
  EXPECT_EQ(tick_.waiting(), 1);
  tick_.pulse();
  EXPECT_TRUE(eventually([&] { return woken_ == 3; }));
}

TEST_F(TickEventThreaded, BusyThreadMissesThePulseThatCameWhileItWorked) {
  // A worker that waits, then "scans" until told to go on, then waits again:
  // the pulse that comes during the scan is not seen by the second wait.
  std::atomic<bool> scanning{false};
  std::atomic<bool> finishScan{false};
  std::atomic<int> secondWaitResult{-1};
  std::thread worker([&] {
    tick_.wait();
    scanning = true;
    while (!finishScan) std::this_thread::yield();
    secondWaitResult = tick_.waitFor(kQuietMs) ? 1 : 0;
  });
  ASSERT_TRUE(eventually([&] { return tick_.waiting() == 1; }));
  tick_.pulse();
  ASSERT_TRUE(eventually([&] { return scanning.load(); }));
  tick_.pulse();  // while the worker is busy
  finishScan = true;
  worker.join();
  EXPECT_EQ(secondWaitResult, 0);
}

TEST_F(TickEventThreaded, StopFlagSetDuringTheWorkEndsTheNextWaitAtOnce) {
  // The release of a server object: the flag is set and the pulse sent while
  // the worker is still busy. The pulse is missed, the flag is not.
  std::atomic<bool> stopped{false};
  std::atomic<bool> finishWork{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    while (!finishWork) std::this_thread::yield();
    tick_.waitUnless([&] { return stopped.load(); });
    returned = true;
  });
  stopped = true;
  tick_.pulse();
  finishWork = true;
  EXPECT_TRUE(eventually([&] { return returned.load(); }));
  worker.join();
}

TEST_F(TickEventThreaded, WaitUnlessBlocksUntilThePulseThatFollowsTheStopFlag) {
  std::atomic<bool> stopped{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    tick_.waitUnless([&] { return stopped.load(); });
    returned = true;
  });
  ASSERT_TRUE(eventually([&] { return tick_.waiting() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
  EXPECT_FALSE(returned.load()) << "no pulse yet and the flag is clear";
  stopped = true;
  tick_.pulse();
  EXPECT_TRUE(eventually([&] { return returned.load(); }));
  worker.join();
}

// A shutdown request for one connection wakes its worker alone, and tells it
// no tick came; a pulse afterwards still wakes the other.
TEST_F(TickEventThreaded, RecheckReturnsOnlyTheWaiterWhosePredicateHoldsAndReportsNoPulse) {
  std::atomic<bool> firstWanted{false};
  std::atomic<int> firstResult{-1};
  std::atomic<int> secondResult{-1};
  std::thread first([&] { firstResult = tick_.waitUnless([&] { return firstWanted.load(); }) ? 1 : 0; });
  std::thread second([&] { secondResult = tick_.waitUnless([] { return false; }) ? 1 : 0; });
  ASSERT_TRUE(eventually([&] { return tick_.waiting() == 2; }));
  firstWanted = true;
  tick_.recheck();
  first.join();
  EXPECT_EQ(firstResult, 0) << "woken by its predicate, not by a pulse";
  std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
  EXPECT_EQ(secondResult, -1) << "a recheck is no pulse for a waiter whose predicate is false";
  tick_.pulse();
  second.join();
  EXPECT_EQ(secondResult, 1);
}

TEST_F(TickEventThreaded, WaitForReturnsTrueOnAPulse) {
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = tick_.waitFor(60 * 1000) ? 1 : 0; });
  ASSERT_TRUE(eventually([&] { return tick_.waiting() == 1; }));
  tick_.pulse();
  waiter.join();
  EXPECT_EQ(result, 1);
}

TEST_F(TickEventThreaded, EveryPulseReachesAWaiterThatKeepsWaiting) {
  // Pulses sent one at a time, each after the waiter is back in wait(),
  // are each seen exactly once.
  std::atomic<int> seen{0};
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    while (!stop) {
      tick_.wait();
      ++seen;
    }
  });
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(eventually([&] { return tick_.waiting() == 1 && seen == i - 1; }));
    tick_.pulse();
    ASSERT_TRUE(eventually([&] { return seen == i; }));
  }
  stop = true;
  ASSERT_TRUE(eventually([&] { return tick_.waiting() == 1; }));
  tick_.pulse();
  waiter.join();
  EXPECT_EQ(seen, 51);
}

// ---------------------------------------------------------------------------

struct Flag {
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
};

void countRun(void* arg) {
  ++static_cast<Flag*>(arg)->runs;
}

void runUntilReleased(void* arg) {
  auto* flag = static_cast<Flag*>(arg);
  ++flag->runs;
  while (!flag->release) std::this_thread::yield();
}

TEST(ThreadThreaded, StartRunsTheProcedureWithItsArgumentAndJoins) {
  Flag flag;
  Thread thread;
  ASSERT_TRUE(startThread(thread, countRun, &flag));
  EXPECT_TRUE(thread.joinable());
  thread.join();
  EXPECT_FALSE(thread.joinable());
  EXPECT_EQ(flag.runs, 1);
}

TEST(ThreadThreaded, RefusesANullProcedureAndAThreadStillHeld) {
  Thread thread;
  EXPECT_FALSE(startThread(thread, nullptr, nullptr));
  EXPECT_FALSE(thread.joinable());

  Flag flag;
  ASSERT_TRUE(startThread(thread, runUntilReleased, &flag));
  EXPECT_FALSE(startThread(thread, countRun, &flag)) << "would drop a running thread";
  flag.release = true;
  thread.join();
  EXPECT_EQ(flag.runs, 1);
}

TEST(ThreadThreaded, DestructorWaitsForTheThread) {
  Flag flag;
  {
    Thread thread;
    ASSERT_TRUE(startThread(thread, runUntilReleased, &flag));
    ASSERT_TRUE(eventually([&] { return flag.runs == 1; }));
    flag.release = true;
  }
  SUCCEED();  // reaching here means the destructor joined instead of terminating
}

// A thread that ends by destroying the object that holds its own Thread.
struct SelfOwned {
  Thread thread;
  std::atomic<bool>* done;
};

void destroyOwner(void* arg) {
  auto* owner = static_cast<SelfOwned*>(arg);
  std::atomic<bool>* done = owner->done;
  EXPECT_TRUE(owner->thread.isCurrent());
  delete owner;  // ~Thread on its own thread: must detach, not deadlock or abort
  *done = true;
}

TEST(ThreadThreaded, ThreadMayDestroyItsOwnHandle) {
  std::atomic<bool> done{false};
  auto* owner = new SelfOwned{Thread(), &done};
  // Keep the owner from running before the handle is stored.
  RecursiveLock gate;
  gate.lock();
  static RecursiveLock* gatePtr;
  gatePtr = &gate;
  auto proc = [](void* arg) {
    gatePtr->lock();
    gatePtr->unlock();
    destroyOwner(arg);
  };
  ASSERT_TRUE(startThread(owner->thread, proc, owner));
  EXPECT_FALSE(owner->thread.isCurrent());
  gate.unlock();
  EXPECT_TRUE(eventually([&] { return done.load(); }));
}

TEST(ThreadThreaded, DetachedThreadRuns) {
  // Static, as a detached thread may outlive the test; counted from what the
  // earlier runs of a repeated test left.
  static Flag flag;
  const int before = flag.runs;
  ASSERT_TRUE(startDetachedThread(countRun, &flag));
  EXPECT_TRUE(eventually([&] { return flag.runs == before + 1; }));
}

// ---------------------------------------------------------------------------

bool TakenByAnotherThread(Mutex& mutex) {
  bool got = false;
  std::thread other([&] {
    got = mutex.try_lock();
    if (got) mutex.unlock();
  });
  other.join();
  return got;
}

TEST(MutexThreaded, ScopedHolderReleasesEarlyTakesAgainAndReleasesAtTheEnd) {
  Mutex mutex;
  {
    MutexLock hold(mutex);
    EXPECT_FALSE(TakenByAnotherThread(mutex));
    hold.unlock();
    EXPECT_TRUE(TakenByAnotherThread(mutex));
    hold.lock();
    mutex.assertHeld();
    EXPECT_FALSE(TakenByAnotherThread(mutex));
  }
  EXPECT_TRUE(TakenByAnotherThread(mutex));
  {
    MutexLock hold(mutex);
    hold.unlock();  // released before the end: the end releases nothing more
  }
  EXPECT_TRUE(TakenByAnotherThread(mutex));
}

// The waiter releases the mutex so that another thread can make the
// condition true under it, and holds it again whenever the condition is read
// (which may assert it) and on return: each of the three waits.
enum class WaitKind { kWait, kWaitFor, kWaitUntil };

TEST(MutexThreaded, EveryWaitReleasesTheMutexAndHoldsItAgainForTheCondition) {
  for (WaitKind kind : {WaitKind::kWait, WaitKind::kWaitFor, WaitKind::kWaitUntil}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Mutex mutex;
    std::condition_variable changed;
    bool ready = false;  // guarded by mutex
    std::thread setter([&] {
      MutexLock hold(mutex);
      ready = true;
      changed.notify_one();
    });
    bool woken = true;
    {
      MutexLock hold(mutex);
      const auto condition = [&] {
        mutex.assertHeld();  // the setter took and released it meanwhile
        return ready;
      };
      const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(kBound);
      if (kind == WaitKind::kWait) hold.wait(changed, condition);
      if (kind == WaitKind::kWaitFor) woken = hold.waitFor(changed, bound, condition);
      if (kind == WaitKind::kWaitUntil)
        woken = hold.waitUntil(changed, std::chrono::steady_clock::now() + bound, condition);
      mutex.assertHeld();
      EXPECT_FALSE(TakenByAnotherThread(mutex));
    }
    setter.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(TakenByAnotherThread(mutex));
  }
}

TEST(MutexThreaded, WaitForGivesFalseWhenTheConditionStaysFalse) {
  Mutex mutex;
  std::condition_variable never;
  MutexLock hold(mutex);
  EXPECT_FALSE(hold.waitFor(never, std::chrono::milliseconds(20), [] { return false; }));
  mutex.assertHeld();
}

}  // namespace
}  // namespace orv

#ifndef NDEBUG
// Builds with assertions stop a program that calls a lock-holding function
// without the lock, instead of letting it race.
TEST(RecursiveLockDeathTest, AssertHeldStopsAThreadThatDoesNotHoldTheLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orv::RecursiveLock lock;
  EXPECT_DEATH(lock.assertHeld(), "");
  lock.lock();
  lock.lock();
  lock.assertHeld();
  lock.unlock();
  lock.assertHeld();  // still held once
  lock.unlock();
}

TEST(MutexDeathTest, AssertHeldStopsAThreadThatDoesNotHoldTheMutex) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orv::Mutex mutex;
  EXPECT_DEATH(mutex.assertHeld(), "");
  orv::MutexLock hold(mutex);
  mutex.assertHeld();
  hold.unlock();
  EXPECT_DEATH(mutex.assertHeld(), "");
}
#endif
