// The thread services of the base layer: last error, interlocked arithmetic,
// ids, the tick count and Sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "orvane/platform.h"

namespace {

// The two threads set their errors in turn and read them back with no system
// call in between (any call may change the error on Windows).
TEST(LastErrorThreaded, IsKeptPerThread) {
  std::atomic<int> step{0};
  DWORD otherSaw = 0;
  std::thread other([&] {
    SetLastError(42);
    step = 1;
    while (step != 2) {
    }
    otherSaw = GetLastError();
    step = 3;
  });
  while (step != 1) {
  }
  SetLastError(1234);
  step = 2;
  while (step != 3) {
  }
  const DWORD mainSaw = GetLastError();
  other.join();
  EXPECT_EQ(mainSaw, 1234u);
  EXPECT_EQ(otherSaw, 42u);
}

TEST(Interlocked, ResultsAreTheNewOrThePreviousValue) {
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, -7), 5);
  EXPECT_EQ(LONG(value), -7);
  EXPECT_EQ(InterlockedCompareExchange(&value, 100, 3), -7) << "no match: unchanged";
  EXPECT_EQ(LONG(value), -7);
  EXPECT_EQ(InterlockedCompareExchange(&value, 100, -7), -7) << "match: swapped";
  EXPECT_EQ(LONG(value), 100);
  value = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&value), LONG(0x80000000)) << "wraps like a 32-bit register";
}

TEST(InterlockedThreaded, CountsExactlyUnderContention) {
  volatile LONG counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        InterlockedIncrement(&counter);
        InterlockedIncrement(&counter);
        InterlockedDecrement(&counter);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(LONG(counter), 80000);
}

TEST(ThreadIdsThreaded, ThreadIdsAreNonzeroAndDistinctProcessIdShared) {
  const DWORD mine = GetCurrentThreadId();
  DWORD theirs = 0, theirProcess = 0;
  std::thread other([&] {
    theirs = GetCurrentThreadId();
    theirProcess = GetCurrentProcessId();
  });
  other.join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(theirs, 0u);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(GetCurrentThreadId(), mine) << "stable for a thread";
  EXPECT_EQ(theirProcess, GetCurrentProcessId());
}

TEST(TickCount, AdvancesAcrossASleep) {
  const DWORD before = GetTickCount();
  Sleep(30);
  const DWORD elapsed = GetTickCount() - before;  // unsigned: right across a wrap too
  EXPECT_GE(elapsed, 10u);                        // the tick count moves in steps of 10-16 ms on Windows
  EXPECT_LT(elapsed, 60000u);
  Sleep(0);  // yields and returns
}

}  // namespace
