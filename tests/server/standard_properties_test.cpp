// The standard properties computed from a tag record, and the host's own
// properties after them.
#include "server/standard_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/library_state.h"
#include "orvane/opc.h"
#include "tagdb/test_values.h"

namespace {

using orv::test::Value;

constexpr HRESULT kInvalidPid = OPC_E_INVALID_PID;

// 2024-01-15 12:00:00.750 UTC as a file time.
constexpr uint64_t kMidJanuaryNoonTicks = 133497936007500000ull;

// Splits a 64-bit count of 100-nanosecond ticks into the two 32-bit halves of a FILETIME; the
// first cast keeps only the low half.
FILETIME FileTimeOf(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// Compares the types first, then only the union member that the type selects. A type without a
// case here counts as different, so a new TagCase of another type needs its own case.
bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_I2:
      return a.iVal == b.iVal;
    case VT_I4:
      return a.lVal == b.lVal;
    case VT_R4:
      return a.fltVal == b.fltVal;
    case VT_R8:
      return a.dblVal == b.dblVal;
    case VT_BOOL:
      return a.boolVal == b.boolVal;
    case VT_BSTR:
      return orv::test::BstrText(a) == orv::test::BstrText(b);
    default:
      return false;
  }
}

// One tag record to test with. The label becomes part of the test's name, so it must be unique and
// hold only characters that GoogleTest accepts there.
struct TagCase {
  const char* label;
  Value value;
  WORD quality;
  DWORD accessRights;
};

class StandardPropertyTest : public ::testing::TestWithParam<TagCase> {
 protected:
  // Fills the record from the parameter before each test body. A failed assertion here keeps the
  // body from running on a half-filled tag.
  void SetUp() override {
    const TagCase& c = GetParam();
    orv::ScopedVariant replaced;
    ASSERT_TRUE(orv::ReplaceValue(tag_.value, c.value.get(), replaced));
    tag_.quality = c.quality;
    tag_.accessRights = c.accessRights;
    tag_.handle = 42;
    tag_.timestamp = FileTimeOf(kMidJanuaryNoonTicks);
  }

  // Uses EXPECT rather than ASSERT, so a failed read names its id and the test goes on with
  // whatever value came back.
  Value read(DWORD id) {
    Value v;
    EXPECT_EQ(orv::ReadProperty(tag_, id, v.out()), S_OK) << "property " << id;
    return v;
  }

  orv::CProcessTag tag_;
};

TEST_P(StandardPropertyTest, ComputesTheSixFromTheRecord) {
  const TagCase& c = GetParam();
  const Value type = read(1);
  EXPECT_EQ(type.vt(), VT_I2);
  // The type travels as a number inside a VT_I2: the R4 case expects 4, the BSTR case 8.
  EXPECT_EQ(type.get().iVal, static_cast<SHORT>(c.value.vt()));

  const Value value = read(2);
  EXPECT_EQ(value.vt(), c.value.vt());
  EXPECT_TRUE(SameValue(value.get(), c.value.get()));
  if (c.value.vt() == VT_BSTR) {
    EXPECT_NE(value.get().bstrVal, c.value.get().bstrVal);  // a copy of its own
  }

  const Value quality = read(3);
  EXPECT_EQ(quality.vt(), VT_I2);
  // The quality is unsigned but is carried in a signed 16-bit member, so it is cast back before
  // comparing.
  EXPECT_EQ(static_cast<WORD>(quality.get().iVal), c.quality);

  const Value stamp = read(4);
  EXPECT_EQ(stamp.vt(), VT_DATE);
  // Whole seconds in every zone (zones are whole minutes from UTC).
  const double seconds = stamp.get().date * 86400.0;
  // Had the 750 ms been kept, the distance to the nearest second would be 0.25, far above the
  // tolerance. The tolerance only absorbs the rounding of a day count held in a double.
  EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
  // Day 45306 is 15 January 2024, and .5 is noon. No zone is as much as a full day from UTC, so a
  // margin of 1.0 holds everywhere.
  EXPECT_NEAR(stamp.get().date, 45306.5, 1.0);  // mid-January 2024 in any zone

  const Value rights = read(5);
  EXPECT_EQ(rights.vt(), VT_I4);
  EXPECT_EQ(rights.get().lVal, static_cast<LONG>(c.accessRights));

  const Value scanRate = read(6);
  EXPECT_EQ(scanRate.vt(), VT_R4);
  // SetUp gives the tag no scan rate, so the same 10.0 is expected for every case.
  EXPECT_EQ(scanRate.get().fltVal, 10.0f);
}

