// Live blocks of this test program: every block the replaceable operator new
// hands out and operator delete has not taken back yet, counted in
// allocation_counter.cpp, and a task allocator that counts the task memory
// blocks the library hands out and takes back. Both are counts of live
// allocations, not of bytes in use or the resident set, so what the heap
// keeps for later does not show: a count that grows over many client
// sessions is memory that nothing frees.
#pragma once

#include <atomic>

#include "orvane/orvane.h"

namespace orv::test {

// Blocks from operator new not yet deleted, in the whole program.
long LiveNewBlocks();

// Forwards to the task allocator it is given, counting live blocks.
class CountingTaskAllocator final : public IMalloc {
 public:
  explicit CountingTaskAllocator(IMalloc* inner) : inner_(inner) {}

  long liveBlocks() const { return live_.load(); }
  // Every block handed out so far: shows that the library's task memory
  // went through this allocator at all.
  long blocksHandedOut() const { return handedOut_.load(); }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMalloc)) {
      *ppv = static_cast<IMalloc*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack; the library's references do not own it.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD_(void*, Alloc)(SIZE_T size) override {
    void* block = inner_->Alloc(size);
    if (block != nullptr) Counted();
    return block;
  }
  STDMETHOD_(void*, Realloc)(void* block, SIZE_T size) override {
    void* moved = inner_->Realloc(block, size);
    if (block == nullptr && moved != nullptr) Counted();
    if (block != nullptr && size == 0) --live_;
    return moved;
  }
  STDMETHOD_(void, Free)(void* block) override {
    if (block != nullptr) --live_;
    inner_->Free(block);
  }
  STDMETHOD_(SIZE_T, GetSize)(void* block) override { return inner_->GetSize(block); }
  STDMETHOD_(int, DidAlloc)(void* block) override { return inner_->DidAlloc(block); }
  STDMETHOD_(void, HeapMinimize)() override { inner_->HeapMinimize(); }

 private:
  void Counted() {
    ++live_;
    ++handedOut_;
  }

  IMalloc* inner_;
  std::atomic<long> live_{0};
  std::atomic<long> handedOut_{0};
};

}  // namespace orv::test
