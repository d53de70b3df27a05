// The argument block of one OnDataChange or OnReadComplete call: the five
// arrays the client reads (client handles, values, qualities, timestamps,
// errors) in one zero-filled task-memory allocation.
//
// Each array starts at an offset aligned for its element type and is as long
// as its elements really are on this build. (A VARIANT is 16 bytes on 32-bit
// Windows but 24 bytes, 8-byte aligned, on 64-bit builds: a block sized and
// laid out for 16-byte values would be too small there and its value array
// misaligned, so a client would read past its end.)
#pragma once

#include <cstddef>

#include "orvane/opc.h"

namespace orv {

// Byte offsets of the five arrays in a block for `count` items, and its size.
struct CallbackBlockLayout {
  size_t clientHandles = 0;
  size_t values = 0;
  size_t qualities = 0;
  size_t timestamps = 0;
  size_t errors = 0;
  size_t total = 0;
};

// The layout for `count` items; false when the size does not fit in size_t.
bool LayOutCallbackBlock(size_t count, CallbackBlockLayout* layout);

class CallbackBlock {
 public:
  CallbackBlock() = default;
  CallbackBlock(CallbackBlock&& other) noexcept;
  CallbackBlock& operator=(CallbackBlock&& other) noexcept;
  CallbackBlock(const CallbackBlock&) = delete;
  CallbackBlock& operator=(const CallbackBlock&) = delete;
  // Clears every value and frees the block.
  ~CallbackBlock();

  // Allocates a zero-filled block for `count` items (every value VT_EMPTY);
  // false, with no block, when the memory cannot be had.
  bool Allocate(size_t count) noexcept;
  bool allocated() const { return memory_ != nullptr; }
  size_t count() const { return count_; }

  OPCHANDLE* clientHandles() const { return At<OPCHANDLE>(layout_.clientHandles); }
  VARIANT* values() const { return At<VARIANT>(layout_.values); }
  WORD* qualities() const { return At<WORD>(layout_.qualities); }
  FILETIME* timestamps() const { return At<FILETIME>(layout_.timestamps); }
  HRESULT* errors() const { return At<HRESULT>(layout_.errors); }

 private:
  template <typename T>
  T* At(size_t offset) const {
    return memory_ != nullptr ? reinterpret_cast<T*>(static_cast<unsigned char*>(memory_) + offset) : nullptr;
  }
  void Free() noexcept;

  void* memory_ = nullptr;
  size_t count_ = 0;
  CallbackBlockLayout layout_;
};

}  // namespace orv
