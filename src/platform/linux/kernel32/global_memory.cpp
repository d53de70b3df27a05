// Global and local memory for the Linux build (GlobalAlloc and friends,
// LocalAlloc/LocalFree), one heap for both as on Windows.
//
// Every block is fixed: the handle is the pointer, even for GMEM_MOVEABLE,
// and locking hands the pointer back. A table of live blocks gives
// GlobalSize the size asked for and lets GlobalFree, GlobalSize and
// GlobalLock refuse a handle that is not a live block (ERROR_INVALID_HANDLE)
// instead of touching memory that is not theirs, as Windows' handle checks do.
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "orvane/platform.h"

namespace {

// Larger requests fail at once (see the task allocator for why).
constexpr SIZE_T kLargestBlock = SIZE_T(1) << 40;

class GlobalHeap {
 public:
  void* alloc(UINT flags, SIZE_T size) {
    if (size > kLargestBlock) return nullptr;
    const SIZE_T real = size == 0 ? 1 : size;
    void* block = (flags & GMEM_ZEROINIT) ? std::calloc(1, real) : std::malloc(real);
    if (block == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    try {
      sizes_.emplace(block, size);
    } catch (const std::bad_alloc&) {
      std::free(block);
      return nullptr;
    }
    return block;
  }

  // False when the block is not live.
  bool free(void* block) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (sizes_.erase(block) == 0) return false;
    }
    std::free(block);
    return true;
  }

  // False when the block is not live.
  bool size(void* block, SIZE_T* size) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = sizes_.find(block);
    if (found == sizes_.end()) return false;
    *size = found->second;
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<void*, SIZE_T> sizes_;
};

// Never destroyed: static destructors elsewhere may still free blocks at exit.
GlobalHeap& globalHeap() {
  static GlobalHeap* heap = new GlobalHeap;
  return *heap;
}

HGLOBAL allocate(UINT flags, SIZE_T bytes) {
  void* block = globalHeap().alloc(flags, bytes);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

// Null on success; the handle back when it is not a live block.
HGLOBAL release(HGLOBAL hMem) {
  if (hMem == nullptr) return nullptr;
  if (globalHeap().free(hMem)) return nullptr;
  SetLastError(ERROR_INVALID_HANDLE);
  return hMem;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  return allocate(uFlags, dwBytes);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  return release(hMem);
}

LPVOID GlobalLock(HGLOBAL hMem) {
  SIZE_T size;
  if (hMem != nullptr && globalHeap().size(hMem, &size)) return hMem;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// A fixed block has no lock count: unlocking it always succeeds, as Windows
// answers for a GMEM_FIXED block.
BOOL GlobalUnlock(HGLOBAL hMem) {
  SIZE_T size;
  if (hMem != nullptr && globalHeap().size(hMem, &size)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  SIZE_T size = 0;
  if (hMem != nullptr && globalHeap().size(hMem, &size)) return size;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  return allocate(uFlags, uBytes);
}

HLOCAL LocalFree(HLOCAL hMem) {
  return release(hMem);
}
