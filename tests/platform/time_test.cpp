// Time services: FILETIME <-> SYSTEMTIME, the current time, local time and
// the OLE Automation date. Every table runs on both builds; the few cases
// where Orvane's Linux backend deliberately refuses what Windows accepts are
// Linux-only and say so.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "orvane/platform.h"
#include "platform/local_zone.h"
#include "platform/system_clock.h"
#include "platform/under_wine.h"

namespace {

uint64_t ticksOf(const FILETIME& ft) {
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME fileTime(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(ticks);
  ft.dwHighDateTime = DWORD(ticks >> 32);
  return ft;
}

SYSTEMTIME systemTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int dow = 0) {
  SYSTEMTIME st;
  st.wYear = WORD(y);
  st.wMonth = WORD(mo);
  st.wDayOfWeek = WORD(dow);
  st.wDay = WORD(d);
  st.wHour = WORD(h);
  st.wMinute = WORD(mi);
  st.wSecond = WORD(s);
  st.wMilliseconds = WORD(ms);
  return st;
}

std::string show(const SYSTEMTIME& st) {
  char text[64];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", st.wYear, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return text;
}

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kHour = 3600;

// ---------------------------------------------------------------------------
// FILETIME <-> SYSTEMTIME

struct CalendarCase {
  SYSTEMTIME st;  // with its day of the week (0 = Sunday)
  uint64_t ticks;
};

const CalendarCase kCalendarCases[] = {
    {systemTime(1601, 1, 1, 0, 0, 0, 0, 1), 0},
    {systemTime(1601, 1, 1, 0, 0, 0, 1, 1), 10000},
    {systemTime(1970, 1, 1, 0, 0, 0, 0, 4), 116444736000000000ULL},
    {systemTime(1753, 1, 1, 0, 0, 0, 0, 1), 47966688000000000ULL},
    {systemTime(2000, 2, 29, 12, 34, 56, 789, 2), 125963012967890000ULL},
    {systemTime(2024, 7, 1, 8, 0, 0, 0, 1), 133642944000000000ULL},
    {systemTime(9999, 12, 31, 23, 59, 59, 999, 5), 2650467743999990000ULL},
};

TEST(FileTimeCalendar, ConvertsBothWaysWithTheDayOfTheWeek) {
  for (const CalendarCase& c : kCalendarCases) {
    SCOPED_TRACE(show(c.st));
    SYSTEMTIME in = c.st;
    in.wDayOfWeek = 3;  // ignored on the way in
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&in, &ft));
    EXPECT_EQ(ticksOf(ft), c.ticks);
    SYSTEMTIME out;
    const FILETIME back = fileTime(c.ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&back, &out));
    EXPECT_EQ(show(out), show(c.st));
  }
}

TEST(FileTimeCalendar, DropsTicksBelowAMillisecond) {
  const FILETIME ft = fileTime(116444736000000000ULL + 9999);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(show(st), show(systemTime(1970, 1, 1, 0, 0, 0, 0, 4)));
}

TEST(FileTimeCalendar, LargestFileTime) {
  const FILETIME ft = fileTime(0x7FFFFFFFFFFFFFFFULL);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(show(st), show(systemTime(30828, 9, 14, 2, 48, 5, 477, 4)));
  const FILETIME beyond = fileTime(0x8000000000000000ULL);
  EXPECT_FALSE(FileTimeToSystemTime(&beyond, &st));
}

TEST(FileTimeCalendar, InvalidFieldsAreRefused) {
  const SYSTEMTIME invalid[] = {
      systemTime(1600, 12, 31),
      systemTime(2020, 0, 1),
      systemTime(2020, 13, 1),
      systemTime(2020, 1, 0),
      systemTime(2020, 1, 32),
      systemTime(2020, 4, 31),
      systemTime(2000, 2, 30),
      systemTime(2020, 1, 1, 24),
      systemTime(2020, 1, 1, 0, 60),
      systemTime(2020, 1, 1, 0, 0, 60),
      systemTime(2020, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME& st : invalid) {
    SCOPED_TRACE(show(st));
    FILETIME ft = fileTime(12345);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
  }
  // Wine takes 29 February of any year; Windows checks for a leap year.
  if (!runningUnderWine()) {
    const SYSTEMTIME notLeap[] = {systemTime(1900, 2, 29), systemTime(2021, 2, 29)};
    for (const SYSTEMTIME& st : notLeap) {
      SCOPED_TRACE(show(st));
      FILETIME ft = fileTime(12345);
      EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    }
  }
  const SYSTEMTIME leapDay = systemTime(2000, 2, 29);
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&leapDay, &ft)) << "2000 is a leap year";
}

