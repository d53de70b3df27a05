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
DWORD TagHandleTable::issue(CProcessTag* tag) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (slots_.size() >= kMaxSlots) return kNoTagHandle;
    slots_.push_back(Slot{nullptr, 0});
    // Room for every slot in the free list, so that release never allocates.
    if (free_.capacity() < slots_.size()) free_.reserve(slots_.capacity());
    index = static_cast<uint32_t>(slots_.size() - 1);
  }
  Slot& slot = slots_[index];
  slot.tag = tag;
  ++live_;
  return (slot.generation << kIndexBits) | (index + 1);
}

CProcessTag* TagHandleTable::resolve(DWORD handle) const {
  const uint32_t low = handle & kIndexMask;
  if (low == 0 || low > slots_.size()) return nullptr;
  const Slot& slot = slots_[low - 1];
  if (slot.tag == nullptr || slot.generation != (handle >> kIndexBits)) return nullptr;
  return slot.tag;
}

void TagHandleTable::release(DWORD handle) {
  if (resolve(handle) == nullptr) return;
  const uint32_t index = (handle & kIndexMask) - 1;
  Slot& slot = slots_[index];
  slot.tag = nullptr;
  --live_;
  // A slot whose generations are used up is retired, so that no handle value
  // is ever issued a second time.
  if (++slot.generation < kGenerations) free_.push_back(index);
}

void TagHandleTable::releaseAll() {
  for (uint32_t index = 0; index < slots_.size(); ++index) {
    if (slots_[index].tag != nullptr) release((slots_[index].generation << kIndexBits) | (index + 1));
  }
}

}  // namespace orv
