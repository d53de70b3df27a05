// Groups without a server object: a small owner that keeps a list of groups
// as the server object does, and a fixture with a fresh address space in
// which a test makes tags, groups and items directly and runs the group
// passes itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "core/library_state.h"
#include "groups/group_handles.h"
#include "groups/opc_group.h"
#include "host/host_fixture.h"
#include "orvane/orvane.h"
#include "tagdb/test_values.h"

namespace orv::test {

// Keeps its groups in a list and counts the references groups hold on it.
class FakeOwner final : public GroupOwner {
 public:
  ~FakeOwner() { DestroyGroups(); }

  bool IsGroupNameInUse(WStringView name) const override {
    return std::any_of(groups.begin(), groups.end(), [&](COPCGroup* g) { return g->state().name == name; });
  }
  DWORD AttachGroup(COPCGroup* group) noexcept override {
    if (refuseAttach) return 0;
    const DWORD handle = IssueGroupHandle();
    groups.push_back(group);
    return handle;
  }
  void RenameGroup(COPCGroup& group, WString name) override { group.state().name = std::move(name); }
  void AddOwnerRef() noexcept override { ++refs; }
  void ReleaseOwnerRef() noexcept override { --refs; }

  // Takes the group out of the list as RemoveGroup does; `retire` destroys
  // its items and refuses later calls.
  void Remove(COPCGroup* group, bool retire) {
    RetiredContents leftovers;
    LockGuard guard(Library().lock);
    groups.erase(std::find(groups.begin(), groups.end(), group));
    if (retire) leftovers = group->Retire();
    group->OnUnlisted();
  }

  // As the server object's destruction does.
  void DestroyGroups() {
    while (!groups.empty()) Remove(groups.front(), true);
  }

  std::vector<COPCGroup*> groups;
  std::atomic<int> refs{0};
  bool refuseAttach = false;
};

// A fresh address space (as the host-API tests have), an owner, and helpers
// that make groups and items.
class GroupTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLibraryState(); }
  void TearDown() override {
    while (EndUpdateTags()) {
    }
    for (IUnknown* reference : references_) reference->Release();
    references_.clear();
    owner_.DestroyGroups();
    ResetLibraryState();
  }

  // A listed group with one client reference (released by the fixture).
  COPCGroup* MakeGroup(const WCHAR* name, DWORD updateRate = 100, bool active = true, FLOAT deadband = 0.0f) {
    GroupState state;
    state.name = name;
    state.updateRate = updateRate;
    state.active = active ? TRUE : FALSE;
    state.percentDeadband = deadband;
    void* unknown = nullptr;
    DWORD handle = 0;
    LockGuard guard(Library().lock);
    EXPECT_EQ(CreateListedGroup(owner_, state, nullptr, IID_IUnknown, &unknown, &handle), S_OK);
    references_.push_back(static_cast<IUnknown*>(unknown));
    return static_cast<COPCGroup*>(static_cast<IUnknown*>(unknown));
  }

  // Lets go of the fixture's reference to the group.
  void DropReference(COPCGroup* group) {
    auto it = std::find(references_.begin(), references_.end(), static_cast<IUnknown*>(group));
    ASSERT_NE(it, references_.end());
    references_.erase(it);
    group->Release();
  }

  static DWORD MakeTag(const WCHAR* name, const Value& value = Value::R4(0), WORD quality = kQualityGood) {
    const DWORD handle = CreateTagA(name, value.arg(), quality, TRUE);
    EXPECT_NE(handle, kNoTagHandle);
    return handle;
  }

  // Adds an item for the tag the item ID names (ignoring case, as lookup
  // does) and returns its server handle.
  static DWORD AddItem(COPCGroup* group, const WCHAR* itemId, DWORD clientHandle = 0, BOOL active = TRUE) {
    LockGuard guard(Library().lock);
    CProcessTag* tag = Library().addressSpace.lookup(WStringView(itemId));
    EXPECT_NE(tag, nullptr) << "no tag for the item";
    if (tag == nullptr) return 0;
    ItemDefinition definition;
    definition.itemId = itemId;
    definition.clientHandle = clientHandle;
    definition.active = active;
    return group->AddItem(std::make_unique<COPCItem>(*group, *tag, definition)).serverHandle();
  }

  static COPCItem* Item(COPCGroup* group, DWORD serverHandle) {
    LockGuard guard(Library().lock);
    return group->items().find(serverHandle);
  }

  // The client handles of the group's marked items, in list order.
  static std::vector<DWORD> MarkedClientHandles(COPCGroup* group) {
    LockGuard guard(Library().lock);
    std::vector<DWORD> handles;
    for (COPCItem* item : group->items().markedInListOrder()) handles.push_back(item->clientHandle());
    return handles;
  }

  static void ClearMarks(COPCGroup* group) {
    LockGuard guard(Library().lock);
    group->items().clearMarks();
  }

  static LONG RefCountOfTag(DWORD handle) {
    LockGuard guard(Library().lock);
    CProcessTag* tag = Library().addressSpace.resolve(handle);
    return tag != nullptr ? tag->itemRefCount : -1;
  }

  FakeOwner owner_;

 private:
  std::vector<IUnknown*> references_;
};

}  // namespace orv::test
