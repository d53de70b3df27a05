// The COM task allocator for the Linux build: CoGetMalloc's IMalloc and
// CoTaskMemAlloc/Realloc/Free, one process-wide heap.
//
// Blocks come straight from malloc, so AddressSanitizer sees every block as
// the program's own (leaks, double frees, overruns). A table of live blocks
// gives GetSize the exact requested size and lets DidAlloc answer for any
// pointer without reading memory that is not ours, as Windows' heap does.
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "orvane/platform.h"

namespace {

// Sizes beyond this fail at once with null, as they would on Windows, rather
// than reach malloc: a sanitizer would stop the program on them, and a size a
// client made up (a huge count times an element size) must fail softly.
constexpr SIZE_T kLargestBlock = SIZE_T(1) << 40;

class TaskHeap {
 public:
  void* alloc(SIZE_T size) {
    if (size > kLargestBlock) return nullptr;
    // malloc(0) may return null; a zero-byte block is a real block on Windows.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    if (!remember(block, size)) {
      std::free(block);
      return nullptr;
    }
    return block;
  }

  void* realloc(void* block, SIZE_T size) {
    if (block == nullptr) return alloc(size);
    if (size == 0) {
      free(block);
      return nullptr;
    }
    if (size > kLargestBlock) return nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = sizes_.find(block);
    if (found == sizes_.end()) return nullptr;  // not ours: refuse rather than corrupt
    // Make room for the new key first so that nothing can fail after realloc.
    try {
      sizes_.reserve(sizes_.size() + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    void* moved = std::realloc(block, size);
    if (moved == nullptr) return nullptr;  // the old block is still valid and still ours
    sizes_.erase(block);
    sizes_.emplace(moved, size);
    return moved;
  }

  // A pointer that is not a live block is handed to free() all the same, so
  // that a double or foreign free is reported by the C library or a sanitizer
  // instead of being hidden.
  void free(void* block) {
    if (block == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      sizes_.erase(block);
    }
    std::free(block);
  }

  SIZE_T size(void* block) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = sizes_.find(block);
    return found == sizes_.end() ? static_cast<SIZE_T>(-1) : found->second;
  }

  bool owns(void* block) {
    std::lock_guard<std::mutex> hold(mutex_);
    return sizes_.count(block) != 0;
  }

 private:
  bool remember(void* block, SIZE_T size) {
    std::lock_guard<std::mutex> hold(mutex_);
    try {
      sizes_.emplace(block, size);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  std::mutex mutex_;
  std::unordered_map<void*, SIZE_T> sizes_;
};

// Never destroyed: static destructors elsewhere may still free task memory at exit.
TaskHeap& taskHeap() {
  static TaskHeap* heap = new TaskHeap;
  return *heap;
}

// The process-wide IMalloc. It is not reference counted: AddRef and Release
// are harmless and the object lives as long as the process.
class TaskAllocator final : public IMalloc {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMalloc) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP_(void*) Alloc(SIZE_T cb) override { return taskHeap().alloc(cb); }
  STDMETHODIMP_(void*) Realloc(void* pv, SIZE_T cb) override { return taskHeap().realloc(pv, cb); }
  STDMETHODIMP_(void) Free(void* pv) override { taskHeap().free(pv); }
  // (SIZE_T)-1 for a null or unknown pointer.
  STDMETHODIMP_(SIZE_T) GetSize(void* pv) override { return taskHeap().size(pv); }
  // 1: a live block of this allocator; 0: not; -1: a null pointer.
  STDMETHODIMP_(int) DidAlloc(void* pv) override {
    if (pv == nullptr) return -1;
    return taskHeap().owns(pv) ? 1 : 0;
  }
  STDMETHODIMP_(void) HeapMinimize() override {}
};

TaskAllocator taskAllocator;

}  // namespace

// Works before and without CoInitialize, as on Windows.
HRESULT CoGetMalloc(DWORD dwMemContext, IMalloc** ppMalloc) {
  if (ppMalloc == nullptr) return E_INVALIDARG;
  if (dwMemContext != MEMCTX_TASK) {
    *ppMalloc = nullptr;
    return E_INVALIDARG;
  }
  *ppMalloc = &taskAllocator;
  return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  return taskHeap().alloc(cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  return taskHeap().realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) {
  taskHeap().free(pv);
}
