#include "tagdb/tag_handles.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using orv::CProcessTag;
using orv::NodePtr;
using orv::TagHandleTable;

TEST(TagHandleTest, IssuesDistinctHandlesThatResolveToTheirRecords) {
  TagHandleTable table;
  std::vector<NodePtr> records;
  std::set<DWORD> seen;
  for (int i = 0; i < 50; ++i) {
    records.push_back(table.create());
    const DWORD handle = records.back()->handle;
    EXPECT_NE(handle, 0u);
    EXPECT_NE(handle, 0xFFFFFFFFu);
    EXPECT_TRUE(seen.insert(handle).second);
    EXPECT_EQ(table.resolve(handle), records.back().get());
  }
  EXPECT_EQ(table.liveCount(), 50u);
  EXPECT_TRUE(records.front()->isTag());
  EXPECT_EQ(records.front()->quality, orv::kQualityUncertain) << "a record starts with the initial values";
}

TEST(TagHandleTest, RejectsValuesItNeverIssued) {
  TagHandleTable table;
  NodePtr tag = table.create();
  const DWORD handle = tag->handle;
  const DWORD never[] = {0u,          0xFFFFFFFFu, handle + 1, handle ^ 0x01000000u,
                         0x00FFFFFFu, 0x12345678u, 0xFF000001u};
  for (DWORD value : never) EXPECT_EQ(table.resolve(value), nullptr) << std::hex << value;
}

TEST(TagHandleTest, ARemovedHandleNeverResolvesAgainEvenWhenItsSlotIsReused) {
  TagHandleTable table;
  NodePtr first = table.create();
  const DWORD old = first->handle;
  table.release(old);
  EXPECT_EQ(table.resolve(old), nullptr);
  first.reset();  // the slot is free only now
  NodePtr second = table.create();
  const DWORD fresh = second->handle;
  EXPECT_NE(fresh, old);
  EXPECT_EQ(table.resolve(old), nullptr);
  EXPECT_EQ(table.resolve(fresh), second.get());
  table.release(old);  // a stale release changes nothing
  EXPECT_EQ(table.resolve(fresh), second.get());
}

// A removed tag's record is destroyed after the global lock is released,
// and tags may be created in between: the slot must not be handed out while
// the old record still lives in it.
TEST(TagHandleTest, AReleasedRecordKeepsItsSlotUntilItIsDestroyed) {
  TagHandleTable table;
  NodePtr removed = table.create();
  removed->name = OLESTR("Area1.Pump3.Speed");
  table.release(removed->handle);
  NodePtr created = table.create();
  EXPECT_NE(created.get(), removed.get());
  created->name = OLESTR("Area2.Valve");
  EXPECT_EQ(removed->itemId(), orv::WString(OLESTR("Area1.Pump3.Speed")));
  EXPECT_EQ(table.liveCount(), 1u);
}

TEST(TagHandleTest, DestroyingARecordThatStillResolvesWithdrawsItsHandle) {
  TagHandleTable table;
  NodePtr tag = table.create();
  const DWORD handle = tag->handle;
  tag.reset();
  EXPECT_EQ(table.resolve(handle), nullptr);
  EXPECT_EQ(table.liveCount(), 0u);
}

TEST(TagHandleTest, NoHandleValueIsIssuedTwice) {
  // One slot reused over and over: after its 256 generations it is retired
  // and a new slot is used instead of wrapping around.
  TagHandleTable table;
  std::set<DWORD> seen;
  for (int i = 0; i < 1000; ++i) {
    NodePtr tag = table.create();
    const DWORD handle = tag->handle;
    ASSERT_TRUE(seen.insert(handle).second) << "handle reissued after " << i << " removals";
    table.release(handle);
  }
  for (DWORD handle : seen) EXPECT_EQ(table.resolve(handle), nullptr);
}

TEST(TagHandleTest, ReleaseAllKeepsOldHandlesRejected) {
  TagHandleTable table;
  NodePtr a = table.create(), b = table.create();
  const DWORD ha = a->handle, hb = b->handle;
  table.releaseAll();
  EXPECT_EQ(table.liveCount(), 0u);
  EXPECT_EQ(table.resolve(ha), nullptr);
  EXPECT_EQ(table.resolve(hb), nullptr);
  a.reset();
  b.reset();
  NodePtr c = table.create();
  EXPECT_NE(c->handle, ha);
  EXPECT_NE(c->handle, hb);
}

// Records removed under the lock are destroyed on other threads while the
// lock's holder creates tags: the free slots must stay consistent.
TEST(TagHandleTest, RecordsDestroyedOnOtherThreadsFreeTheirSlotsSafely) {
  TagHandleTable table;
  constexpr int kRounds = 200, kPerRound = 16;
  std::vector<std::thread> destroyers;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<NodePtr> batch;
    for (int i = 0; i < kPerRound; ++i) {
      batch.push_back(table.create());
      ASSERT_EQ(table.resolve(batch.back()->handle), batch.back().get());
    }
    for (NodePtr& record : batch) table.release(record->handle);
    destroyers.emplace_back([records = std::move(batch)]() mutable { records.clear(); });
    if (destroyers.size() == 4) {
      for (std::thread& t : destroyers) t.join();
      destroyers.clear();
    }
  }
  for (std::thread& t : destroyers) t.join();
  EXPECT_EQ(table.liveCount(), 0u);
}

}  // namespace
