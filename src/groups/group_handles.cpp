#include "groups/group_handles.h"

#include "groups/slot_handles.h"

namespace orv {

namespace {

// Never destroyed: groups may still be destroyed while the library state is
// taken down at unload, after other statics are gone.
SlotHandles& GroupHandles() {
  static SlotHandles* table = new SlotHandles;
  return *table;
}

}  // namespace

DWORD IssueGroupHandle() {
  AssertGlobalLockHeld();
  SlotHandles& table = GroupHandles();
  uint32_t index = 0;
  if (!table.acquire(&index)) return 0;
  return table.handleOf(index);
}

void RetireGroupHandle(DWORD handle) noexcept {
  AssertGlobalLockHeld();
  SlotHandles& table = GroupHandles();
  uint32_t index = 0;
  if (table.find(handle, &index)) table.release(index);
}

}  // namespace orv
