/*
 * Checks the library's process-wide state, the memory helpers that go with it and the lock that
 * guards it. The memory cases swap the task allocator for a scope, to show what works without one
 * and what a client can free with COM's own function. The lock cases first show that it is
 * recursive, then let several threads create, update and remove tags at once and count what is
 * left. Since the state is shared by every test in the process, the last case resets it before use
 * and clears its tags afterwards.
 */
#include "core/library_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/task_memory.h"
#include "host/host_fixture.h"
#include "support/task_memory.h"

namespace {

// The state exists before anything is called, with its defaults. (Fields
// that the lifecycle functions change are checked by their own tests.)
TEST(LibraryStateTest, StartsWithTheDefaults) {
  // Two calls must give the same object. The alarm flag and the rate are atomics read without the
  // lock; the fields after them are read under the guard.
  orv::LibraryState& state = orv::Library();
  EXPECT_EQ(&state, &orv::Library());
  EXPECT_EQ(state.builtInAlarms.load(), 1);
  EXPECT_GE(state.serverRate.load(), 10u);
  orv::LockGuard guard(state.lock);
  EXPECT_EQ(state.addressSpace.qualifier(), '.');
  EXPECT_EQ(state.vendorInfo, std::basic_string<WCHAR>(OLESTR("Quenlark OPC Server")));
  EXPECT_TRUE(state.servers.empty());
  EXPECT_FALSE(state.batch.open);
  EXPECT_TRUE(state.addressSpace.root().name.empty());
  EXPECT_FALSE(state.addressSpace.root().isTag());
  EXPECT_EQ(state.addressSpace.tableSize(), 0u);
}

TEST(TaskMemory, WithoutAnAllocatorTaskMemoryIsNullButHeapCopiesWork) {
  orv::test::ScopedTaskAllocator none(nullptr);  // as before InitOrvane
  EXPECT_EQ(orv::AllocTaskMemory(1), nullptr);
  EXPECT_EQ(orv::AllocTaskMemory(4096), nullptr);
  // The flag chooses the memory: true asks for task memory and gives null here, while false takes
  // the heap, which needs no allocator. The same flag must go to FreeWideString so that the block
  // returns to where it came from.
  EXPECT_EQ(orv::DuplicateWideString(OLESTR("x"), true), nullptr);

  WCHAR* copy = orv::DuplicateWideString(OLESTR("Speed"), false);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::basic_string<WCHAR>(copy), std::basic_string<WCHAR>(OLESTR("Speed")));
  orv::FreeWideString(copy, false);
  // A null source gives an empty string rather than null, so null can only mean that the
  // allocation failed.
  WCHAR* empty = orv::DuplicateWideString(nullptr, false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  orv::FreeWideString(empty, false);
}

TEST(TaskMemory, WithAnAllocatorBlocksAreZeroFilledTaskMemory) {
  IMalloc* allocator = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoGetMalloc(1, &allocator)));
  orv::test::ScopedTaskAllocator scoped(allocator);
  auto* block = static_cast<unsigned char*>(orv::AllocTaskMemory(256));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[i], 0) << i;
  CoTaskMemFree(block);  // the client frees it with the task allocator
  WCHAR* copy = orv::DuplicateWideString(OLESTR("Area1.Pump3"), true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::basic_string<WCHAR>(copy), std::basic_string<WCHAR>(OLESTR("Area1.Pump3")));
  CoTaskMemFree(copy);
  allocator->Release();  // the task allocator is process-wide; this reference only
}

// The attempt needs another thread, because a recursive lock would let its present owner in again.
// A lock gained here is released at once, and the join makes the result safe to read.
bool TakenByAnotherThread(orv::RecursiveLock& lock) ORV_NO_THREAD_SAFETY_ANALYSIS {
  bool got = false;
  std::thread other([&]() ORV_NO_THREAD_SAFETY_ANALYSIS {
    got = lock.try_lock();
    if (got) lock.unlock();
  });
  other.join();
  return got;
}

// Takes the lock twice on purpose, which the analysis does not model.
void RecursionCase() ORV_NO_THREAD_SAFETY_ANALYSIS {
  orv::RecursiveLock& lock = orv::Library().lock;
  lock.lock();
  lock.lock();
  EXPECT_FALSE(TakenByAnotherThread(lock));
  lock.unlock();
  // One release of two leaves the lock held, so the other thread is still refused.
  EXPECT_FALSE(TakenByAnotherThread(lock));
  lock.unlock();
  EXPECT_TRUE(TakenByAnotherThread(lock));
}

TEST(LibraryLockThreaded, ATwiceTakenLockMustBeReleasedTwice) {
  RecursionCase();
}

TEST(LibraryLockThreaded, HostCallsFromManyThreadsAreSerialised) {
  orv::test::ResetLibraryState();
  SetHashing(1009);
  constexpr int kThreads = 4;
  constexpr int kTags = 200;
  std::thread threads[kThreads];
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads[t] = std::thread([t, &failures] {
      for (int i = 0; i < kTags; ++i) {
        std::basic_string<WCHAR> name = OLESTR("Area");
        // Each thread has its own area, such as Area0.Tag0 and Area1.Tag0, so no create can fail
        // as a duplicate and any failure counted points to the locking.
        name.push_back(static_cast<WCHAR>('0' + t));
        name += OLESTR(".Tag");
        for (char c : std::to_string(i)) name.push_back(static_cast<WCHAR>(c));
        const DWORD handle = CreateTagA(name.c_str(), orv::test::Value::I4(i).arg(), 0x00C0, FALSE);
        if (handle == ORVANE_INVALID_HANDLE) ++failures;
        if (!UpdateTag(handle, orv::test::Value::I4(-i).arg(), 0x00C0)) ++failures;
        if (!UpdateTagByNameA(name.c_str(), orv::test::Value::I4(i).arg(), 0x00C0)) ++failures;
        // Even-numbered tags are removed again, 100 of each thread's 200, so four threads leave
        // 400 of the 800 tags.
        if (i % 2 == 0 && !RemoveTag(handle)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_EQ(orv::Library().addressSpace.tagCount(), static_cast<size_t>(kThreads * kTags / 2));
  orv::Library().addressSpace.clear();
}

}  // namespace
