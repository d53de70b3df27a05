// Tests of browsing and item properties: the process's task allocator in
// force, an empty address space with the qualifier '.' before and after each
// test, tags created through the host API, and the names an enumerator gives.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/library_state.h"
#include "core/task_memory.h"
#include "orvane/orvane.h"
#include "support/task_memory.h"
#include "tagdb/test_values.h"

namespace orv::test {

inline void EmptyAddressSpace() {
  LibraryState& state = Library();
  LockGuard hold(state.lock);
  state.addressSpace.clear();
  state.addressSpace.setQualifier('.');
}

class AddressSpaceClientTest : public TaskMemoryTest {
 protected:
  void SetUp() override {
    TaskMemoryTest::SetUp();
    EmptyAddressSpace();
  }
  void TearDown() override {
    EmptyAddressSpace();
    TaskMemoryTest::TearDown();
  }

  static DWORD Create(const WCHAR* name, const Value& value = Value::R4(0), bool writable = false) {
    const DWORD handle = CreateTagA(name, value.arg(), 0x00C0, writable ? TRUE : FALSE);
    EXPECT_NE(handle, ORVANE_INVALID_HANDLE) << "creating a test tag";
    return handle;
  }

  // Tags Plant.Area1.Temp (VT_R4, read-only), Plant.Area1.Flow (VT_R8,
  // writeable) and Plant.Area2.Level (VT_I4, writeable).
  void CreatePlant() {
    temp_ = Create(OLESTR("Plant.Area1.Temp"), Value::R4(20.5f), false);
    flow_ = Create(OLESTR("Plant.Area1.Flow"), Value::R8(3.25), true);
    level_ = Create(OLESTR("Plant.Area2.Level"), Value::I4(7), true);
  }

  // Every name the enumerator still has, read one Next at a time; the
  // enumerator is released.
  static std::vector<WString> Drain(IEnumString* names) {
    std::vector<WString> all;
    if (names == nullptr) return all;
    LPOLESTR text = nullptr;
    ULONG fetched = 0;
    while (names->Next(1, &text, &fetched) == S_OK && fetched == 1) {
      all.emplace_back(text);
      FreeWideString(text, true);
    }
    names->Release();
    return all;
  }

  static std::vector<WString> Names(std::initializer_list<const WCHAR*> names) {
    return std::vector<WString>(names.begin(), names.end());
  }

  DWORD temp_ = 0;
  DWORD flow_ = 0;
  DWORD level_ = 0;
};

}  // namespace orv::test
