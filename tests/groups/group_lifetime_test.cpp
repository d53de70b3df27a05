// A group's life: the owner's list, client references (which hold the
// owner), walk holds, retirement, and a creation that fails leaving nothing
// behind. Freed memory reached would show under AddressSanitizer.
#include <gtest/gtest.h>

#include "groups/group_fixture.h"

namespace {

using orv::test::GroupTest;
using orv::test::Value;

class GroupLifetimeTest : public GroupTest {};

TEST_F(GroupLifetimeTest, AReferencedGroupHoldsItsOwner) {
  COPCGroup* group = MakeGroup(OLESTR("g"));
  EXPECT_EQ(owner_.refs.load(), 1);
  EXPECT_EQ(group->AddRef(), 2u);
  EXPECT_EQ(owner_.refs.load(), 1);  // one hold on the owner, however many references
  EXPECT_EQ(group->Release(), 1u);
  DropReference(group);
  EXPECT_EQ(owner_.refs.load(), 0);
  // Still listed: the owner owns it, and it can be handed out again.
  EXPECT_EQ(group->refCount(), 0u);
  EXPECT_EQ(group->AddRef(), 1u);
  EXPECT_EQ(owner_.refs.load(), 1);
  group->Release();
  EXPECT_EQ(owner_.refs.load(), 0);
}

TEST_F(GroupLifetimeTest, ARemovedReferencedGroupKeepsItsItemsUntilItsLastRelease) {
  const DWORD tag = MakeTag(OLESTR("T"));
  COPCGroup* group = MakeGroup(OLESTR("g"));
  const DWORD item = AddItem(group, OLESTR("T"));
  owner_.Remove(group, false);
  ASSERT_TRUE(UpdateTag(tag, Value::R4(4).arg(), 0x00C0));
  EXPECT_EQ(Item(group, item)->value().fltVal, 4.0f);
  DropReference(group);  // the last reference frees it and its item leaves the tag
  EXPECT_EQ(owner_.refs.load(), 0);
  ASSERT_TRUE(UpdateTag(tag, Value::R4(5).arg(), 0x00C0));
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_TRUE(orv::Library().addressSpace.resolve(tag)->observers.empty());
}

TEST_F(GroupLifetimeTest, ARetiredGroupLetsGoOfItsItemsAtOnceButNotOfItsMemory) {
  const DWORD tag = MakeTag(OLESTR("T"));
  COPCGroup* group = MakeGroup(OLESTR("g"));
  AddItem(group, OLESTR("T"));
  owner_.Remove(group, true);
  EXPECT_TRUE(group->retired());
  {
    orv::LockGuard guard(orv::Library().lock);
    EXPECT_EQ(group->items().count(), 0u);
    EXPECT_TRUE(orv::Library().addressSpace.resolve(tag)->observers.empty());
  }
  ASSERT_TRUE(UpdateTag(tag, Value::R4(5).arg(), 0x00C0));
  // The client still holds it: IUnknown keeps working.
  void* again = nullptr;
  EXPECT_EQ(group->QueryInterface(IID_IUnknown, &again), S_OK);
  static_cast<IUnknown*>(again)->Release();
  EXPECT_EQ(owner_.refs.load(), 1);
  DropReference(group);
  EXPECT_EQ(owner_.refs.load(), 0);
}

// A pass over the groups holds each one; a group removed during the pass is
// freed only when the pass lets go of it.
TEST_F(GroupLifetimeTest, AWalkHoldOutlivesTheRemoval) {
  MakeTag(OLESTR("T"));
  COPCGroup* group = MakeGroup(OLESTR("g"));
  AddItem(group, OLESTR("T"));
  {
    orv::LockGuard guard(orv::Library().lock);
    group->AddHold();
  }
  DropReference(group);
  owner_.Remove(group, true);
  EXPECT_FALSE(group->listed());  // still readable: the walk holds it
  group->ReleaseHold();
}

TEST_F(GroupLifetimeTest, AFailedCreationLeavesNothingBehind) {
  const DWORD tag = MakeTag(OLESTR("T"));
  COPCGroup* source = MakeGroup(OLESTR("source"));
  AddItem(source, OLESTR("T"));
  ASSERT_EQ(RefCountOfTag(tag), 1);
  const IID unknownInterface = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  orv::GroupState state;
  state.name = OLESTR("clone");
  void* object = reinterpret_cast<void*>(1);
  DWORD handle = 7;
  orv::LockGuard guard(orv::Library().lock);
  EXPECT_EQ(orv::CreateListedGroup(owner_, state, source, unknownInterface, &object, &handle), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  owner_.refuseAttach = true;
  EXPECT_EQ(orv::CreateListedGroup(owner_, state, source, IID_IUnknown, &object, &handle), E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(handle, 7u);
  EXPECT_EQ(owner_.groups.size(), 1u);
  EXPECT_EQ(owner_.refs.load(), 1);  // the source's
  EXPECT_EQ(RefCountOfTag(tag), 1);
  EXPECT_EQ(orv::Library().addressSpace.resolve(tag)->observers.size(), 1u);
}

TEST_F(GroupLifetimeTest, ACopyOfAGroupHasNewItemsOnTheSameTags) {
  const DWORD tag = MakeTag(OLESTR("T"), Value::R4(3));
  COPCGroup* source = MakeGroup(OLESTR("source"));
  const DWORD original = AddItem(source, OLESTR("T"), 42, FALSE);
  orv::GroupState state;
  state.name = OLESTR("copy");
  void* object = nullptr;
  DWORD handle = 0;
  {
    orv::LockGuard guard(orv::Library().lock);
    ASSERT_EQ(orv::CreateListedGroup(owner_, state, source, IID_IUnknown, &object, &handle), S_OK);
  }
  auto* copy = static_cast<COPCGroup*>(static_cast<IUnknown*>(object));
  EXPECT_NE(handle, source->serverHandle());
  EXPECT_EQ(RefCountOfTag(tag), 2);
  std::vector<COPCItem*> items;
  {
    orv::LockGuard guard(orv::Library().lock);
    items = copy->items().inListOrder();
  }
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->clientHandle(), 42u);
  EXPECT_FALSE(items[0]->active());
  EXPECT_EQ(items[0]->value().fltVal, 3.0f);
  EXPECT_TRUE(items[0]->changed());
  ASSERT_TRUE(UpdateTag(tag, Value::R4(8).arg(), 0x00C0));
  EXPECT_EQ(items[0]->value().fltVal, 8.0f);
  EXPECT_EQ(Item(source, original)->value().fltVal, 8.0f);
  copy->Release();
}

}  // namespace
