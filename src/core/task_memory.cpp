/*
 * Allocates and frees blocks through the IMalloc held in the library state, and builds the string
 * copies on that pair or on the ordinary heap. A copy carries no mark of its origin, so the caller
 * must remember which kind it asked for.
 */
#include "core/task_memory.h"

#include <cstring>
#include <new>

#include "core/library_state.h"

namespace orv {

void* AllocTaskMemory(size_t bytes) {
  IMalloc* allocator = Library().taskAllocator.load();
  if (allocator == nullptr) return nullptr;
  void* block = allocator->Alloc(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void FreeTaskMemory(void* block) {
  IMalloc* allocator = Library().taskAllocator.load();
  if (block == nullptr) return;
  if (allocator != nullptr) {
    allocator->Free(block);
  } else {
    CoTaskMemFree(block);
  }
}

WCHAR* DuplicateWideString(const WCHAR* text, bool inTaskMemory) {
  size_t count = 0;
  if (text != nullptr) {
    while (text[count] != 0) ++count;
  }
  // The terminator is counted too: "AB" gives count 2 and room for 3 characters, and null or empty
  // text gives room for 1.
  const size_t bytes = (count + 1) * sizeof(WCHAR);
  WCHAR* copy =
      inTaskMemory ? static_cast<WCHAR*>(AllocTaskMemory(bytes)) : new (std::nothrow) WCHAR[count + 1];
  if (copy == nullptr) return nullptr;
  if (count != 0) std::memcpy(copy, text, count * sizeof(WCHAR));
  copy[count] = 0;
  return copy;
}

void FreeWideString(WCHAR* text, bool inTaskMemory) {
  if (inTaskMemory) {
    FreeTaskMemory(text);
  } else {
    delete[] text;
  }
}

}  // namespace orv
