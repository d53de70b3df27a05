#include "tagdb/tag_handles.h"

namespace orv {

namespace {
constexpr uint32_t kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerations = 256;
}  // namespace

// Index k in generation g is the handle (g << 24) | (k + 1). The low part is
// never 0 and never all ones (at most 0xFFFFFE slots), so no handle is 0 or
// 0xFFFFFFFF.
TagHandleTable::TagHandleTable() : chunks_(new std::atomic<Slot*>[kChunks]) {
  for (uint32_t c = 0; c < kChunks; ++c) chunks_[c].store(nullptr, std::memory_order_relaxed);
}

TagHandleTable::~TagHandleTable() {
  for (uint32_t c = 0; c < kChunks; ++c) delete[] chunks_[c].load(std::memory_order_relaxed);
}

DWORD TagHandleTable::issue(CProcessTag* tag) {
  uint32_t index;
  if (firstFree_ != kNoFreeSlot) {
    index = firstFree_;
    firstFree_ = slotAt(index)->nextFree;
  } else {
    if (slotCount_ >= kMaxSlots) return kNoTagHandle;
    index = slotCount_;
    std::atomic<Slot*>& chunk = chunks_[index >> kChunkBits];
    if (chunk.load(std::memory_order_relaxed) == nullptr)
      chunk.store(new Slot[kChunkSlots], std::memory_order_release);
    ++slotCount_;
  }
  Slot& slot = *slotAt(index);
  slot.tag.store(tag, std::memory_order_relaxed);
  ++live_;
  return (slot.generation << kIndexBits) | (index + 1);
}

CProcessTag* TagHandleTable::resolve(DWORD handle) const {
  const uint32_t low = handle & kIndexMask;
  if (low == 0 || low > slotCount_) return nullptr;
  const Slot& slot = *slotAt(low - 1);
  CProcessTag* tag = slot.tag.load(std::memory_order_relaxed);
  if (tag == nullptr || slot.generation != (handle >> kIndexBits)) return nullptr;
  return tag;
}

void TagHandleTable::prefetch(DWORD handle) const noexcept {
  const uint32_t low = handle & kIndexMask;
  if (low == 0 || low > kMaxSlots) return;
  const Slot* chunk = chunks_[(low - 1) >> kChunkBits].load(std::memory_order_acquire);
  if (chunk == nullptr) return;
  const CProcessTag* tag = chunk[(low - 1) & (kChunkSlots - 1)].tag.load(std::memory_order_relaxed);
  if (tag == nullptr) return;
  // The record's first 64 bytes hold what an update touches; from a 16-byte
  // aligned start they may reach into the next line.
  const char* record = reinterpret_cast<const char*>(tag);
  __builtin_prefetch(record, 1);
  __builtin_prefetch(record + 63, 1);
}

void TagHandleTable::release(DWORD handle) {
  if (resolve(handle) == nullptr) return;
  const uint32_t index = (handle & kIndexMask) - 1;
  Slot& slot = *slotAt(index);
  slot.tag.store(nullptr, std::memory_order_relaxed);
  --live_;
  // A slot whose generations are used up is retired, so that no handle value
  // is ever issued a second time.
  if (++slot.generation < kGenerations) {
    slot.nextFree = firstFree_;
    firstFree_ = index;
  }
}

void TagHandleTable::releaseAll() {
  for (uint32_t index = 0; index < slotCount_; ++index) {
    const Slot& slot = *slotAt(index);
    if (slot.tag.load(std::memory_order_relaxed) != nullptr)
      release((slot.generation << kIndexBits) | (index + 1));
  }
}

}  // namespace orv
