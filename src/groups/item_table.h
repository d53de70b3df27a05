// The items of one group: their records, their server handles, their list
// order, and the list of items marked changed, so that the group scan visits
// only the marked items of a due group and never the rest.
//
// Items are allocated one by one and never move (each is an observer in its
// tag's list). Server handles are slot handles (slot_handles.h): unique
// within the group, found in one step, never reissued. The list order is the
// order of addition; removal keeps the order of the others.
//
// Every operation requires the global lock. The table's own fields are not
// annotated: a table is guarded as a whole by its group (COPCGroup::items),
// and a retired group's table is destroyed by one thread after the lock has
// been released (RetiredContents).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "groups/opc_item.h"
#include "groups/slot_handles.h"

namespace orv {

class ItemTable {
 public:
  ItemTable() = default;
  // Destroys the items that are left. They must already be detached from
  // their tags (DetachAllFromTags).
  ~ItemTable();
  ItemTable(ItemTable&& other) noexcept;
  ItemTable& operator=(ItemTable&& other) noexcept;
  ItemTable(const ItemTable&) = delete;
  ItemTable& operator=(const ItemTable&) = delete;

  // Takes `item` in: gives it a server handle, puts it at the end of the
  // list and lists it as marked (an item starts changed). Returns the item.
  // Throws std::bad_alloc, with the table unchanged and `item` still the
  // caller's, when memory runs out (or no handle is left).
  COPCItem& add(std::unique_ptr<COPCItem>& item) ORV_REQUIRES(Library().lock);

  // The item with this server handle, or null.
  COPCItem* find(DWORD serverHandle) const ORV_REQUIRES(Library().lock);

  // Takes the item with this server handle out of the table, or null. The
  // caller detaches it from its tag and destroys it.
  std::unique_ptr<COPCItem> remove(DWORD serverHandle) noexcept ORV_REQUIRES(Library().lock);

  size_t count() const ORV_REQUIRES(Library().lock) { return handles_.liveCount(); }

  // Every item, in list order. Throws std::bad_alloc.
  std::vector<COPCItem*> inListOrder() const ORV_REQUIRES(Library().lock);

  // Calls visit(item) for every item, in no particular order. A lambda the
  // analysis checks on its own: one that touches the item asserts the lock
  // at its first line.
  template <typename Visit>
  void forEach(Visit&& visit) const ORV_REQUIRES(Library().lock) {
    for (COPCItem* item : items_) {
      if (item != nullptr) visit(*item);
    }
  }

  // Marks the item changed and lists it, once, as marked. Never allocates:
  // the marked list has room for every slot.
  void mark(COPCItem& item) noexcept ORV_REQUIRES(Library().lock);

  // The marked items, in list order. Throws std::bad_alloc.
  std::vector<COPCItem*> markedInListOrder() const ORV_REQUIRES(Library().lock);
  // Clears every mark and empties the marked list.
  void clearMarks() noexcept ORV_REQUIRES(Library().lock);

  // Entries in the marked list (tests): at most one per slot.
  size_t markedListSize() const ORV_REQUIRES(Library().lock) { return marked_.size(); }

  // Takes every item out of its tag's observer list (the tag's itemRefCount
  // is not touched): from then on no update reaches them.
  void DetachAllFromTags() noexcept ORV_REQUIRES(Library().lock);

 private:
  static uint32_t SlotOf(DWORD serverHandle) { return (serverHandle & 0xFFFFFF) - 1; }
  uint32_t nextSequence() ORV_REQUIRES(Library().lock);
  void clear() noexcept;

  SlotHandles handles_;
  std::vector<COPCItem*> items_;  // by slot; null for a free slot
  std::vector<uint8_t> listed_;   // by slot: the slot is in marked_
  std::vector<uint32_t> marked_;  // slots of marked items, each once; room for every slot
  uint32_t sequence_ = 0;         // the next list position
};

}  // namespace orv
