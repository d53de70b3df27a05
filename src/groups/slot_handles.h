// Server handles for groups and items: 32-bit values that each name one live
// slot, and that a stale handle can never alias.
//
// A handle is a slot index and a generation: the low 24 bits hold the index
// plus one, the high 8 bits the slot's generation. Freeing a slot advances
// its generation, so the old handle no longer names it when the slot is
// reused; a slot whose generation has run through all 256 values is retired
// for good. No handle value is therefore ever issued twice, 0 and 0xFFFFFFFF
// are never issued, and a value the table never issued names nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "orvane/platform.h"

namespace orv {

class SlotHandles {
 public:
  static constexpr uint32_t kMaxSlots = 0xFFFFFE;

  // A free slot, reused or new: true with its index, false when every slot
  // is taken or retired. Throws std::bad_alloc with nothing changed.
  bool acquire(uint32_t* index);
  // Frees a live slot; its handle stops naming it. Never allocates.
  void release(uint32_t index) noexcept;

  // The handle of a live slot.
  DWORD handleOf(uint32_t index) const {
    return (static_cast<DWORD>(slots_[index] & kGenerationMask) << 24) | (index + 1);
  }
  // The live slot a handle names: true with its index.
  bool find(DWORD handle, uint32_t* index) const;

  size_t slotCount() const { return slots_.size(); }
  size_t liveCount() const { return live_; }
  bool isLive(uint32_t index) const { return index < slots_.size() && (slots_[index] & kLive) != 0; }

 private:
  static constexpr uint16_t kGenerationMask = 0xFF;
  static constexpr uint16_t kLive = 0x100;
  static constexpr uint16_t kRetired = 0x200;

  std::vector<uint16_t> slots_;  // per slot: generation, live and retired bits
  std::vector<uint32_t> free_;   // reusable slots; room for every slot is kept
  size_t live_ = 0;
};

}  // namespace orv