#ifndef _WIN32
// Windows dereferences null pointers here; Orvane refuses them.
TEST(FileTimeCalendar, NullPointersAreRefused) {
  SYSTEMTIME st = systemTime(2020, 1, 1);
  FILETIME ft = fileTime(0);
  EXPECT_FALSE(SystemTimeToFileTime(nullptr, &ft));
  EXPECT_FALSE(SystemTimeToFileTime(&st, nullptr));
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
  EXPECT_FALSE(FileTimeToSystemTime(&ft, nullptr));
  EXPECT_FALSE(FileTimeToLocalFileTime(nullptr, &ft));
  EXPECT_FALSE(LocalFileTimeToFileTime(&ft, nullptr));
  EXPECT_EQ(CoFileTimeNow(nullptr), E_INVALIDARG);
}
#endif

// ---------------------------------------------------------------------------
// The current time

TEST(CurrentTime, AllClocksAgree) {
  FILETIME before, viaCom, after;
  SYSTEMTIME calendar;
  GetSystemTimeAsFileTime(&before);
  ASSERT_EQ(CoFileTimeNow(&viaCom), S_OK);
  GetSystemTime(&calendar);
  GetSystemTimeAsFileTime(&after);

  EXPECT_LE(ticksOf(before), ticksOf(viaCom));
  EXPECT_LE(ticksOf(viaCom), ticksOf(after));
  FILETIME fromCalendar;
  ASSERT_TRUE(SystemTimeToFileTime(&calendar, &fromCalendar));
  EXPECT_LE(ticksOf(before), ticksOf(fromCalendar) + 10000) << "the calendar drops the sub-millisecond ticks";
  EXPECT_LE(ticksOf(fromCalendar), ticksOf(after));
  EXPECT_GE(calendar.wYear, 2024);
}

// The library's own clock keeps to the system time within one clock tick
// (Windows' coarsest is 15.625 ms), never runs ahead of it, and never goes
// back, also when many threads read it as the tick moves.
TEST(CurrentTime, TheLibraryClockIsTheSystemTimeAtTheTick) {
  constexpr uint64_t kCoarsestTick = 156250;  // 15.625 ms in 100 ns units
  constexpr uint64_t kSlack = 20000;          // 2 ms for a busy machine
  for (int round = 0; round < 50; ++round) {
    FILETIME before, after;
    GetSystemTimeAsFileTime(&before);
    const uint64_t stamp = ticksOf(orv::platform::TickSystemTime());
    GetSystemTimeAsFileTime(&after);
    EXPECT_LE(stamp, ticksOf(after));
    EXPECT_GE(stamp + kCoarsestTick + kSlack, ticksOf(before));
    Sleep(1);
  }
}

