// Global and local memory: the blocks the 1.0 data streams travel in.
#include <gtest/gtest.h>

#include <cstring>

#include "orvane/platform.h"
#include "platform/under_wine.h"

namespace {

TEST(GlobalMemory, FixedBlockIsItsOwnPointer) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalSize(block), 64u);
  std::memset(block, 0x5A, 64);  // writable at once, without a lock
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr) << "null means freed";
}

TEST(GlobalMemory, ZeroInitialisedBlocksAreZero) {
  const UINT flagSets[] = {GPTR, GMEM_FIXED | GMEM_ZEROINIT, GHND};
  for (UINT flags : flagSets) {
    SCOPED_TRACE(flags);
    HGLOBAL handle = GlobalAlloc(flags, 4096);
    ASSERT_NE(handle, nullptr);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(handle));
    ASSERT_NE(bytes, nullptr);
    bool allZero = true;
    for (int i = 0; i < 4096; ++i) allZero = allZero && bytes[i] == 0;
    EXPECT_TRUE(allZero);
    EXPECT_EQ(GlobalSize(handle), 4096u);
    GlobalUnlock(handle);
    EXPECT_EQ(GlobalFree(handle), nullptr);
  }
}

// Code that locks before use works whatever kind of handle it gets.
TEST(GlobalMemory, MoveableBlockIsReachedThroughItsLock) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 10);
  ASSERT_NE(handle, nullptr);
  auto* bytes = static_cast<char*>(GlobalLock(handle));
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, "orvane", 7);
  GlobalUnlock(handle);
  bytes = static_cast<char*>(GlobalLock(handle));
  EXPECT_STREQ(bytes, "orvane");
  GlobalUnlock(handle);
  EXPECT_EQ(GlobalSize(handle), 10u);
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST(GlobalMemory, UnlockingAFixedBlockSucceeds) {
  HGLOBAL block = GlobalAlloc(GPTR, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(GlobalUnlock(block), FALSE);
  GlobalFree(block);
}

TEST(GlobalMemory, NullHandleIsHarmless) {
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(GlobalMemory, ImpossibleSizeFailsWithNull) {
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(-1) / 2), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
}

TEST(GlobalMemory, LocalBlocksComeFromTheSameHeap) {
  HLOCAL block = LocalAlloc(LPTR, 32);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[31], 0);
  EXPECT_EQ(GlobalSize(block), 32u);
  EXPECT_EQ(LocalFree(block), nullptr);
}

#ifndef _WIN32
// Windows' handle checks answer these too, but what they answer for a
// pointer that was never a block varies (and under a debugger it breaks in);
// Orvane refuses every handle that is not a live block the same way.
TEST(GlobalMemory, HandleThatIsNotALiveBlockIsRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(GlobalFree(block), nullptr);

  int onStack = 0;
  const HGLOBAL notBlocks[] = {block, &onStack};  // freed already; never allocated
  for (HGLOBAL handle : notBlocks) {
    SetLastError(0);
    EXPECT_EQ(GlobalFree(handle), handle);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalUnlock(handle), FALSE);
  }
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GlobalSize(nullptr), 0u);
}
#endif

}  // namespace
