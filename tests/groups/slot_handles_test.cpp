// Slot handles: unique while live, never issued twice, and a handle that was
// never issued or whose slot was freed names nothing.
#include "groups/slot_handles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SlotHandles, LiveHandlesAreDistinctAndNeverTheReservedValues) {
  orv::SlotHandles table;
  std::set<DWORD> seen;
  for (int i = 0; i < 1000; ++i) {
    uint32_t slot = 0;
    ASSERT_TRUE(table.acquire(&slot));
    const DWORD handle = table.handleOf(slot);
    EXPECT_NE(handle, 0u);
    EXPECT_NE(handle, 0xFFFFFFFFu);
    EXPECT_TRUE(seen.insert(handle).second);
    uint32_t found = 0;
    ASSERT_TRUE(table.find(handle, &found));
    EXPECT_EQ(found, slot);
  }
  uint32_t found = 0;
  EXPECT_FALSE(table.find(0, &found));
  EXPECT_FALSE(table.find(0xFFFFFFFF, &found));
  EXPECT_FALSE(table.find(1001, &found));        // beyond the slots
  EXPECT_FALSE(table.find(0x05000001, &found));  // a generation slot 0 never had
}

// A slot is reused with a new generation; once all 256 have been used it is
// retired, so no value ever names two different lives of a slot.
TEST(SlotHandles, AStaleHandleNeverNamesTheSlotAgain) {
  orv::SlotHandles table;
  std::set<DWORD> issued;
  uint32_t slot = 0;
  ASSERT_TRUE(table.acquire(&slot));
  DWORD first = table.handleOf(slot);
  issued.insert(first);
  for (int life = 1; life < 300; ++life) {
    const DWORD previous = table.handleOf(slot);
    table.release(slot);
    uint32_t found = 0;
    EXPECT_FALSE(table.find(previous, &found)) << "life " << life;
    ASSERT_TRUE(table.acquire(&slot));
    EXPECT_TRUE(issued.insert(table.handleOf(slot)).second) << "life " << life;
    EXPECT_FALSE(table.find(first, &found));
  }
  EXPECT_EQ(table.liveCount(), 1u);
  EXPECT_EQ(table.slotCount(), 2u);  // the first slot was retired after 256 lives
}

}  // namespace