TEST(CurrentTime, TheLibraryClockNeverGoesBackOnAnyThread) {
  constexpr int kThreads = 4;
  std::atomic<uint64_t> latest{0};
  std::atomic<int> wentBack{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&] {
      uint64_t mine = 0;
      const DWORD end = GetTickCount() + 100;
      while (static_cast<LONG>(GetTickCount() - end) < 0) {
        // What any thread saw before this reading, this one must not undercut.
        const uint64_t seen = latest.load(std::memory_order_acquire);
        const uint64_t now = ticksOf(orv::platform::TickSystemTime());
        if (now < seen || now < mine) wentBack.fetch_add(1);
        mine = now;
        uint64_t expected = latest.load(std::memory_order_relaxed);
        while (expected < now && !latest.compare_exchange_weak(expected, now, std::memory_order_release)) {
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wentBack.load(), 0);
}

// ---------------------------------------------------------------------------
// Local time

// The offset FileTimeToLocalFileTime applies to a UTC time, in seconds.
int64_t localOffsetAt(uint64_t utcTicks) {
  const FILETIME utc = fileTime(utcTicks);
  FILETIME local;
  EXPECT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  return (int64_t(ticksOf(local)) - int64_t(utcTicks)) / int64_t(kTicksPerSecond);
}

const uint64_t kWinterNoon = 133485840000000000ULL;  // 2024-01-01 12:00 UTC
const uint64_t kSummerNoon = 133643088000000000ULL;  // 2024-07-01 12:00 UTC

// Whatever the machine's zone: the same offset for a winter and a summer date
// (the offset in force now, as Windows applies it), a sane size, and
// LocalFileTimeToFileTime undoing it.
TEST(LocalTime, UsesTheOffsetInForceNowAndRoundTrips) {
  const int64_t winter = localOffsetAt(kWinterNoon);
  const int64_t summer = localOffsetAt(kSummerNoon);
  EXPECT_EQ(winter, summer);
  EXPECT_EQ(winter % (15 * 60), 0);
  EXPECT_LE(std::llabs(winter), 14 * kHour);

  const FILETIME utc = fileTime(kSummerNoon);
  FILETIME local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(ticksOf(back), kSummerNoon);
}

// The zone the whole process was started in, on both builds: ctest runs this
// suite a second time with TZ set and ORVANE_EXPECTED_OFFSET_MINUTES giving the
// offset that zone must produce (Wine reads TZ once, when the process starts).
TEST(LocalTimeInStartZone, AppliesTheZoneOfTheProcess) {
  const char* expected = getenv("ORVANE_EXPECTED_OFFSET_MINUTES");
  if (!expected) GTEST_SKIP() << "run by the platform_local_time test, with a fixed TZ";
  const int64_t offset = std::atoll(expected) * 60;
  EXPECT_EQ(localOffsetAt(kWinterNoon), offset);
  EXPECT_EQ(localOffsetAt(kSummerNoon), offset);
  const FILETIME utc = fileTime(kWinterNoon);
  FILETIME local, back;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(ticksOf(back), kWinterNoon);
}

#ifndef _WIN32
// The C library's standard-time offset, as groups take it for their time
// bias: minutes west of UTC, so a zone east of it is negative. (On Windows
// the C run time parses only its own TZ syntax, which this zone name is not.)
TEST(LocalTimeInStartZone, StandardBiasIsMinutesWestOfUtc) {
  const char* expected = getenv("ORVANE_EXPECTED_OFFSET_MINUTES");
  if (!expected) GTEST_SKIP() << "run by the platform_local_time test, with a fixed TZ";
  EXPECT_EQ(orv::platform::StandardZoneBiasMinutes(), -std::atoi(expected));
}
#endif

#ifndef _WIN32
// The zone comes from TZ here. On Windows the zone is the system's setting
// and TZ does not reach FileTimeToLocalFileTime, so these cases are Linux-only.
class LocalTimeUnderTz : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(LocalTimeUnderTz, FixedZones) {
  const struct {
    const char* tz;
    int64_t offset;
  } zones[] = {{"UTC0", 0},
               {"ORV-5", 5 * kHour},
               {"ORV+3:30", -(3 * kHour + 30 * 60)},
               {"ORV-13:45", 13 * kHour + 45 * 60}};
  for (const auto& zone : zones) {
    SCOPED_TRACE(zone.tz);
    useZone(zone.tz);
    EXPECT_EQ(localOffsetAt(kWinterNoon), zone.offset);
    EXPECT_EQ(localOffsetAt(kSummerNoon), zone.offset);
  }
}

TEST_F(LocalTimeUnderTz, ZoneWithDaylightSavingAppliesTodaysOffsetToEveryDate) {
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const int64_t winter = localOffsetAt(kWinterNoon);
  EXPECT_TRUE(winter == 1 * kHour || winter == 2 * kHour) << winter;
  EXPECT_EQ(localOffsetAt(kSummerNoon), winter);
}

TEST_F(LocalTimeUnderTz, ChangeOfZoneTakesEffectAtOnce) {
  useZone("ORV-2");
  EXPECT_EQ(localOffsetAt(kWinterNoon), 2 * kHour);
  useZone("ORV+7");
  EXPECT_EQ(localOffsetAt(kWinterNoon), -7 * kHour);
}

// Windows wraps around at the ends of the FILETIME range; Orvane refuses.
TEST_F(LocalTimeUnderTz, ShiftOutOfRangeIsRefused) {
  useZone("ORV+3");
  const FILETIME first = fileTime(0);
  FILETIME out = fileTime(7);
  EXPECT_FALSE(FileTimeToLocalFileTime(&first, &out));
  useZone("ORV-3");
  const FILETIME last = fileTime(0x7FFFFFFFFFFFFFFFULL);
  EXPECT_FALSE(FileTimeToLocalFileTime(&last, &out));
  EXPECT_TRUE(LocalFileTimeToFileTime(&last, &out));
}
#endif

// ---------------------------------------------------------------------------
// OLE Automation dates

struct AutomationCase {
  SYSTEMTIME st;  // with its day of the week
  double date;
};

const double kSecond = 1.0 / 86400.0;

const AutomationCase kAutomationCases[] = {
    {systemTime(1899, 12, 30, 0, 0, 0, 0, 6), 0.0},
    {systemTime(1899, 12, 30, 12, 0, 0, 0, 6), 0.5},
    {systemTime(1899, 12, 31, 0, 0, 0, 0, 0), 1.0},
    {systemTime(1900, 1, 1, 0, 0, 0, 0, 1), 2.0},
    {systemTime(1900, 3, 1, 0, 0, 0, 0, 4), 61.0},
    {systemTime(1899, 12, 29, 0, 0, 0, 0, 5), -1.0},
    {systemTime(1899, 12, 29, 6, 0, 0, 0, 5), -1.25},  // the fraction counts forwards
    {systemTime(1899, 12, 29, 18, 0, 0, 0, 5), -1.75},
    {systemTime(1899, 12, 28, 12, 0, 0, 0, 4), -2.5},
    {systemTime(1753, 1, 1, 0, 0, 0, 0, 1), -53688.0},
    {systemTime(2000, 1, 1, 0, 0, 0, 0, 6), 36526.0},
    {systemTime(2000, 1, 1, 23, 59, 59, 0, 6), 36526.0 + 86399 * kSecond},
    {systemTime(100, 1, 1, 0, 0, 0, 0, 5), -657434.0},
    {systemTime(100, 1, 1, 23, 59, 59, 0, 5), -657434.0 - 86399 * kSecond},
    {systemTime(9999, 12, 31, 0, 0, 0, 0, 5), 2958465.0},
    {systemTime(9999, 12, 31, 23, 59, 59, 0, 5), 2958465.0 + 86399 * kSecond},
};

TEST(AutomationDate, ConvertsBothWays) {
  for (const AutomationCase& c : kAutomationCases) {
    SCOPED_TRACE(show(c.st));
    SYSTEMTIME in = c.st;
    in.wDayOfWeek = 3;  // ignored on the way in
    double date = -99;
    ASSERT_EQ(SystemTimeToVariantTime(&in, &date), TRUE);
    EXPECT_NEAR(date, c.date, 1e-9);
    SYSTEMTIME out;
    ASSERT_EQ(VariantTimeToSystemTime(c.date, &out), TRUE);
    EXPECT_EQ(show(out), show(c.st));
  }
}

TEST(AutomationDate, FractionOfADateJustBeforeTheEpochCountsForwardsToo) {
  SYSTEMTIME st;
  ASSERT_EQ(VariantTimeToSystemTime(-0.25, &st), TRUE);
  EXPECT_EQ(show(st), show(systemTime(1899, 12, 30, 6, 0, 0, 0, 6)));
}

TEST(AutomationDate, MillisecondsAreIgnoredOnTheWayIn) {
  SYSTEMTIME st = systemTime(2000, 1, 1, 10, 0, 0, 999);
  double date = 0;
  ASSERT_EQ(SystemTimeToVariantTime(&st, &date), TRUE);
  EXPECT_NEAR(date, 36526.0 + 10.0 / 24.0, 1e-9);
}

TEST(AutomationDate, RoundsToTheNearestSecondAndReportsNoMilliseconds) {
  const struct {
    double date;
    SYSTEMTIME expected;
  } cases[] = {
      {0.5 + 0.4 * kSecond, systemTime(1899, 12, 30, 12, 0, 0, 0, 6)},
      {0.5 + 0.6 * kSecond, systemTime(1899, 12, 30, 12, 0, 1, 0, 6)},
      {0.5 - 0.4 * kSecond, systemTime(1899, 12, 30, 12, 0, 0, 0, 6)},
      {36526.0 + 59.7 * kSecond, systemTime(2000, 1, 1, 0, 1, 0, 0, 6)},          // carries into the minute
      {36527.0 - 0.3 * kSecond, systemTime(2000, 1, 2, 0, 0, 0, 0, 0)},           // and into the next day
      {-1.0 - (86400 - 0.3) * kSecond, systemTime(1899, 12, 30, 0, 0, 0, 0, 6)},  // the day after 29 December
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    SYSTEMTIME st;
    ASSERT_EQ(VariantTimeToSystemTime(c.date, &st), TRUE);
    SYSTEMTIME expected = c.expected;
    // Wine keeps the day of the week from before a carry into the next day.
    if (runningUnderWine()) expected.wDayOfWeek = st.wDayOfWeek;
    EXPECT_EQ(show(st), show(expected));
  }
}

TEST(AutomationDate, DatesOutsideYears100To9999AreRefused) {
  const double outside[] = {-657435.0, -657435.5, 2958466.0, 2958466.5, 1e300, -1e300};
  for (double date : outside) {
    SCOPED_TRACE(date);
    SYSTEMTIME st = systemTime(1, 1, 1);
    EXPECT_EQ(VariantTimeToSystemTime(date, &st), FALSE);
  }
  SYSTEMTIME st;
  EXPECT_EQ(VariantTimeToSystemTime(-657434.99, &st), TRUE) << "late on 1 January 100";
  EXPECT_EQ(st.wYear, 100);
}

TEST(AutomationDate, InvalidFieldsAreRefused) {
  const SYSTEMTIME invalid[] = {systemTime(2000, 13, 1), systemTime(2000, 1, 32), systemTime(10000, 1, 1)};
  for (const SYSTEMTIME& st : invalid) {
    SCOPED_TRACE(show(st));
    SYSTEMTIME in = st;
    double date = 0;
    EXPECT_EQ(SystemTimeToVariantTime(&in, &date), FALSE);
  }
}

#ifndef _WIN32
// Windows rolls impossible fields over (30 February becomes 1 or 2 March,
// 25 o'clock the next day) and reads years below 100 as two-digit years;
// Orvane refuses them, so a host's mistake is seen, not silently moved.
TEST(AutomationDate, ImpossibleFieldsAreRefusedNotRolledOver) {
  const SYSTEMTIME invalid[] = {
      systemTime(2000, 2, 30),       systemTime(2001, 2, 29),          systemTime(2000, 4, 31),
      systemTime(2000, 0, 1),        systemTime(2000, 1, 0),           systemTime(2000, 1, 1, 24),
      systemTime(2000, 1, 1, 0, 60), systemTime(2000, 1, 1, 0, 0, 60), systemTime(99, 12, 31)};
  for (const SYSTEMTIME& st : invalid) {
    SCOPED_TRACE(show(st));
    SYSTEMTIME in = st;
    double date = 0;
    EXPECT_EQ(SystemTimeToVariantTime(&in, &date), FALSE);
  }
}

// Windows' range test lets NaN through and makes up a date; Orvane refuses it.
TEST(AutomationDate, NotANumberIsRefused) {
  SYSTEMTIME st;
  EXPECT_EQ(VariantTimeToSystemTime(NAN, &st), FALSE);
}

// The last second of 9999 rounded up would be year 10000.
TEST(AutomationDate, RoundingPastTheLastDayIsRefused) {
  SYSTEMTIME st;
  EXPECT_EQ(VariantTimeToSystemTime(2958466.0 - 0.2 * kSecond, &st), FALSE);
}

// Windows dereferences null pointers here; Orvane refuses them.
TEST(AutomationDate, NullPointersAreRefused) {
  SYSTEMTIME st = systemTime(2000, 1, 1);
  double date = 0;
  EXPECT_EQ(SystemTimeToVariantTime(nullptr, &date), FALSE);
  EXPECT_EQ(SystemTimeToVariantTime(&st, nullptr), FALSE);
  EXPECT_EQ(VariantTimeToSystemTime(0.0, nullptr), FALSE);
}
#endif

}  // namespace
