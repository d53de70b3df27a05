#include "tagdb/tag_handles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using orv::CProcessTag;
using orv::TagHandleTable;

TEST(TagHandleTest, IssuesDistinctHandlesThatResolve) {
  TagHandleTable table;
  CProcessTag tags[50];
  std::set<DWORD> seen;
  for (CProcessTag& tag : tags) {
    const DWORD handle = table.issue(&tag);
    EXPECT_NE(handle, 0u);
    EXPECT_NE(handle, 0xFFFFFFFFu);
    EXPECT_TRUE(seen.insert(handle).second);
    EXPECT_EQ(table.resolve(handle), &tag);
  }
  EXPECT_EQ(table.liveCount(), 50u);
}

TEST(TagHandleTest, RejectsValuesItNeverIssued) {
  TagHandleTable table;
  CProcessTag tag;
  const DWORD handle = table.issue(&tag);
  const DWORD never[] = {0u,          0xFFFFFFFFu, handle + 1, handle ^ 0x01000000u,
                         0x00FFFFFFu, 0x12345678u, 0xFF000001u};
  for (DWORD value : never) EXPECT_EQ(table.resolve(value), nullptr) << std::hex << value;
}

TEST(TagHandleTest, ARemovedHandleNeverResolvesAgainEvenWhenItsSlotIsReused) {
  TagHandleTable table;
  CProcessTag first, second;
  const DWORD old = table.issue(&first);
  table.release(old);
  EXPECT_EQ(table.resolve(old), nullptr);
  const DWORD fresh = table.issue(&second);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(table.resolve(old), nullptr);
  EXPECT_EQ(table.resolve(fresh), &second);
  table.release(old);  // a stale release changes nothing
  EXPECT_EQ(table.resolve(fresh), &second);
}

TEST(TagHandleTest, NoHandleValueIsIssuedTwice) {
  // One slot reused over and over: after its 256 generations it is retired
  // and a new slot is used instead of wrapping around.
  TagHandleTable table;
  CProcessTag tag;
  std::set<DWORD> seen;
  for (int i = 0; i < 1000; ++i) {
    const DWORD handle = table.issue(&tag);
    ASSERT_TRUE(seen.insert(handle).second) << "handle reissued after " << i << " removals";
    table.release(handle);
  }
  for (DWORD handle : seen) EXPECT_EQ(table.resolve(handle), nullptr);
}

TEST(TagHandleTest, ReleaseAllKeepsOldHandlesRejected) {
  TagHandleTable table;
  CProcessTag a, b;
  const DWORD ha = table.issue(&a);
  const DWORD hb = table.issue(&b);
  table.releaseAll();
  EXPECT_EQ(table.liveCount(), 0u);
  EXPECT_EQ(table.resolve(ha), nullptr);
  EXPECT_EQ(table.resolve(hb), nullptr);
  CProcessTag c;
  const DWORD hc = table.issue(&c);
  EXPECT_NE(hc, ha);
  EXPECT_NE(hc, hb);
}

}  // namespace
