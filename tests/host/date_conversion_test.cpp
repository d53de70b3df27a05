/*
 * Checks the two conversions between a VB date, a double counting days from 1899-12-30, and a
 * FILETIME, which counts 100 ns ticks from 1601-01-01. One table is run in both directions, then
 * come rounding, random round trips and refused input. The conversions need no library state, so
 * these are plain tests without the host fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "host/host_fixture.h"

namespace {

using orv::test::FileTimeOf;
using orv::test::Ticks;

// 86400 seconds of 10,000,000 ticks each.
constexpr uint64_t kTicksPerDay = 864000000000ull;
constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kEpoch1899 = 109205 * kTicksPerDay;  // 1899-12-30 as a FILETIME

struct DateCase {
  double date;
  uint64_t ticks;
};

const DateCase kBothWays[] = {
    {0.0, kEpoch1899},                                        // 1899-12-30 00:00
    {1.0, kEpoch1899 + kTicksPerDay},                         // 1899-12-31
    {2.5, kEpoch1899 + 2 * kTicksPerDay + kTicksPerDay / 2},  // 1900-01-01 12:00
    {-1.25, kEpoch1899 - kTicksPerDay + kTicksPerDay / 4},    // 1899-12-29 06:00: the fraction counts forward
    {-1.75, kEpoch1899 - kTicksPerDay / 4},                   // 1899-12-29 18:00
    {-2.75, kEpoch1899 - kTicksPerDay - kTicksPerDay / 4},    // 1899-12-28 18:00
    {25569.0, 116444736000000000ull},                         // 1970-01-01
    {36526.0, 125911584000000000ull},                         // 2000-01-01
    {-109205.0, 0},                                           // 1601-01-01, the FILETIME epoch
    {-109205.5, kTicksPerDay / 2},                            // 1601-01-01 12:00
    {2958465.0, (109205ull + 2958465ull) * kTicksPerDay},     // 9999-12-31
};

TEST(DateConversionTest, DatesToFileTimes) {
  for (const DateCase& c : kBothWays) {
    FILETIME ft{};
    ASSERT_TRUE(ConvertVBDateToFileTime1(&c.date, &ft)) << c.date;
    EXPECT_EQ(Ticks(ft), c.ticks) << c.date;
  }
}

TEST(DateConversionTest, FileTimesToDates) {
  for (const DateCase& c : kBothWays) {
    const FILETIME ft = FileTimeOf(c.ticks);
    // A value that is not in the table, so an output left unwritten would show.
    DATE date = 12345.0;
    ASSERT_TRUE(ConvertFileTimeToVBDate1(&ft, &date)) << c.ticks;
    EXPECT_EQ(date, c.date) << c.ticks;
  }
}

TEST(DateConversionTest, MillisecondsSurviveAndFinerTicksRound) {
  // This fraction has no exact binary form, so the conversion has to round to the nearest
  // millisecond to give exactly 10000 ticks.
  const double oneMsAfter1970 = 25569.0 + 1.0 / 86400000.0;
  FILETIME ft{};
  ASSERT_TRUE(ConvertVBDateToFileTime1(&oneMsAfter1970, &ft));
  EXPECT_EQ(Ticks(ft), 116444736000000000ull + kTicksPerMs);

  DATE date = 0;
  // 4999 ticks are just under half a millisecond and round down; the 5000 below are exactly half
  // and round up.
  FILETIME below = FileTimeOf(116444736000000000ull + 4999);
  ASSERT_TRUE(ConvertFileTimeToVBDate1(&below, &date));
  EXPECT_EQ(date, 25569.0);
  FILETIME above = FileTimeOf(116444736000000000ull + 5000);
  ASSERT_TRUE(ConvertFileTimeToVBDate1(&above, &date));
  EXPECT_EQ(date, oneMsAfter1970);
}

TEST(DateConversionTest, RoundTripsAreExactToTheMillisecond) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random(7);
  // The last millisecond of 9999-12-31. Doubles of that size are about 0.04 ms apart, fine enough
  // to recover the right millisecond.
  const uint64_t lastMs = (109205ull + 2958466ull) * 86400000ull - 1;
  for (int i = 0; i < 20000; ++i) {
    const uint64_t ms = random() % lastMs;
    const FILETIME ft = FileTimeOf(ms * kTicksPerMs);
    DATE date = 0;
    ASSERT_TRUE(ConvertFileTimeToVBDate1(&ft, &date)) << ms;
    FILETIME back{};
    ASSERT_TRUE(ConvertVBDateToFileTime1(&date, &back)) << ms;
    ASSERT_EQ(Ticks(back), Ticks(ft)) << "ms " << ms << " date " << date;
  }
}

TEST(DateConversionTest, RefusesWhatCannotBeConvertedAndLeavesTheOutputAlone) {
  // NaN is false in every ordered comparison, so a plain range check can miss it. -109206 is the
  // day before the FILETIME epoch and 2958466 the day after 9999-12-31, each the first whole day
  // out of range.
  const double refused[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            -109206.0,
                            -200000.0,
                            2958466.0,
                            1e300};
  for (double date : refused) {
    FILETIME ft = FileTimeOf(77);
    EXPECT_FALSE(ConvertVBDateToFileTime1(&date, &ft)) << date;
    EXPECT_EQ(Ticks(ft), 77u);
  }
  const uint64_t tooLate[] = {(109205ull + 2958466ull) * kTicksPerDay, 0xFFFFFFFFFFFFFFFFull};
  for (uint64_t ticks : tooLate) {
    const FILETIME ft = FileTimeOf(ticks);
    DATE date = 5.0;
    EXPECT_FALSE(ConvertFileTimeToVBDate1(&ft, &date)) << ticks;
    EXPECT_EQ(date, 5.0);
  }
  // Both values can be converted, so the null pointer alone causes each refusal.
  DATE date = 1.0;
  FILETIME ft{};
  EXPECT_FALSE(ConvertVBDateToFileTime1(nullptr, &ft));
  EXPECT_FALSE(ConvertVBDateToFileTime1(&date, nullptr));
  EXPECT_FALSE(ConvertFileTimeToVBDate1(nullptr, &date));
  EXPECT_FALSE(ConvertFileTimeToVBDate1(&ft, nullptr));
}

}  // namespace
