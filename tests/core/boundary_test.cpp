// The COM boundary checks: out-pointers cleared first.
#include "core/boundary.h"

#include <gtest/gtest.h>

namespace orv::test {
namespace {

// Each variable starts out non-zero, so a zero afterwards shows that the call itself wrote it.
TEST(ClearOutputs, ClearsEveryGivenOutPointerAlsoWhenOneIsMissing) {
  // The made-up addresses are never followed; only the variables holding them are overwritten.
  IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
  DWORD handle = 7;
  LPWSTR text = reinterpret_cast<LPWSTR>(0x2);

  EXPECT_TRUE(ClearOutputs(&object, &handle, &text));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(text, nullptr);

  object = reinterpret_cast<IUnknown*>(0x1);
  text = reinterpret_cast<LPWSTR>(0x2);
  handle = 7;
  // The null sits in the middle, so a cleared text shows that the outputs after it are still
  // reached.
  EXPECT_FALSE(ClearOutputs(&object, static_cast<DWORD*>(nullptr), &text))
      << "a missing one is the caller's error";
  EXPECT_EQ(object, nullptr) << "a failing call leaves nothing to free";
  EXPECT_EQ(text, nullptr);
  EXPECT_FALSE(ClearOutputs(static_cast<void**>(nullptr)));
}

}  // namespace
}  // namespace orv::test
