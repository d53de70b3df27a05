// Tag handles: opaque 32-bit values that name one live tag each, and the
// storage of the tags' records.
//
// A handle is a slot index and a generation count: the low 24 bits hold the
// index plus one, the high 8 bits the slot's generation. A tag's record lives
// in its slot, so the record's address follows from the handle alone: an
// update reaches its record with one memory access, not one for the slot and
// another for a record elsewhere, and the record needs no heap block of its
// own.
//
// Releasing a handle (RemoveTag) advances the slot's generation, so the
// handle no longer resolves; the record itself may live on, outside the
// tree, until its owner destroys it after the global lock is released, and
// only then is the slot free for a new tag. A slot whose generation has run
// through all 256 values is retired for good, so no handle value is ever
// issued twice. Any value the table never issued, 0 and 0xFFFFFFFF resolve to
// nothing: a handle never reaches freed memory, whatever the host passes.
// Resolution is one bounds check and one array access.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/mutex.h"
#include "tagdb/process_tag.h"

namespace orv {

class TagHandleTable {
 public:
  // Room for 16,777,214 live tags.
  static constexpr uint32_t kMaxSlots = 0xFFFFFE;

  TagHandleTable();
  // Every record made by the table must have been destroyed before it.
  ~TagHandleTable();
  TagHandleTable(const TagHandleTable&) = delete;
  TagHandleTable& operator=(const TagHandleTable&) = delete;

  // A new record with the initial values in a free slot, its `handle` set
  // to the slot's new handle, which resolves to it; null when no slot is
  // left. Throws std::bad_alloc, with nothing issued, when memory runs out.
  // Destroying the record (through NodeDelete) releases the handle, if that
  // was not done before, and frees the slot.
  NodePtr create();
  // The live tag the handle names, or null.
  CProcessTag* resolve(DWORD handle) const {
    const uint32_t low = handle & kIndexMask;
    if (low == 0 || low > slotCount_) return nullptr;
    Slot& slot = *slotAt(low - 1);
    if (!slot.live || slot.generation != (handle >> kIndexBits)) return nullptr;
    return recordOf(slot);
  }
  // Asks the processor to fetch the record of `handle` into the cache. Safe
  // without the global lock and for any value: it computes an address and
  // reads nothing but the table's list of storage blocks, so an update can
  // take its cache miss before it takes the lock rather than inside it.
  void prefetch(DWORD handle) const noexcept;
  // The live record of `handle` claimed by the calling thread, or null. For
  // work that runs where nobody holds the global lock (its shared sections,
  // platform/sync.h), beside the same work on other threads: the table does
  // not change then, and a claim keeps the record to its claimer until
  // unclaim, so two threads updating one tag follow one another. A claim
  // only ever waits for another claim.
  CProcessTag* claim(DWORD handle) const noexcept {
    const uint32_t low = handle & kIndexMask;
    if (low == 0 || low > slotCount_) return nullptr;
    Slot& slot = *slotAt(low - 1);
    if (!slot.live || slot.generation != (handle >> kIndexBits)) return nullptr;
    // Two threads on one tag at the same moment are rare: the loser yields.
    while (slot.claimed.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
    return recordOf(slot);
  }
  static void unclaim(CProcessTag& record) noexcept {
    slotOf(record).claimed.store(0, std::memory_order_release);
  }
  // The handle no longer resolves; its record stays whole for its owner.
  void release(DWORD handle);
  // Releases every handle (teardown). Generations are kept, so handles issued
  // before stay rejected.
  void releaseAll();
  // Calls `visit(tag)` for the record of every live handle, in slot order.
  // Allocates nothing.
  template <typename Visit>
  void forEachLive(Visit visit) const {
    for (uint32_t index = 0; index < slotCount_; ++index) {
      Slot& slot = *slotAt(index);
      if (slot.live) visit(*recordOf(slot));
    }
  }
  size_t liveCount() const { return live_; }

 private:
  friend struct NodeDelete;

  struct Slot {
    uint16_t generation;  // the generation of the slot's current (or next) handle
    bool live;            // the handle resolves
    // Set while one thread updates the record beside the global lock (claim).
    std::atomic<uint8_t> claimed;
    // A free slot: the next free one, so the free list needs no memory of
    // its own and neither release nor destruction allocates.
    uint32_t nextFree;
    alignas(CProcessTag) unsigned char record[sizeof(CProcessTag)];
  };
  static constexpr uint32_t kIndexBits = 24;
  static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static constexpr uint32_t kGenerations = 256;
  static constexpr uint32_t kNoFreeSlot = 0xFFFFFFFF;
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkSlots = 1u << kChunkBits;
  static constexpr uint32_t kChunks = (kMaxSlots >> kChunkBits) + 1;
  // A block of slots. Every block starts with the table it belongs to, so
  // that a record's destruction finds its table from the record alone. It is
  // allocated zero-filled, which is every slot's free state (generation 0,
  // not live), so its pages are touched only as its slots are used.
  struct Chunk {
    TagHandleTable* table;
    Slot slots[kChunkSlots];
  };

  Slot* slotAt(uint32_t index) const {
    return &chunks_[index >> kChunkBits].load(std::memory_order_relaxed)->slots[index & (kChunkSlots - 1)];
  }
  static CProcessTag* recordOf(Slot& slot) { return reinterpret_cast<CProcessTag*>(slot.record); }
  static Slot& slotOf(CProcessTag& record) {
    return *reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(&record) - offsetof(Slot, record));
  }
  // Destroys a record the table made and frees its slot; any thread, with or
  // without the global lock. It finds the slot by the record's `handle`,
  // which keeps the value create() gave it for the record's whole life.
  static void destroy(CProcessTag* record) noexcept;

  std::unique_ptr<std::atomic<Chunk*>[]> chunks_;  // kChunks entries, null until used
  uint32_t slotCount_ = 0;                         // slots ever handed out
  size_t live_ = 0;
  // Slots whose records were destroyed, reused last-freed first. A record
  // may be destroyed on any thread after the global lock is released, so
  // the list has a lock of its own.
  Mutex freeMutex_;
  uint32_t firstFree_ ORV_GUARDED_BY(freeMutex_) = kNoFreeSlot;
};

}  // namespace orv
