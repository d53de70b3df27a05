// Task memory for a test that calls COM methods without InitOrvane: the
// process's task allocator is put in the library state for the test, and the
// one in force before (other tests may have run InitOrvane) is restored.
#pragma once

#include <gtest/gtest.h>

#include "core/library_state.h"

namespace orv::test {

class ScopedTaskAllocator {
 public:
  explicit ScopedTaskAllocator(IMalloc* allocator) : saved_(Library().taskAllocator.exchange(allocator)) {}
  ~ScopedTaskAllocator() { Library().taskAllocator = saved_; }
  ScopedTaskAllocator(const ScopedTaskAllocator&) = delete;
  ScopedTaskAllocator& operator=(const ScopedTaskAllocator&) = delete;

 private:
  IMalloc* saved_;
};

// A fixture whose tests have the process's task allocator in force.
class TaskMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoGetMalloc(1, &allocator_)));
    scoped_ = new ScopedTaskAllocator(allocator_);
  }
  void TearDown() override {
    delete scoped_;
    allocator_->Release();
  }

 private:
  IMalloc* allocator_ = nullptr;
  ScopedTaskAllocator* scoped_ = nullptr;
};

}  // namespace orv::test
