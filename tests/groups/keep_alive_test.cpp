// The keep-alive in the group scan: an OnDataChange of no item once the
// keep-alive time went by without one, counted in server periods whatever
// the group's update rate; every OnDataChange starts the time again. And an
// item's own deadband in its change test, in place of the group's.
#include <gtest/gtest.h>

#include <vector>

#include "groups/group_fixture.h"
#include "groups/group_scan.h"
#include "groups/update_rate.h"
#include "support/data_callback_sink.h"
#include "support/task_memory.h"

namespace orv::test {
namespace {

constexpr DWORD kServerRate = 100;

TEST(KeepAliveRevisionTest, ATimeBecomesAWholeNumberOfServerPeriods) {
  struct Case {
    DWORD requested;
    DWORD revised;
    bool unsupported;
  };
  const Case cases[] = {
      {0, 0, false},  // no keep-alive
      {1, 100, true},
      {100, 100, false},
      {101, 200, true},
      {1000, 1000, false},
      {0xFFFFFF9Cu, 0xFFFFFFA0u, true},  // up to the next multiple
      {0xFFFFFFFFu, 0xFFFFFFA0u, true},  // the largest multiple that fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "requested " << c.requested);
    const RevisedRate revised = ReviseKeepAlive(c.requested, kServerRate);
    EXPECT_EQ(revised.rate, c.revised);
    EXPECT_EQ(revised.unsupported, c.unsupported);
  }
}

class KeepAliveTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoGetMalloc(1, &allocator_)));
  }
  void TearDown() override {
    GroupTest::TearDown();
    if (allocator_ != nullptr) allocator_->Release();
  }

  COPCGroup* MakeKeptAlive(DWORD updateRate, DWORD keepAlive, bool active = true) {
    COPCGroup* group = MakeGroup(OLESTR("g"), updateRate, active);
    LockGuard guard(Library().lock);
    group->state().keepAliveTime = keepAlive;
    group->state().clientHandle = 77;
    return group;
  }

  IConnectionPoint* Point(COPCGroup* group) {
    IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(group->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
              S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IOPCDataCallback, &point), S_OK);
    container->Release();
    point->Release();  // the group's own object, alive as long as the group
    return point;
  }
  void Advise(COPCGroup* group) {
    DWORD cookie = 0;
    ASSERT_EQ(Point(group)->Advise(&sink, &cookie), S_OK);
  }

  // Runs `passes` server periods; the passes (1-based from `first`) at which
  // an OnDataChange of no item went out. `onPass` runs before each.
  template <typename OnPass>
  std::vector<int> KeepAlivePasses(COPCGroup* group, int passes, OnPass onPass, int first = 1) {
    ScopedTaskAllocator taskMemory(allocator_);
    std::vector<int> sent;
    for (int pass = first; pass < first + passes; ++pass) {
      onPass(pass);
      const size_t before = sink.count();
      ScanGroup(*group, false, kServerRate);
      for (size_t i = before; i < sink.count(); ++i) {
        const CallbackRecord& record = sink.at(i);
        if (record.kind != CallbackKind::kDataChange || !record.items.empty()) continue;
        EXPECT_EQ(record.transactionId, 0u);
        EXPECT_EQ(record.group, 77u);
        EXPECT_EQ(record.masterQuality, S_OK);
        EXPECT_EQ(record.masterError, S_OK);
        sent.push_back(pass);
      }
    }
    return sent;
  }
  std::vector<int> KeepAlivePasses(COPCGroup* group, int passes) {
    return KeepAlivePasses(group, passes, [](int) {});
  }

  DataCallbackSink sink;  // outlives the groups that hold it

 private:
  IMalloc* allocator_ = nullptr;
};

TEST_F(KeepAliveTest, AQuietGroupSendsAKeepAliveEveryKeepAliveTime) {
  COPCGroup* group = MakeKeptAlive(1000, 300);
  Advise(group);
  EXPECT_EQ(KeepAlivePasses(group, 10), (std::vector<int>{3, 6, 9}));
}

TEST_F(KeepAliveTest, EveryDataChangeStartsTheTimeAgain) {
  const DWORD tag = MakeTag(OLESTR("T"), Value::R4(1));
  COPCGroup* group = MakeKeptAlive(kServerRate, 500);
  AddItem(group, OLESTR("T"), 1);
  Advise(group);
  // Pass 1 sends the new item; pass 4 sends an update: the keep-alive comes
  // 500 ms after each.
  const std::vector<int> sent = KeepAlivePasses(group, 12, [&](int pass) {
    if (pass == 4) UpdateTag(tag, Value::R4(2).arg(), kQualityGood);
  });
  EXPECT_EQ(sent, (std::vector<int>{9}));
  EXPECT_EQ(sink.count(), 3u);
}

TEST_F(KeepAliveTest, NoKeepAliveWithoutATimeWhileInactiveOrWhileDisabled) {
  COPCGroup* off = MakeKeptAlive(kServerRate, 0);
  Advise(off);
  EXPECT_EQ(KeepAlivePasses(off, 20), std::vector<int>{});
  owner_.DestroyGroups();

  COPCGroup* inactive = MakeKeptAlive(kServerRate, 200, false);
  Advise(inactive);
  EXPECT_EQ(KeepAlivePasses(inactive, 10), std::vector<int>{});
  owner_.DestroyGroups();

  COPCGroup* disabled = MakeKeptAlive(kServerRate, 200);
  Advise(disabled);
  disabled->dataCallbackPoint()->setEnabled(FALSE);
  EXPECT_EQ(KeepAlivePasses(disabled, 5), std::vector<int>{});
  disabled->dataCallbackPoint()->setEnabled(TRUE);
  EXPECT_EQ(KeepAlivePasses(
                disabled, 1, [](int) {}, 6),
            (std::vector<int>{6}))
      << "an overdue keep-alive goes at the first enabled pass";
}

class ItemDeadbandTest : public GroupTest {};

TEST_F(ItemDeadbandTest, AnItemsOwnDeadbandReplacesTheGroupsUntilCleared) {
  const DWORD tag = MakeTag(OLESTR("T"), Value::R4(100));
  COPCGroup* group = MakeGroup(OLESTR("g"), 100, true, 50.0f);
  const DWORD handle = AddItem(group, OLESTR("T"), 3);
  ClearMarks(group);
  auto marksAfter = [&](float value) {
    UpdateTag(tag, Value::R4(value).arg(), kQualityGood);
    const bool marked = !MarkedClientHandles(group).empty();
    ClearMarks(group);
    return marked;
  };
  EXPECT_TRUE(marksAfter(100)) << "the item's first reference";
  EXPECT_FALSE(marksAfter(110)) << "the group's 50 percent";
  {
    LockGuard guard(Library().lock);
    group->items().find(handle)->setOwnDeadband(10.0f);
  }
  EXPECT_FALSE(marksAfter(105));  // 5 percent of the reference, 100
  EXPECT_TRUE(marksAfter(111));   // 11 percent: the reference is now 111
  {
    LockGuard guard(Library().lock);
    group->items().find(handle)->setOwnDeadband(0.0f);
  }
  EXPECT_TRUE(marksAfter(111)) << "an own deadband of 0 makes every update a change";
  {
    LockGuard guard(Library().lock);
    group->items().find(handle)->clearOwnDeadband();
  }
  EXPECT_FALSE(marksAfter(150)) << "back to the group's 50 percent";
}

}  // namespace
}  // namespace orv::test
