// Tag handles: opaque 32-bit values that name one live tag each.
//
// A handle is a slot index and a generation count: the low 24 bits hold the
// index plus one, the high 8 bits the slot's generation. Removing a tag frees
// its slot and advances the generation, so the removed tag's handle no longer
// resolves; a slot whose generation has run through all 256 values is retired
// for good, so no handle value is ever issued twice. Any value the table never
// issued, 0 and 0xFFFFFFFF resolve to nothing: a handle never reaches freed
// memory, whatever the host passes. Resolution is one bounds check and one
// array access.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "tagdb/process_tag.h"

namespace orv {

class TagHandleTable {
 public:
  // Room for 16,777,214 live tags.
  static constexpr uint32_t kMaxSlots = 0xFFFFFE;

  TagHandleTable();
  ~TagHandleTable();
  TagHandleTable(const TagHandleTable&) = delete;
  TagHandleTable& operator=(const TagHandleTable&) = delete;

  // A new handle for `tag`, or kNoTagHandle when no slot is left. Throws
  // std::bad_alloc, with nothing issued, when memory runs out.
  DWORD issue(CProcessTag* tag);
  // The live tag the handle names, or null.
  CProcessTag* resolve(DWORD handle) const;
  // Asks the processor to fetch the slot of `handle` and the record it
  // names into the cache. Safe without the global lock and for any value:
  // it reads only atomics and never touches the record itself, so an update
  // can take these cache misses before it takes the lock rather than inside it.
  void prefetch(DWORD handle) const noexcept;
  // Frees the handle's slot; the handle never resolves again.
  void release(DWORD handle);
  // Releases every handle (teardown). Generations are kept, so handles issued
  // before stay rejected.
  void releaseAll();
  size_t liveCount() const { return live_; }

 private:
  struct Slot {
    std::atomic<CProcessTag*> tag{nullptr};  // read without the lock by prefetch only
    uint32_t generation = 0;
    // A free slot: the next free one, so the free list needs no memory of
    // its own and release never allocates.
    uint32_t nextFree = 0;
  };
  static constexpr uint32_t kNoFreeSlot = 0xFFFFFFFF;
  // Slots live in chunks that never move once allocated, so a slot's address
  // stays valid for prefetch while the table grows.
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkSlots = 1u << kChunkBits;
  static constexpr uint32_t kChunks = (kMaxSlots >> kChunkBits) + 1;

  Slot* slotAt(uint32_t index) const {
    return chunks_[index >> kChunkBits].load(std::memory_order_relaxed) + (index & (kChunkSlots - 1));
  }

  std::unique_ptr<std::atomic<Slot*>[]> chunks_;  // kChunks entries, null until used
  uint32_t slotCount_ = 0;                        // slots ever handed out
  uint32_t firstFree_ = kNoFreeSlot;              // free slots, reused last-freed first
  size_t live_ = 0;
};

}  // namespace orv
