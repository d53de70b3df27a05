// The change test with percent deadband, on a table of reference values,
// new values and deadbands.
#include "groups/change_detection.h"

#include <gtest/gtest.h>

#include <functional>

#include "tagdb/test_values.h"

namespace {

using orv::test::Value;

// Decides, one table row per test, whether a new value differs enough from the old one to count as
// a change. A row holds a percent deadband, functions that make the old and the new value when the
// test runs, and the expected answer. The test turns the old value into a ReferenceValue with
// ReferenceOf, then passes it to IsChanged with the deadband and the new value. Where the
// reference function is null, the ReferenceValue stays as constructed.
struct DeadbandCase {
  const char* name;
  FLOAT deadband;
  std::function<Value()> reference;  // null: no reference yet (a new item)
  std::function<Value()> latest;
  bool changed;
};

// CURRENCY counts ten-thousandths, so the 1000000 used in the table is 100.0000.
Value Cy(LONGLONG units) {
  Value v;
  v.get().vt = VT_CY;
  v.get().cyVal.int64 = units;
  return v;
}

// The number goes in through lVal whatever the type is. VT_I1 and VT_UI1 use the low byte of the
// same union, so 200 and 181 arrive intact, but a type wider than 32 bits would be left with its
// upper half unset.
Value Typed(VARTYPE type, LONG number) {
  Value v;
  v.get().vt = type;
  v.get().lVal = number;
  return v;
}

class DeadbandTest : public ::testing::TestWithParam<DeadbandCase> {};

TEST_P(DeadbandTest, DecidesWhetherTheUpdateIsAChange) {
  const DeadbandCase& c = GetParam();
  orv::ReferenceValue reference;
  // The Value made here is destroyed at the end of this statement, so the ReferenceValue is used
  // after its source has gone.
  if (c.reference) reference = orv::ReferenceOf(c.reference().get());
  EXPECT_EQ(orv::IsChanged(c.deadband, reference, c.latest().get()), c.changed) << c.name;
}

// The change is a share of the reference: 100 to 110 is exactly 10 percent and counts, while 110
// to 100 is 10/110, or 9.09 percent, and does not. From 0 there is no percentage, so 0.001 counts
// and 0 does not. Where no comparison is possible the answer is "changed", even for equal values:
// string, boolean, currency and VT_I1 references, or 1e300.
INSTANTIATE_TEST_SUITE_P(
    Table, DeadbandTest,
    ::testing::Values(DeadbandCase{"no deadband, same value", 0.0f, [] { return Value::R4(100); },
                                   [] { return Value::R4(100); }, true},
                      DeadbandCase{"5 of 10 percent", 10.0f, [] { return Value::R4(100); },
                                   [] { return Value::R4(105); }, false},
                      DeadbandCase{"exactly 10 percent", 10.0f, [] { return Value::R4(100); },
                                   [] { return Value::R4(110); }, true},
                      DeadbandCase{"9.09 percent down", 10.0f, [] { return Value::R4(110); },
                                   [] { return Value::R4(100); }, false},
                      DeadbandCase{"from 0 to 0", 10.0f, [] { return Value::R4(0); },
                                   [] { return Value::R4(0); }, false},
                      DeadbandCase{"from 0 to a little", 10.0f, [] { return Value::R4(0); },
                                   [] { return Value::R4(0.001f); }, true},
                      DeadbandCase{"no reference yet", 10.0f, nullptr, [] { return Value::R4(100); }, true},
                      DeadbandCase{"string reference", 10.0f, [] { return Value::Str(OLESTR("a")); },
                                   [] { return Value::Str(OLESTR("a")); }, true},
                      DeadbandCase{"boolean reference", 10.0f, [] { return Value::Bool(true); },
                                   [] { return Value::Bool(true); }, true},
                      DeadbandCase{"currency reference", 10.0f, [] { return Cy(1000000); },
                                   [] { return Cy(1000000); }, true},
                      DeadbandCase{"VT_I1 reference", 10.0f, [] { return Typed(VT_I1, 100); },
                                   [] { return Typed(VT_I1, 100); }, true},
                      DeadbandCase{"VT_I4 against VT_R8", 10.0f, [] { return Value::I4(100); },
                                   [] { return Value::R8(95); }, false},
                      DeadbandCase{"VT_I2 by 11 percent", 10.0f, [] { return Value::I2(100); },
                                   [] { return Value::I4(89); }, true},
                      DeadbandCase{"VT_UI1", 10.0f, [] { return Typed(VT_UI1, 200); },
                                   [] { return Typed(VT_UI1, 181); }, false},
                      DeadbandCase{"VT_UI4", 10.0f, [] { return Typed(VT_UI4, 200); },
                                   [] { return Typed(VT_UI4, 230); }, true},
                      DeadbandCase{"number text converts", 10.0f, [] { return Value::R4(100); },
                                   [] { return Value::Str(OLESTR("105")); }, false},
                      DeadbandCase{"text that is no number", 10.0f, [] { return Value::R4(100); },
                                   [] { return Value::Str(OLESTR("abc")); }, true},
                      DeadbandCase{"reference beyond the float range", 10.0f, [] { return Value::R8(1e300); },
                                   [] { return Value::R8(1e300); }, true},
                      DeadbandCase{"negative deadband", -5.0f, [] { return Value::R4(100); },
                                   [] { return Value::R4(100); }, true},
                      DeadbandCase{"deadband above 100 percent", 150.0f, [] { return Value::R4(100); },
                                   [] { return Value::R4(240); }, false}),
    [](const ::testing::TestParamInfo<DeadbandCase>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "9.09 percent down" becomes
      // 9_09_percent_down. Two rows must not differ in punctuation alone, or their names would
      // collide.
      for (const char* c = info.param.name; *c != 0; ++c) name.push_back(std::isalnum(*c) ? *c : '_');
      return name;
    });

}  // namespace
