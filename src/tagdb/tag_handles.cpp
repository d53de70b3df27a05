#include "tagdb/tag_handles.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace orv {

void NodeDelete::operator()(CProcessTag* node) const noexcept {
  if (node->inTable_) {
    TagHandleTable::destroy(node);
  } else {
    delete node;
  }
}

// Index k in generation g is the handle (g << 24) | (k + 1). The low part is
// never 0 and never all ones (at most 0xFFFFFE slots), so no handle is 0 or
// 0xFFFFFFFF.
TagHandleTable::TagHandleTable() : chunks_(new std::atomic<Chunk*>[kChunks]) {
  for (uint32_t c = 0; c < kChunks; ++c) chunks_[c].store(nullptr, std::memory_order_relaxed);
}

TagHandleTable::~TagHandleTable() {
  for (uint32_t c = 0; c < kChunks; ++c) std::free(chunks_[c].load(std::memory_order_relaxed));
}

NodePtr TagHandleTable::create() {
  uint32_t index = kNoFreeSlot;
  {
    MutexLock hold(freeMutex_);
    if (firstFree_ != kNoFreeSlot) {
      index = firstFree_;
      firstFree_ = slotAt(index)->nextFree;
    }
  }
  if (index == kNoFreeSlot) {
    if (slotCount_ >= kMaxSlots) return nullptr;
    index = slotCount_;
    std::atomic<Chunk*>& chunk = chunks_[index >> kChunkBits];
    if (chunk.load(std::memory_order_relaxed) == nullptr) {
      auto* fresh = static_cast<Chunk*>(std::calloc(1, sizeof(Chunk)));
      if (fresh == nullptr) throw std::bad_alloc();
      fresh->table = this;
      chunk.store(fresh, std::memory_order_release);
    }
    ++slotCount_;
  }
  Slot& slot = *slotAt(index);
  auto* record = new (slot.record) CProcessTag();
  record->inTable_ = true;
  record->handle = (static_cast<uint32_t>(slot.generation) << kIndexBits) | (index + 1);
  slot.live = true;
  ++live_;
  return NodePtr(record);
}

void TagHandleTable::prefetch(DWORD handle) const noexcept {
  const uint32_t low = handle & kIndexMask;
  if (low == 0 || low > kMaxSlots) return;
  const Chunk* chunk = chunks_[(low - 1) >> kChunkBits].load(std::memory_order_acquire);
  if (chunk == nullptr) return;
  // An update touches the slot's own fields and the record's first 64
  // bytes; from an 8-byte aligned start they reach into the next line.
  const auto* slot = reinterpret_cast<const char*>(&chunk->slots[(low - 1) & (kChunkSlots - 1)]);
  __builtin_prefetch(slot, 1);
  __builtin_prefetch(slot + offsetof(Slot, record) + 63, 1);
}

void TagHandleTable::release(DWORD handle) {
  if (resolve(handle) == nullptr) return;
  Slot& slot = *slotAt((handle & kIndexMask) - 1);
  slot.live = false;
  ++slot.generation;  // reaching kGenerations retires the slot once its record goes
  --live_;
}

void TagHandleTable::releaseAll() {
  for (uint32_t index = 0; index < slotCount_; ++index) {
    const Slot& slot = *slotAt(index);
    if (slot.live) release((static_cast<uint32_t>(slot.generation) << kIndexBits) | (index + 1));
  }
}

void TagHandleTable::destroy(CProcessTag* record) noexcept {
  // The record's handle still names its slot after the handle was released.
  const uint32_t index = (record->handle & kIndexMask) - 1;
  auto* slot = reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(record) - offsetof(Slot, record));
  auto* chunk = reinterpret_cast<Chunk*>(
      reinterpret_cast<unsigned char*>(slot - (index & (kChunkSlots - 1))) - offsetof(Chunk, slots));
  TagHandleTable& table = *chunk->table;
  // Only a creation that failed under the global lock destroys a record
  // whose handle still resolves; every other record left the table first.
  if (slot->live) table.release(record->handle);
  record->~CProcessTag();
  if (slot->generation >= kGenerations) return;  // retired for good
  MutexLock hold(table.freeMutex_);
  slot->nextFree = table.firstFree_;
  table.firstFree_ = index;
}

}  // namespace orv
