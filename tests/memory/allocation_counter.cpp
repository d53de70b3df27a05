// The program's replaceable operator new and delete: malloc and free, with a
// count of the blocks live. Every form a C++ allocation of the library or of
// the standard library can take here is replaced, so that no block is
// counted in by one form and out by another.
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

std::atomic<long> liveBlocks{0};

void* CountedAllocate(std::size_t size) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void CountedFree(void* block) noexcept {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = CountedAllocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace orv::test {
long LiveNewBlocks() {
  return liveBlocks.load();
}
}  // namespace orv::test

void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size);
}
void operator delete(void* block) noexcept {
  CountedFree(block);
}
void operator delete[](void* block) noexcept {
  CountedFree(block);
}
void operator delete(void* block, std::size_t) noexcept {
  CountedFree(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  CountedFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  CountedFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  CountedFree(block);
}