TEST_P(StandardPropertyTest, ListsTheSixThenTheHostsOwn) {
  orv::ScopedVariant replaced;
  // 5000 is set before 101 on purpose: the expected table lists them in that order, which shows
  // that the host's own rows are not sorted by id.
  ASSERT_TRUE(
      tag_.setProperty(5000, OLESTR("Engineering Units"), Value::Str(OLESTR("degC")).get(), replaced));
  ASSERT_TRUE(tag_.setProperty(101, OLESTR("Description"), Value::I2(3).get(), replaced));
  // Declared outside the locked block so that the rows outlive the guard and are checked after the
  // lock is released.
  std::vector<orv::PropertyRow> rows;
  {
    orv::LockGuard guard(orv::Library().lock);  // read with the global lock held
    rows = orv::PropertyRowsOf(tag_);
  }
  // Must stop the test on a mismatch, because the loop below indexes the eight-entry table by the
  // number of rows returned.
  ASSERT_EQ(rows.size(), 8u);
  const orv::PropertyRow standard[] = {
      {1, OLESTR("Item Canonical Data Type"), VT_I2},
      {2, OLESTR("Item Value"), GetParam().value.vt()},  // the tag's own type
      {3, OLESTR("Item Quality"), VT_I2},
      {4, OLESTR("Item Timestamp"), VT_DATE},
      {5, OLESTR("Item Access Rights"), VT_I4},
      {6, OLESTR("Server Scan Rate"), VT_R4},
      {5000, OLESTR("Engineering Units"), VT_BSTR},
      {101, OLESTR("Description"), VT_I2},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, standard[i].id) << "row " << i;
    EXPECT_EQ(orv::WString(rows[i].description), standard[i].description) << "row " << i;
    EXPECT_EQ(rows[i].dataType, standard[i].dataType) << "row " << i;
  }
  EXPECT_EQ(orv::test::BstrText(read(5000).get()), OLESTR("degC"));
  EXPECT_EQ(read(101).get().iVal, 3);
}

TEST_P(StandardPropertyTest, AnswersAnIdTheTagLacksWithInvalidPid) {
  // 0 and 7 lie just outside the standard range. 5000 is missing here although another test sets
  // it, because each test gets a fresh fixture and tag.
  for (DWORD id : {0u, 7u, 99u, 5000u, 0xFFFFFFFFu}) {
    Value v;
    EXPECT_EQ(orv::ReadProperty(tag_, id, v.out()), kInvalidPid) << "property " << id;
    EXPECT_EQ(v.vt(), VT_EMPTY);
    EXPECT_FALSE(orv::HasProperty(tag_, id));
  }
  for (DWORD id = 1; id <= 6; ++id) EXPECT_TRUE(orv::HasProperty(tag_, id));
}

// The values sit where a wrong conversion would show: 1e300 does not fit a float, -32768 is the
// lowest VT_I2, and -7 needs its sign.
INSTANTIATE_TEST_SUITE_P(Types, StandardPropertyTest,
                         ::testing::Values(TagCase{"R4", Value::R4(21.5f), 0x00C0, 1},
                                           TagCase{"I4", Value::I4(-7), 0x0040, 3},
                                           TagCase{"BSTR", Value::Str(OLESTR("Running")), 0x0000, 3},
                                           TagCase{"BOOL", Value::Bool(true), 0x00D8, 1},
                                           TagCase{"R8", Value::R8(1e300), 0x001C, 3},
                                           TagCase{"I2", Value::I2(-32768), 0x00C0, 1}),
                         [](const ::testing::TestParamInfo<TagCase>& info) {
                           return std::string(info.param.label);
                         });

// ctest runs this case again in a zone one hour east of UTC all year (the zone
// must be set before the program starts, as Wine reads it only then).
TEST(ItemTimestampInStartZone, IsTheLocalTimeInWholeSeconds) {
  const char* expected = std::getenv("ORVANE_EXPECTED_OFFSET_MINUTES");
  // An unset variable, another offset or text that is not a number (which atoi turns into 0) skips
  // the test, since the expected hour holds only at UTC+1.
  if (expected == nullptr || std::atoi(expected) != 60)
    GTEST_SKIP() << "run by server_local_time, with TZ set";
  // 12:00:00.750 UTC is 13:00:00 local: the milliseconds are dropped.
  EXPECT_DOUBLE_EQ(orv::LocalTimestampDate(FileTimeOf(kMidJanuaryNoonTicks)), 45306.0 + 13.0 / 24.0);
}

TEST(ItemTimestampTest, IsZeroWhenTheTimeCannotBeConverted) {
  // All bits set is above 0x7FFFFFFFFFFFFFFF, the highest file time that Windows converts, so the
  // conversion has to fail.
  FILETIME beyond;
  beyond.dwLowDateTime = 0xFFFFFFFF;
  beyond.dwHighDateTime = 0xFFFFFFFF;
  EXPECT_EQ(orv::LocalTimestampDate(beyond), 0.0);
}

}  // namespace
