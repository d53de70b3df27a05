// A fresh library state for each host-API test: the address space emptied,
// hashing off, the qualifier '.', no callbacks, the default vendor text.
#pragma once

#include <gtest/gtest.h>

#include "core/library_state.h"
#include "orvane/orvane.h"
#include "tagdb/test_values.h"

namespace orv::test {

inline void ResetLibraryState() {
  orv::LibraryState& state = orv::Library();
  orv::LockGuard guard(state.lock);
  state.addressSpace.clear();
  state.addressSpace.setQualifier('.');
  state.callbacks.clear();
  state.vendorInfo = orv::kDefaultVendorInfo;
  state.serverVersion = {};
}

class HostApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLibraryState(); }
  void TearDown() override {
    // A test that failed halfway through a batch must not leave it open.
    while (EndUpdateTags()) {
    }
    ResetLibraryState();
  }
};

inline uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

inline FILETIME FileTimeOf(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace orv::test
