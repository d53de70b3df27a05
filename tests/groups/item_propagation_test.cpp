// Host updates reach client items by the tag they follow: single updates,
// updates by name and batches reach exactly the items of the updated tag, an
// item added in other letter case included, and nothing after RemoveTag, not
// even when the name is created again. The change test decides the marks.
#include <gtest/gtest.h>

#include "groups/group_fixture.h"

namespace {

using orv::test::GroupTest;
using orv::test::Value;

class ItemPropagationTest : public GroupTest {
 protected:
  // Two tags and three items of A (two in one group, one in another) and one of B.
  void SetUp() override {
    GroupTest::SetUp();
    tagA = MakeTag(OLESTR("Plant.Area1.Flow"), Value::R4(1));
    tagB = MakeTag(OLESTR("Plant.Area1.Level"), Value::R4(2));
    first = MakeGroup(OLESTR("first"));
    second = MakeGroup(OLESTR("second"));
    a1 = AddItem(first, OLESTR("Plant.Area1.Flow"), 11);
    b1 = AddItem(first, OLESTR("Plant.Area1.Level"), 12);
    a2 = AddItem(first, OLESTR("plant.AREA1.flow"), 13);  // the same tag, in other letter case
    a3 = AddItem(second, OLESTR("Plant.Area1.Flow"), 21);
    ClearMarks(first);
    ClearMarks(second);
  }

  float Cached(COPCGroup* group, DWORD item) { return Item(group, item)->value().fltVal; }

  void ExpectOnlyTheItemsOfAMarked() {
    EXPECT_EQ(MarkedClientHandles(first), (std::vector<DWORD>{11, 13}));
    EXPECT_EQ(MarkedClientHandles(second), (std::vector<DWORD>{21}));
    EXPECT_EQ(Cached(first, a1), 5.0f);
    EXPECT_EQ(Cached(first, a2), 5.0f);
    EXPECT_EQ(Cached(second, a3), 5.0f);
    EXPECT_EQ(Cached(first, b1), 2.0f);
  }

