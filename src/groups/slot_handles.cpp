#include "groups/slot_handles.h"

namespace orv {

namespace {

// Capacity for `needed` entries, growing geometrically so that filling a
// table stays linear.
template <typename T>
void ReserveFor(std::vector<T>& list, size_t needed) {
  if (list.capacity() >= needed) return;
  list.reserve(needed < 2 * list.capacity() ? 2 * list.capacity() : needed);
}

}  // namespace

bool SlotHandles::acquire(uint32_t* index) {
  if (!free_.empty()) {
    *index = free_.back();
    free_.pop_back();
  } else {
    if (slots_.size() >= kMaxSlots) return false;
    // Room in the free list for every slot, so that release never has to
    // allocate; a throw here or in the push leaves the table as it was.
    ReserveFor(free_, slots_.size() + 1);
    slots_.push_back(0);
    *index = static_cast<uint32_t>(slots_.size() - 1);
  }
  slots_[*index] = static_cast<uint16_t>(slots_[*index] | kLive);
  ++live_;
  return true;
}

void SlotHandles::release(uint32_t index) noexcept {
  uint16_t& slot = slots_[index];
  --live_;
  const uint16_t generation = slot & kGenerationMask;
  if (generation == kGenerationMask) {
    slot = kRetired | kGenerationMask;
    return;
  }
  slot = static_cast<uint16_t>(generation + 1);
  free_.push_back(index);  // capacity reserved when the slot was made
}

bool SlotHandles::find(DWORD handle, uint32_t* index) const {
  const DWORD low = handle & 0xFFFFFF;
  if (low == 0 || low > slots_.size()) return false;
  const uint32_t at = low - 1;
  const uint16_t slot = slots_[at];
  if ((slot & kLive) == 0 || (slot & kGenerationMask) != (handle >> 24)) return false;
  *index = at;
  return true;
}

}  // namespace orv
