#include "groups/item_table.h"

#include <algorithm>
#include <new>

#include "tagdb/process_tag.h"

namespace orv {

namespace {

template <typename T>
void ReserveFor(std::vector<T>& list, size_t needed) {
  if (list.capacity() >= needed) return;
  list.reserve(needed < 2 * list.capacity() ? 2 * list.capacity() : needed);
}

// Items are most often marked in the order they were added (a host that
// updates its tags in creation order, a batch over a whole group), so the
// list is checked first and sorted only when it is out of order.
void SortByListOrder(std::vector<COPCItem*>& items) ORV_REQUIRES(Library().lock) {
  auto byPosition = [](const COPCItem* a, const COPCItem* b) {
    AssertGlobalLockHeld();
    return a->listPosition() < b->listPosition();
  };
  if (std::is_sorted(items.begin(), items.end(), byPosition)) return;
  std::sort(items.begin(), items.end(), byPosition);
}

}  // namespace

ItemTable::~ItemTable() {
  clear();
}

ItemTable::ItemTable(ItemTable&& other) noexcept
    : handles_(std::move(other.handles_)),
      items_(std::move(other.items_)),
      listed_(std::move(other.listed_)),
      marked_(std::move(other.marked_)),
      sequence_(other.sequence_) {
  other.handles_ = SlotHandles();
  other.items_.clear();
  other.listed_.clear();
  other.marked_.clear();
}

ItemTable& ItemTable::operator=(ItemTable&& other) noexcept {
  if (this == &other) return *this;
  clear();
  handles_ = std::move(other.handles_);
  items_ = std::move(other.items_);
  listed_ = std::move(other.listed_);
  marked_ = std::move(other.marked_);
  sequence_ = other.sequence_;
  other.handles_ = SlotHandles();
  other.items_.clear();
  other.listed_.clear();
  other.marked_.clear();
  return *this;
}

void ItemTable::clear() noexcept {
  for (COPCItem* item : items_) delete item;
  items_.clear();
}

COPCItem& ItemTable::add(std::unique_ptr<COPCItem>& item) {
  AssertGlobalLockHeld();
  uint32_t slot = 0;
  if (!handles_.acquire(&slot)) throw std::bad_alloc();
  uint32_t position = 0;
  try {
    if (items_.size() <= slot) items_.resize(slot + 1, nullptr);
    if (listed_.size() <= slot) listed_.resize(slot + 1, 0);
    ReserveFor(marked_, handles_.slotCount());
    position = nextSequence();
  } catch (...) {
    handles_.release(slot);
    throw;
  }
  COPCItem* added = item.release();
  added->serverHandle_ = handles_.handleOf(slot);
  added->sequence_ = position;
  items_[slot] = added;
  mark(*added);
  return *added;
}

COPCItem* ItemTable::find(DWORD serverHandle) const {
  AssertGlobalLockHeld();
  uint32_t slot = 0;
  return handles_.find(serverHandle, &slot) ? items_[slot] : nullptr;
}

std::unique_ptr<COPCItem> ItemTable::remove(DWORD serverHandle) noexcept {
  AssertGlobalLockHeld();
  uint32_t slot = 0;
  if (!handles_.find(serverHandle, &slot)) return nullptr;
  std::unique_ptr<COPCItem> item(items_[slot]);
  items_[slot] = nullptr;
  handles_.release(slot);
  // A marked-list entry of the slot stays; markedInListOrder skips it, and a new
  // item in the slot reuses it.
  return item;
}

std::vector<COPCItem*> ItemTable::inListOrder() const {
  AssertGlobalLockHeld();
  std::vector<COPCItem*> ordered;
  ordered.reserve(count());
  forEach([&](COPCItem& item) { ordered.push_back(&item); });  // touches no field
  SortByListOrder(ordered);
  return ordered;
}

void ItemTable::mark(COPCItem& item) noexcept {
  AssertGlobalLockHeld();
  item.setChanged(true);
  const uint32_t slot = SlotOf(item.serverHandle_);
  if (listed_[slot] != 0) return;
  listed_[slot] = 1;
  marked_.push_back(slot);  // room for every slot is kept
}

std::vector<COPCItem*> ItemTable::markedInListOrder() const {
  AssertGlobalLockHeld();
  std::vector<COPCItem*> marked;
  marked.reserve(marked_.size());
  for (uint32_t slot : marked_) {
    // An entry of a removed item is skipped (its slot may be free, or hold
    // a newer item that was marked since).
    COPCItem* item = items_[slot];
    if (item != nullptr && item->changed()) marked.push_back(item);
  }
  SortByListOrder(marked);
  return marked;
}

void ItemTable::clearMarks() noexcept {
  AssertGlobalLockHeld();
  for (uint32_t slot : marked_) {
    listed_[slot] = 0;
    if (COPCItem* item = items_[slot]) item->setChanged(false);
  }
  marked_.clear();
}

void ItemTable::DetachAllFromTags() noexcept {
  AssertGlobalLockHeld();
  forEach([](COPCItem& item) {
    AssertGlobalLockHeld();
    if (CProcessTag* tag = item.tag()) {
      tag->observers.detach(item);
      // About to be destroyed: it keeps no name of its own.
      item.source_.keepName(nullptr);
    }
  });
}

uint32_t ItemTable::nextSequence() {
  AssertGlobalLockHeld();
  if (sequence_ == UINT32_MAX) {
    // Four thousand million additions to one group: number the items that
    // are left again, from 0, in their order.
    std::vector<COPCItem*> ordered = inListOrder();
    uint32_t position = 0;
    for (COPCItem* item : ordered) item->sequence_ = position++;
    sequence_ = position;
  }
  return sequence_++;
}

}  // namespace orv
