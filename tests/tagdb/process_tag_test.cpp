/*
 * Checks a tag record's defaults, its list of host properties, the replacement of its value and
 * the destruction of very deep trees. Setting a property or a value copies the input into the
 * record and moves what was there before into a holder supplied by the caller, so the caller
 * decides when the old value is released. A refused value changes neither the record nor the
 * holder.
 */
#include "tagdb/process_tag.h"

#include <gtest/gtest.h>

#include "tagdb/test_values.h"

namespace {

using orv::CProcessTag;
using orv::test::BstrText;
using orv::test::Value;

// setProperty with the replaced value released at once (no lock here).
bool SetProperty(CProcessTag& tag, DWORD id, const WCHAR* text, const VARIANT& value) {
  orv::ScopedVariant replaced;
  return tag.setProperty(id, text, value, replaced);
}

// Joins the two halves into one comparable number: high 1 and low 2 give 0x100000002. The cast has
// to come before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(ProcessTagTest, AFreshRecordHasTheDefaults) {
  // The clock is read on both sides of the construction, so the record's timestamp can be checked
  // against a range instead of an exact time.
  const uint64_t before = Ticks(orv::CurrentFileTime());
  CProcessTag tag;
  const uint64_t after = Ticks(orv::CurrentFileTime());
  EXPECT_EQ(tag.value.vt, VT_R4);
  EXPECT_EQ(tag.value.fltVal, 0.0f);
  EXPECT_EQ(tag.quality, 0x0040);
  EXPECT_EQ(tag.accessRights, 1u);
  EXPECT_EQ(tag.handle, 0xFFFFFFFFu);
  EXPECT_FALSE(tag.isTag());
  EXPECT_EQ(tag.enabled, 1);
  EXPECT_EQ(tag.limitAlarms().state, 0);
  EXPECT_FALSE(tag.hasEnabledLimit());
  EXPECT_EQ(tag.itemRefCount, 0);
  EXPECT_EQ(tag.parent, nullptr);
  const float limits[] = {0.0f, 0.0f, 100.0f, 100.0f};
  for (int slot = 0; slot < orv::kAlarmSlots; ++slot) {
    EXPECT_EQ(tag.limitAlarms().limits[slot].limit, limits[slot]);
    EXPECT_EQ(tag.limitAlarms().limits[slot].enabled, 0);
    EXPECT_EQ(tag.limitAlarms().limits[slot].severity, 200u);
  }
  EXPECT_GE(Ticks(tag.timestamp), before);
  EXPECT_LE(Ticks(tag.timestamp), after);
}

TEST(ProcessTagTest, StandardPropertyIdsAreRefused) {
  CProcessTag tag;
  // Ids 0 to 6 are refused and leave the list empty; 7 is the lowest id a host may set.
  for (DWORD id = 0; id <= 6; ++id) EXPECT_FALSE(SetProperty(tag, id, OLESTR("x"), Value::I4(1).get())) << id;
  EXPECT_TRUE(tag.properties().empty());
  EXPECT_TRUE(SetProperty(tag, 7, OLESTR("first host property"), Value::I4(7).get()));
  EXPECT_EQ(tag.properties().size(), 1u);
}

TEST(ProcessTagTest, SettingAPropertyAgainReplacesItInPlace) {
  CProcessTag tag;
  ASSERT_TRUE(SetProperty(tag, 5000, OLESTR("first"), Value::I4(1).get()));
  ASSERT_TRUE(SetProperty(tag, 100, OLESTR("other"), Value::R8(2.5).get()));
  ASSERT_TRUE(SetProperty(tag, 5000, OLESTR("second"), Value::Str(OLESTR("text")).get()));
  ASSERT_EQ(tag.properties().size(), 2u);
  // Properties keep the order in which they were first set, not id order: 5000 stays ahead of 100
  // even after its description, value and type have all been replaced.
  EXPECT_EQ(tag.properties()[0]->id, 5000u);
  EXPECT_EQ(tag.properties()[0]->description, orv::WString(OLESTR("second")));
  EXPECT_EQ(BstrText(tag.properties()[0]->value), orv::WString(OLESTR("text")));
  EXPECT_EQ(tag.properties()[1]->id, 100u);
  EXPECT_EQ(tag.findProperty(100)->value.dblVal, 2.5);
  EXPECT_EQ(tag.findProperty(8), nullptr);
}

TEST(ProcessTagTest, APropertyWithANullDescriptionHasAnEmptyOne) {
  CProcessTag tag;
  ASSERT_TRUE(SetProperty(tag, 7, nullptr, Value::I4(1).get()));
  EXPECT_TRUE(tag.properties()[0]->description.empty());
}

TEST(ProcessTagTest, APropertyValueIsADeepCopy) {
  CProcessTag tag;
  {
    Value text = Value::Str(OLESTR("engineering units"));
    ASSERT_TRUE(SetProperty(tag, 100, OLESTR("units"), text.get()));
  }  // the caller's string is gone
  EXPECT_EQ(BstrText(tag.findProperty(100)->value), orv::WString(OLESTR("engineering units")));
}

TEST(CopyValueTest, CopiesDeeplyAndTakesTheSourceType) {
  CProcessTag tag;
  Value text = Value::Str(OLESTR("running"));
  orv::ScopedVariant replaced;
  ASSERT_TRUE(orv::ReplaceValue(tag.value, text.get(), replaced));
  EXPECT_EQ(replaced.get().vt, VT_R4);  // the old value, for the caller to release
  EXPECT_EQ(tag.value.vt, VT_BSTR);
  // A different string pointer with the same text shows that the string was duplicated, so the
  // record and the caller can each free their own.
  EXPECT_NE(tag.value.bstrVal, text.get().bstrVal);
  EXPECT_EQ(BstrText(tag.value), orv::WString(OLESTR("running")));
}

TEST(CopyValueTest, RefusesReferencesAndBadTypesAndKeepsTheOldValue) {
  CProcessTag tag;
  LONG borrowed = 9;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_I4 | VT_BYREF;
  // Points at a local variable, so a stored reference would dangle once this function returns.
  byRef.plVal = &borrowed;
  orv::ScopedVariant replaced;
  EXPECT_FALSE(orv::ReplaceValue(tag.value, byRef, replaced));
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x0FFF;
  EXPECT_FALSE(orv::ReplaceValue(tag.value, bad, replaced));
  // Both refused calls share this holder; finding it still empty shows that neither moved the old
  // value out.
  EXPECT_EQ(replaced.get().vt, VT_EMPTY);
  EXPECT_EQ(tag.value.vt, VT_R4);
}

TEST(ProcessTagTest, DestroyingANodeDestroysItsSubtree) {
  auto top = std::make_unique<CProcessTag>();
  CProcessTag* node = top.get();
  // Each step hangs one child under the current node and descends into it, giving a single chain
  // of 100,000 levels below the top. Every child also carries a string property, so destruction
  // has data to free at each level.
  for (int depth = 0; depth < 100000; ++depth) {
    node->editChildren().push_back(std::make_unique<CProcessTag>());
    node->children().back()->parent = node;
    SetProperty(*node->children().back(), 7, OLESTR("p"), Value::Str(OLESTR("v")).get());
    node = node->children().back().get();
  }
  top.reset();  // a chain this deep would exhaust the stack if destruction recursed
  SUCCEED();
}

}  // namespace
