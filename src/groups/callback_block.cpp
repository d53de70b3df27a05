/*
 * Works out where the arrays of a callback block lie and owns the single allocation behind them.
 * Allocate takes both size and offsets from LayOutCallbackBlock, and Free clears the values before
 * returning the memory. A move takes the pointer and count away from the source, so one object
 * frees the block.
 */
#include "groups/callback_block.h"

#include <cstdint>
#include <utility>

#include "core/task_memory.h"

namespace orv {
namespace {

// Appends an array of `count` elements of `T` at `*end`, aligned for `T`;
// false on overflow.
template <typename T>
bool Append(size_t count, size_t* end, size_t* offset) {
  constexpr size_t kAlign = alignof(T);
  // Rounds the end up to the alignment: after three 4-byte handles, end 12 with alignment 8 gives
  // (12 + 7) / 8 * 8 = 16.
  const size_t start = (*end + kAlign - 1) / kAlign * kAlign;
  // A round-up that wraps lands below *end. Dividing the space left avoids computing a product
  // that could itself overflow.
  if (start < *end || count > (SIZE_MAX - start) / sizeof(T)) return false;
  *offset = start;
  *end = start + count * sizeof(T);
  return true;
}

}  // namespace

bool LayOutCallbackBlock(size_t count, CallbackBlockLayout* layout) {
  size_t end = 0;
  CallbackBlockLayout result;
  if (!Append<OPCHANDLE>(count, &end, &result.clientHandles) ||
      !Append<VARIANT>(count, &end, &result.values) || !Append<WORD>(count, &end, &result.qualities) ||
      !Append<FILETIME>(count, &end, &result.timestamps) || !Append<HRESULT>(count, &end, &result.errors))
    return false;
  result.total = end;
  *layout = result;
  return true;
}

CallbackBlock::CallbackBlock(CallbackBlock&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      layout_(other.layout_) {}

CallbackBlock& CallbackBlock::operator=(CallbackBlock&& other) noexcept {
  // Without this test a self-move would free the very block it is meant to keep.
  if (this == &other) return *this;
  Free();
  memory_ = std::exchange(other.memory_, nullptr);
  count_ = std::exchange(other.count_, 0);
  layout_ = other.layout_;
  return *this;
}

CallbackBlock::~CallbackBlock() {
  Free();
}

bool CallbackBlock::Allocate(size_t count) noexcept {
  Free();
  CallbackBlockLayout layout;
  // A block of no item still gets memory, so that its arrays are not null.
  if (!LayOutCallbackBlock(count, &layout)) return false;
  memory_ = AllocTaskMemory(layout.total != 0 ? layout.total : 1);
  if (memory_ == nullptr) return false;
  count_ = count;
  layout_ = layout;
  return true;
}

void CallbackBlock::Free() noexcept {
  if (memory_ == nullptr) return;
  VARIANT* value = values();
  // Releases the strings, arrays or interfaces the values own. Entries never filled are still
  // VT_EMPTY from the zero fill, so a partly filled block clears too.
  for (size_t i = 0; i < count_; ++i) VariantClear(&value[i]);
  FreeTaskMemory(memory_);
  memory_ = nullptr;
  count_ = 0;
}

}  // namespace orv
