// Groups and items for the benchmarks, made directly (no client, no COM):
// an owner that lists its groups as the server object does, and helpers that
// subscribe items to tags.
#pragma once

#include <memory>
#include <vector>

#include "bench_support.h"
#include "groups/group_handles.h"
#include "groups/opc_group.h"

namespace orv::bench {

class BenchOwner final : public GroupOwner {
 public:
  ~BenchOwner() { Clear(); }
  bool IsGroupNameInUse(WStringView) const override { return false; }
  DWORD AttachGroup(COPCGroup* group) noexcept override {
    groups.push_back(group);
    return IssueGroupHandle();
  }
  void RenameGroup(COPCGroup& group, WString name) override { group.state().name = std::move(name); }
  void AddOwnerRef() noexcept override {}
  void ReleaseOwnerRef() noexcept override {}

  // A listed, active group (the owner's list holds it; no client reference).
  COPCGroup* AddGroup(DWORD updateRate) {
    GroupState state;
    state.updateRate = updateRate;
    state.active = TRUE;
    void* unknown = nullptr;
    DWORD handle = 0;
    LockGuard guard(Library().lock);
    CreateListedGroup(*this, state, nullptr, IID_IUnknown, &unknown, &handle);
    static_cast<IUnknown*>(unknown)->Release();
    return groups.back();
  }

  // Destroys every group, as the server object's destruction does.
  void Clear() {
    std::vector<RetiredContents> leftovers;
    LockGuard guard(Library().lock);
    for (COPCGroup* group : groups) {
      leftovers.push_back(group->Retire());
      group->OnUnlisted();
    }
    groups.clear();
  }

  std::vector<COPCGroup*> groups;
};

// Subscribes an item of `group` to the tag `handle`.
inline void Subscribe(COPCGroup* group, DWORD handle) {
  LockGuard guard(Library().lock);
  CProcessTag* tag = Library().addressSpace.resolve(handle);
  group->AddItem(std::make_unique<COPCItem>(*group, *tag, ItemDefinition()));
}

inline void ClearMarks(const std::vector<COPCGroup*>& groups) {
  LockGuard guard(Library().lock);
  for (COPCGroup* group : groups) group->items().clearMarks();
}

}  // namespace orv::bench