  DWORD tagA = 0, tagB = 0;
  COPCGroup* first = nullptr;
  COPCGroup* second = nullptr;
  DWORD a1 = 0, b1 = 0, a2 = 0, a3 = 0;
};

TEST_F(ItemPropagationTest, AnItemIsAddedWithTheTagsStateAndCountsOnIt) {
  COPCItem* item = Item(first, a2);
  EXPECT_EQ(item->tagName(), orv::WStringView(OLESTR("Plant.Area1.Flow")));
  EXPECT_EQ(item->value().vt, VT_R4);
  EXPECT_EQ(item->canonicalType(), VT_R4);
  EXPECT_EQ(item->quality(), orv::kQualityGood);
  EXPECT_EQ(item->accessRights(), 3u);
  EXPECT_EQ(RefCountOfTag(tagA), 3);
  EXPECT_EQ(RefCountOfTag(tagB), 1);
}

TEST_F(ItemPropagationTest, SingleUpdateReachesExactlyTheItemsOfTheTag) {
  ASSERT_TRUE(UpdateTag(tagA, Value::R4(5).arg(), 0x00C0));
  ExpectOnlyTheItemsOfAMarked();
  FILETIME stamp{1234, 5};
  ASSERT_TRUE(UpdateTagWithTimeStamp(tagA, Value::R4(5).arg(), 0x00C0, stamp));
  EXPECT_EQ(Item(second, a3)->timestamp().dwLowDateTime, 1234u);
}

TEST_F(ItemPropagationTest, UpdateByNameReachesExactlyTheItemsOfTheTag) {
  ASSERT_TRUE(UpdateTagByNameA(OLESTR("PLANT.area1.Flow"), Value::R4(5).arg(), 0x00C0));
  ExpectOnlyTheItemsOfAMarked();
}

TEST_F(ItemPropagationTest, BatchReachesExactlyTheItemsOfEachTagWithItsFinalState) {
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(tagA, Value::R4(4).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagToList(tagA, Value::R4(5).arg(), 0x00C0));
  EXPECT_TRUE(MarkedClientHandles(first).empty());  // items are not touched until the batch ends
  ASSERT_TRUE(EndUpdateTags());
  ExpectOnlyTheItemsOfAMarked();
}

TEST_F(ItemPropagationTest, AfterRemoveTagItemsKeepTheirCacheAndAreNotUpdated) {
  ASSERT_TRUE(UpdateTag(tagA, Value::R4(5).arg(), 0x0040));
  ClearMarks(first);
  ClearMarks(second);
  ASSERT_TRUE(RemoveTag(tagA));
  COPCItem* item = Item(first, a2);
  EXPECT_EQ(item->tag(), nullptr);
  EXPECT_EQ(item->value().fltVal, 5.0f);
  EXPECT_EQ(item->quality(), 0x0040);
  EXPECT_EQ(item->itemId(), orv::WString(OLESTR("Plant.Area1.Flow")));  // the ID outlives the tag
  EXPECT_EQ(item->leafName(), orv::WStringView(OLESTR("Flow")));

  // The name created again is another tag: the old items do not follow it.
  const DWORD again = MakeTag(OLESTR("Plant.Area1.Flow"), Value::R4(0));
  EXPECT_EQ(RefCountOfTag(again), 0);
  ASSERT_TRUE(UpdateTag(again, Value::R4(9).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagByNameA(OLESTR("Plant.Area1.Flow"), Value::R4(9).arg(), 0x00C0));
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(again, Value::R4(9).arg(), 0x00C0));
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_TRUE(MarkedClientHandles(first).empty());
  EXPECT_TRUE(MarkedClientHandles(second).empty());
  EXPECT_EQ(Item(first, a1)->value().fltVal, 5.0f);
  EXPECT_EQ(Item(second, a3)->value().fltVal, 5.0f);
  // A new item is for the new tag.
  const DWORD fresh = AddItem(second, OLESTR("Plant.Area1.Flow"), 22);
  EXPECT_EQ(Item(second, fresh)->value().fltVal, 9.0f);
  EXPECT_EQ(RefCountOfTag(again), 1);
}

// A tag removed inside a batch is not offered when the batch ends, and its
// items are not reached.
TEST_F(ItemPropagationTest, ATagRemovedInsideABatchReachesNoItem) {
  ASSERT_TRUE(StartUpdateTags());
  ASSERT_TRUE(UpdateTagToList(tagA, Value::R4(5).arg(), 0x00C0));
  ASSERT_TRUE(UpdateTagToList(tagB, Value::R4(6).arg(), 0x00C0));
  ASSERT_TRUE(RemoveTag(tagA));
  ASSERT_TRUE(EndUpdateTags());
  EXPECT_EQ(MarkedClientHandles(first), (std::vector<DWORD>{12}));
  EXPECT_TRUE(MarkedClientHandles(second).empty());
  EXPECT_EQ(Cached(first, a1), 1.0f);
}

// Inactive items and items of inactive groups follow their tag all the same.
TEST_F(ItemPropagationTest, InactiveItemsAndGroupsFollowTheirTag) {
  COPCGroup* idle = MakeGroup(OLESTR("idle"), 100, false);
  const DWORD item = AddItem(idle, OLESTR("Plant.Area1.Level"), 31, FALSE);
  ClearMarks(idle);
  ASSERT_TRUE(UpdateTag(tagB, Value::R4(7).arg(), 0x00C0));
  EXPECT_EQ(MarkedClientHandles(idle), (std::vector<DWORD>{31}));
  EXPECT_EQ(Item(idle, item)->value().fltVal, 7.0f);
}

TEST(ItemNames, SplitTheTagNameAtItsLastDot) {
  struct Case {
    const WCHAR* tag;
    const WCHAR* leaf;
    const WCHAR* branch;
  };
  const Case cases[] = {{OLESTR("Area1.Pump3.Speed"), OLESTR("Speed"), OLESTR("Area1.Pump3")},
                        {OLESTR("Speed"), OLESTR("Speed"), OLESTR("")},
                        {OLESTR("A.B"), OLESTR("B"), OLESTR("A")}};
  orv::test::ResetLibraryState();
  orv::test::FakeOwner owner;
  orv::GroupState state;
  state.name = OLESTR("g");
  void* unknown = nullptr;
  DWORD handle = 0;
  {
    orv::LockGuard guard(orv::Library().lock);
    ASSERT_EQ(orv::CreateListedGroup(owner, state, nullptr, IID_IUnknown, &unknown, &handle), S_OK);
  }
  auto* group = static_cast<COPCGroup*>(static_cast<IUnknown*>(unknown));
  for (const Case& c : cases) {
    ASSERT_NE(CreateTagA(c.tag, Value::R4(0).arg(), 0x00C0, FALSE), orv::kNoTagHandle);
    orv::LockGuard guard(orv::Library().lock);
    orv::ItemDefinition definition;
    COPCItem& item = group->AddItem(std::make_unique<COPCItem>(
        *group, *orv::Library().addressSpace.lookup(orv::WStringView(c.tag)), definition));
    EXPECT_EQ(item.leafName(), orv::WStringView(c.leaf));
    EXPECT_EQ(item.branchPath(), orv::WStringView(c.branch));
    EXPECT_EQ(item.itemId(), orv::WString(c.tag));
  }
  group->Release();
  owner.DestroyGroups();
  orv::test::ResetLibraryState();
}

class ItemChangeTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    tag = MakeTag(OLESTR("Tank.Level"), Value::R4(100));
    group = MakeGroup(OLESTR("g"), 100, true, 10.0f);
    item = AddItem(group, OLESTR("Tank.Level"), 1);
    ASSERT_TRUE(UpdateTag(tag, Value::R4(100).arg(), 0x00C0));  // the reference is 100 now
    ClearMarks(group);
  }

  bool UpdateMarks(float value, WORD quality = 0x00C0) {
    EXPECT_TRUE(UpdateTag(tag, Value::R4(value).arg(), quality));
    return !MarkedClientHandles(group).empty();
  }

  DWORD tag = 0;
  COPCGroup* group = nullptr;
  DWORD item = 0;
};

TEST_F(ItemChangeTest, TheReferenceMovesOnlyWithAChange) {
  EXPECT_FALSE(UpdateMarks(105));
  EXPECT_TRUE(UpdateMarks(110));
  ClearMarks(group);
  EXPECT_FALSE(UpdateMarks(100));                        // 9.09 percent of 110
  EXPECT_EQ(Item(group, item)->value().fltVal, 100.0f);  // the cache follows every update
}

TEST_F(ItemChangeTest, AQualityChangeIsAChangeWhateverTheValue) {
  EXPECT_TRUE(UpdateMarks(100, 0x0040));
  EXPECT_EQ(Item(group, item)->quality(), 0x0040);
}

// A mark stays until a send clears it, and the send then carries the latest value.
TEST_F(ItemChangeTest, AMarkStaysAndTheLatestValueIsCached) {
  EXPECT_TRUE(UpdateMarks(150));
  EXPECT_TRUE(UpdateMarks(151));  // no change against 150, but still marked
  EXPECT_EQ(Item(group, item)->value().fltVal, 151.0f);
  ClearMarks(group);
  EXPECT_FALSE(UpdateMarks(152));
}

}  // namespace
