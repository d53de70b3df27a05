// A task-memory array of one call: zero-filled, freed unless it is handed to
// the client.
#pragma once

#include <cstddef>

#include "core/task_memory.h"

namespace orv {

template <typename T>
class TaskArray {
 public:
  explicit TaskArray(DWORD count) : data_(static_cast<T*>(AllocTaskMemory(size_t{count} * sizeof(T)))) {}
  ~TaskArray() { FreeTaskMemory(data_); }
  TaskArray(const TaskArray&) = delete;
  TaskArray& operator=(const TaskArray&) = delete;

  bool allocated() const { return data_ != nullptr; }
  T& operator[](size_t index) { return data_[index]; }
  T* get() const { return data_; }
  T* release() {
    T* data = data_;
    data_ = nullptr;
    return data;
  }

 private:
  T* data_;
};

// S_OK when each of the `count` results is S_OK, else S_FALSE.
inline HRESULT OverallResult(const HRESULT* results, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    if (results[i] != S_OK) return S_FALSE;
  }
  return S_OK;
}

}  // namespace orv
