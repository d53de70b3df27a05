/*
 * Checks the host's update batch and the global lock it holds. StartUpdateTags takes the lock and
 * opens the list, UpdateTagToList stores a value at once and appends the tag's handle, and
 * EndUpdateTags empties the list and gives the lock back. The lock is recursive, so the batch's
 * own thread can keep calling the API and can look into orv::Library().batch under a LockGuard. A
 * call on another thread that needs the lock waits until the batch ends, which the threaded tests
 * show.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/host_fixture.h"

namespace {

using orv::test::HostApiTest;
using orv::test::Value;

LONG ReadI4(DWORD handle) {
  Value read;
  // ASSERT_TRUE cannot be used here: it returns without a value, which a function returning LONG
  // does not allow.
  EXPECT_TRUE(ReadTag(handle, read.out()));
  return read.get().lVal;
}

// Whether another thread can take the global lock right now.
bool LockFreeForOthers() {
  // The probe needs its own thread. The lock is recursive, so try_lock on the thread that owns the
  // batch would succeed and prove nothing. A plain bool is enough because join orders the write
  // before the read.
  bool free = false;
  std::thread probe([&] {
    if (orv::Library().lock.try_lock()) {
      free = true;
      orv::Library().lock.unlock();
    }
  });
  probe.join();
  return free;
}

// Waits, with a generous bound, until `done` holds.
template <typename Predicate>
bool WaitFor(Predicate done) {
  // A condition that never comes true ends in false after 20 s, so the caller's ASSERT_TRUE fails
  // instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The fixture's teardown calls EndUpdateTags until it fails, so an ASSERT that leaves a test in
// mid-batch does not pass a held lock on to the next test.
class BatchTest : public HostApiTest {};

TEST_F(BatchTest, StoresAtOnceAndListsEveryUpdate) {
  const DWORD a = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, FALSE);
  const DWORD b = CreateTagA(OLESTR("B"), Value::I4(0).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(StartUpdateTags());
  EXPECT_TRUE(UpdateTagToList(a, Value::I4(1).arg(), 0x00C0));
  EXPECT_TRUE(UpdateTagToList(b, Value::I4(2).arg(), 0x0040));
  EXPECT_TRUE(UpdateTagToList(a, Value::I4(3).arg(), 0x00C0));
  EXPECT_EQ(ReadI4(a), 3);  // the record holds the latest value during the batch
  {
    // This takes the lock a second time on the thread that already holds it for the batch. The
    // braces give that hold back before EndUpdateTags, which must leave nothing held.
    orv::LockGuard guard(orv::Library().lock);
    const auto& listed = orv::Library().batch.tags;
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].handle, a);
    EXPECT_EQ(listed[1].handle, b);
    EXPECT_EQ(listed[2].handle, a);  // a tag updated twice is listed twice
  }
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_EQ(ReadI4(a), 3);
  EXPECT_EQ(ReadI4(b), 2);
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_FALSE(orv::Library().batch.open);
  EXPECT_TRUE(orv::Library().batch.tags.empty());
}

TEST_F(BatchTest, AnEmptyBatchEnds) {
  ASSERT_TRUE(StartUpdateTags());
  EXPECT_TRUE(EndUpdateTags());
  EXPECT_TRUE(LockFreeForOthers());
}

TEST_F(BatchTest, CallsOutOfOrderFailAndChangeNothing) {
  const DWORD a = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, FALSE);
  EXPECT_FALSE(EndUpdateTags());
  EXPECT_FALSE(UpdateTagToList(a, Value::I4(9).arg(), 0x00C0));
  EXPECT_EQ(ReadI4(a), 0);
  // The refused calls must not have taken the lock and kept it.
  EXPECT_TRUE(LockFreeForOthers());

  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_FALSE(EndUpdateTags());  // TRUE once, then FALSE
  EXPECT_TRUE(LockFreeForOthers());
}

TEST_F(BatchTest, ASecondStartKeepsTheOpenBatchAndTheLockHeldOnce) {
  const DWORD a = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(a, Value::I4(1).arg(), 0x00C0));
  // A refused start must not add another hold on the recursive lock. One extra would survive the
  // single EndUpdateTags below, and the probe would then find the lock taken.
  EXPECT_FALSE(StartUpdateTags());
  {
    orv::LockGuard guard(orv::Library().lock);
    EXPECT_EQ(orv::Library().batch.tags.size(), 1u);  // the first update keeps its place
  }
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_TRUE(LockFreeForOthers());  // one EndUpdateTags released it completely
  EXPECT_FALSE(EndUpdateTags());
}

TEST_F(BatchTest, ATagRemovedInsideTheBatchIsSkipped) {
  const DWORD a = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, FALSE);
  const DWORD b = CreateTagA(OLESTR("B"), Value::I4(0).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(a, Value::I4(1).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagToList(b, Value::I4(2).arg(), 0x00C0));
  ASSERT_TRUE(RemoveTag(a));  // the lock is recursive: other calls work inside a batch
  EXPECT_FALSE(UpdateTagToList(a, Value::I4(3).arg(), 0x00C0));
  ASSERT_TRUE(EndUpdateTags());  // the removed tag is not reached (the address checker would see it)
  EXPECT_EQ(ReadI4(b), 2);
}

TEST_F(BatchTest, ExportedCallsWorkInsideABatch) {
  ASSERT_TRUE(StartUpdateTags());
  // Creating, updating directly and updating through the list all happen under the batch's lock.
  // The values 4 and 5 differ, so the read shows that the later store won.
  const DWORD a = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, FALSE);
  EXPECT_TRUE(UpdateTag(a, Value::I4(4).arg(), 0x00C0));
  EXPECT_TRUE(UpdateTagToList(a, Value::I4(5).arg(), 0x00C0));
  EXPECT_EQ(ReadI4(a), 5);
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_TRUE(LockFreeForOthers());
}

TEST_F(BatchTest, ListStorageIsReusedFromBatchToBatch) {
  const DWORD a = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(StartUpdateTags());
  // One tag is enough to grow the list, since a repeated update adds another entry: 250 calls make
  // 250 entries.
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(UpdateTagToList(a, Value::I4(i).arg(), 0x00C0));
  size_t capacity = 0;
  {
    orv::LockGuard guard(orv::Library().lock);
    // Taken while the batch is open, to compare with the next one. Clearing a vector keeps its
    // capacity, whereas replacing it would normally bring the figure back down.
    capacity = orv::Library().batch.tags.capacity();
    EXPECT_GE(capacity, 250u);
  }
  ASSERT_TRUE(EndUpdateTags());
  ASSERT_TRUE(StartUpdateTags());
  {
    orv::LockGuard guard(orv::Library().lock);
    EXPECT_TRUE(orv::Library().batch.tags.empty());
    EXPECT_EQ(orv::Library().batch.tags.capacity(), capacity);
  }
  ASSERT_TRUE(EndUpdateTags());
}

class BatchThreaded : public HostApiTest {};

TEST_F(BatchThreaded, AnotherThreadsCallWaitsForTheWholeBatch) {
  const DWORD tag = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(tag, Value::I4(1).arg(), 0x00C0));

  // `calling` is set just before UpdateTag and `done` just after it returns, so calling without
  // done means the thread is at or inside the call.
  std::atomic<bool> calling{false}, done{false};
  std::thread other([&] {
    calling = true;
    UpdateTag(tag, Value::I4(2).arg(), 0x00C0);
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return calling.load(); }));
  // Give the other thread every chance to slip in; it must not.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(LockFreeForOthers());
  ASSERT_TRUE(UpdateTagToList(tag, Value::I4(3).arg(), 0x00C0));
  EXPECT_EQ(ReadI4(tag), 3);  // nothing came in between the batch's updates
  ASSERT_TRUE(EndUpdateTags());

  // The wait is bounded, so a call that stays blocked is reported here rather than hanging in
  // join.
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  other.join();
  EXPECT_EQ(ReadI4(tag), 2);  // the other thread's update came after the batch
}

TEST_F(BatchThreaded, BatchCallsFromAnotherThreadWaitThenFindNoBatchOfTheirOwn) {
  const DWORD tag = CreateTagA(OLESTR("A"), Value::I4(0).arg(), 0x00C0, FALSE);
  ASSERT_TRUE(StartUpdateTags());
  // -1 is neither TRUE nor FALSE, so it marks a call that has not returned yet.
  std::atomic<int> endResult{-1}, listResult{-1};
  std::thread other([&] {
    endResult = EndUpdateTags();
    listResult = UpdateTagToList(tag, Value::I4(7).arg(), 0x00C0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(endResult.load(), -1);  // still waiting: it cannot end this thread's batch
  ASSERT_TRUE(UpdateTagToList(tag, Value::I4(1).arg(), 0x00C0));
  ASSERT_TRUE(EndUpdateTags());
  other.join();
  // Once the lock is free the other thread gets in, but the batch is closed by then. Both its
  // calls fail, and the tag keeps 1 instead of taking 7.
  EXPECT_EQ(endResult.load(), FALSE);
  EXPECT_EQ(listResult.load(), FALSE);
  EXPECT_EQ(ReadI4(tag), 1);
  EXPECT_TRUE(LockFreeForOthers());
}

TEST_F(BatchThreaded, BatchesOnSeveralThreadsTakeTurns) {
  constexpr int kThreads = 4;
  constexpr int kBatches = 200;
  DWORD tags[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    // Builds the names T0 to T3, one tag for each thread, so that no thread overwrites another's
    // value.
    const WCHAR name[] = {'T', static_cast<WCHAR>('0' + t), 0};
    tags[t] = CreateTagA(name, Value::I4(0).arg(), 0x00C0, FALSE);
  }
  // Threads count failures instead of asserting, so each one finishes its batches and the total is
  // checked once after the joins.
  std::atomic<int> failures{0};
  std::thread threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads already run.
    threads[t] = std::thread([&, t] {
      for (int b = 0; b < kBatches; ++b) {
        if (!StartUpdateTags()) ++failures;
        {
          // The batch's listed updates are this thread's own and no one else's.
          orv::LockGuard guard(orv::Library().lock);
          // Anything listed here would have been left by an earlier batch.
          if (!orv::Library().batch.tags.empty()) ++failures;
        }
        for (int u = 0; u < 3; ++u) {
          if (!UpdateTagToList(tags[t], Value::I4(b * 3 + u).arg(), 0x00C0)) ++failures;
        }
        {
          orv::LockGuard guard(orv::Library().lock);
          if (orv::Library().batch.tags.size() != 3u) ++failures;
        }
        if (!EndUpdateTags()) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The last value written is for b = 199 and u = 2: 199 * 3 + 2 = 599, which is 200 * 3 - 1.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ReadI4(tags[t]), kBatches * 3 - 1);
  EXPECT_TRUE(LockFreeForOthers());
}

}  // namespace
