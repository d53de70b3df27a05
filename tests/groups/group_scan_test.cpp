// The server's timed scan, run pass by pass: a group is due at its revised
// rate counted in server periods, a forced scan sends at once and restarts
// the period, an inactive group does not count, and a due group's marked
// items are sent in list order with their marks cleared.
#include "groups/group_scan.h"

#include <gtest/gtest.h>

#include "groups/group_fixture.h"
#include "groups/scan_probe.h"

namespace {

using orv::test::GroupTest;
using orv::test::Value;

constexpr DWORD kServerRate = 100;

class GroupScanTest : public GroupTest {
 protected:
  // The scan with a sink advised; nullopt when the group was not due.
  std::optional<orv::test::SentChange> Scan(COPCGroup* group, bool force, DWORD serverRate) {
    return probe_.Scan(*group, force, serverRate);
  }

  // Runs `passes` scans and returns the (1-based) passes at which the group was due.
  std::vector<int> DuePasses(COPCGroup* group, int passes, int firstPass = 1) {
    std::vector<int> due;
    for (int pass = firstPass; pass < firstPass + passes; ++pass) {
      if (Scan(group, false, kServerRate)) due.push_back(pass);
    }
    return due;
  }

  orv::test::ScanProbe probe_;  // outlives the groups: destroyed after TearDown
};

TEST_F(GroupScanTest, AGroupIsDueEveryUpdateRateInServerPeriods) {
  COPCGroup* slow = MakeGroup(OLESTR("slow"), 1000);
  COPCGroup* fast = MakeGroup(OLESTR("fast"), kServerRate);
  EXPECT_EQ(DuePasses(slow, 30), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(DuePasses(fast, 3), (std::vector<int>{1, 2, 3}));
}

TEST_F(GroupScanTest, AForcedScanSendsAtOnceAndRestartsThePeriod) {
  COPCGroup* group = MakeGroup(OLESTR("g"), 1000);
  EXPECT_EQ(DuePasses(group, 14), (std::vector<int>{10}));
  EXPECT_TRUE(Scan(group, true, kServerRate));  // between passes 14 and 15
  EXPECT_EQ(DuePasses(group, 16, 15), (std::vector<int>{24}));
}

TEST_F(GroupScanTest, AnInactiveGroupKeepsItsCountAndItsMarks) {
  const DWORD tag = MakeTag(OLESTR("T"));
  COPCGroup* group = MakeGroup(OLESTR("g"), 500);
  AddItem(group, OLESTR("T"), 7);
  EXPECT_EQ(DuePasses(group, 3), std::vector<int>{});  // 300 ms counted
  {
    orv::LockGuard guard(orv::Library().lock);
    group->state().active = FALSE;
  }
  EXPECT_EQ(DuePasses(group, 10), std::vector<int>{});
  EXPECT_FALSE(Scan(group, true, kServerRate));  // not even forced
  ASSERT_TRUE(UpdateTag(tag, Value::R4(3).arg(), 0x00C0));
  {
    orv::LockGuard guard(orv::Library().lock);
    group->state().active = TRUE;
  }
  EXPECT_FALSE(Scan(group, false, kServerRate));                                  // 400
  std::optional<orv::test::SentChange> change = Scan(group, false, kServerRate);  // 500
  ASSERT_TRUE(change);
  ASSERT_EQ(change->items.size(), 1u);
  EXPECT_EQ(change->items[0].clientHandle, 7u);
  EXPECT_EQ(change->items[0].value.fltVal, 3.0f);
}

TEST_F(GroupScanTest, CollectsTheMarkedItemsInListOrderAndClearsTheirMarks) {
  const DWORD a = MakeTag(OLESTR("A"));
  const DWORD b = MakeTag(OLESTR("B"));
  const DWORD c = MakeTag(OLESTR("C"));
  COPCGroup* group = MakeGroup(OLESTR("g"), kServerRate);
  AddItem(group, OLESTR("A"), 1);
  AddItem(group, OLESTR("B"), 2);
  AddItem(group, OLESTR("C"), 3);
  std::optional<orv::test::SentChange> change = Scan(group, false, kServerRate);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->items.size(), 3u);  // every new item starts marked

  // Marked in the order C, A, B; the listed items keep the group's order.
  ASSERT_TRUE(UpdateTag(c, Value::R4(30).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTag(a, Value::R4(10).arg(), 0x0040));
  change = Scan(group, false, kServerRate);
  ASSERT_TRUE(change);
  ASSERT_EQ(change->items.size(), 2u);
  EXPECT_EQ(change->items[0].clientHandle, 1u);
  EXPECT_EQ(change->items[0].value.fltVal, 10.0f);
  EXPECT_EQ(change->items[0].quality, 0x0040);
  EXPECT_EQ(change->items[1].clientHandle, 3u);
  EXPECT_EQ(change->items[1].value.fltVal, 30.0f);

  change = Scan(group, false, kServerRate);  // due, nothing left marked
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->items.empty());
  ASSERT_TRUE(UpdateTag(b, Value::R4(20).arg(), 0x00C0));
  change = Scan(group, false, kServerRate);
  ASSERT_EQ(change->items.size(), 1u);
  EXPECT_EQ(change->items[0].clientHandle, 2u);
}

// An item removed while marked is not sent; a new item that takes its slot
// is listed once.
TEST_F(GroupScanTest, ARemovedMarkedItemIsNotCollected) {
  MakeTag(OLESTR("A"));
  MakeTag(OLESTR("B"));
  COPCGroup* group = MakeGroup(OLESTR("g"), kServerRate);
  const DWORD gone = AddItem(group, OLESTR("A"), 1);
  {
    orv::LockGuard guard(orv::Library().lock);
    std::unique_ptr<COPCItem> item = group->items().remove(gone);
    item->tag()->observers.detach(*item);
  }
  const DWORD next = AddItem(group, OLESTR("B"), 2);
  EXPECT_NE(next, gone);
  EXPECT_EQ(Item(group, gone), nullptr);
  std::optional<orv::test::SentChange> change = Scan(group, false, kServerRate);
  ASSERT_TRUE(change);
  ASSERT_EQ(change->items.size(), 1u);
  EXPECT_EQ(change->items[0].clientHandle, 2u);
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_EQ(group->items().markedListSize(), 0u);
}

TEST_F(GroupScanTest, SamplesAreConvertedToTheRequestedType) {
  MakeTag(OLESTR("A"), Value::R4(2.5f));
  COPCGroup* group = MakeGroup(OLESTR("g"), kServerRate);
  const DWORD asText = AddItem(group, OLESTR("A"), 1);
  const DWORD unconvertible = AddItem(group, OLESTR("A"), 2);
  {
    orv::LockGuard guard(orv::Library().lock);
    group->items().find(asText)->setRequestedType(VT_BSTR);
    group->items().find(unconvertible)->setRequestedType(VT_DISPATCH);
  }
  std::optional<orv::test::SentChange> change = Scan(group, false, kServerRate);
  ASSERT_TRUE(change);
  ASSERT_EQ(change->items.size(), 2u);
  EXPECT_EQ(orv::test::BstrText(change->items[0].value), orv::WString(OLESTR("2.5")));
  EXPECT_EQ(change->items[0].quality, orv::kQualityGood);
  EXPECT_EQ(change->items[1].value.vt, VT_R4);  // the cached type
  EXPECT_EQ(change->items[1].quality, orv::kQualityBad);
}

// A group whose rate is near 0xFFFFFFFF becomes due; the count does not wrap.
TEST_F(GroupScanTest, TheCountStopsAtTheLargestRateInsteadOfWrapping) {
  COPCGroup* group = MakeGroup(OLESTR("g"), 0xFFFFFFFF);
  {
    orv::LockGuard guard(orv::Library().lock);
    group->setElapsed(0xFFFFFF00);
  }
  EXPECT_TRUE(Scan(group, false, 1000));
}

TEST_F(GroupScanTest, ARemovedGroupIsNotScanned) {
  COPCGroup* kept = MakeGroup(OLESTR("kept"), kServerRate);
  COPCGroup* retired = MakeGroup(OLESTR("retired"), kServerRate);
  probe_.Advise(*retired);     // a retired group takes no advice
  owner_.Remove(kept, false);  // still referenced: it works, but is not scanned
  owner_.Remove(retired, true);
  EXPECT_FALSE(Scan(kept, true, kServerRate));
  EXPECT_FALSE(Scan(retired, true, kServerRate));
}

}  // namespace
