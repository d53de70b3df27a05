// Time for the Linux build: the current time, FILETIME <-> SYSTEMTIME, local
// time, the OLE Automation date, and CoFileTimeNow.
//
// Calendar arithmetic is on day numbers of the proleptic Gregorian calendar
// (the civil-from-days method), so no C library time function is needed
// except for the local time-zone offset.
#include <cmath>
#include <ctime>

#include "orvane/platform.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ULL;  // FILETIME counts 100 ns
constexpr uint64_t kTicksPerMillisecond = 10000ULL;
constexpr int64_t kSecondsPerDay = 86400;
constexpr uint64_t kTicksPerDay = kSecondsPerDay * kTicksPerSecond;

// Days from 1970-01-01 to the given date (negative before it).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = dayOfYear - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  date.year = static_cast<int64_t>(yearOfEra) + era * 400 + (date.month <= 2);
  return date;
}

bool isLeapYear(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool validDateTime(const SYSTEMTIME& st, unsigned firstYear, unsigned lastYear) {
  return st.wYear >= firstYear && st.wYear <= lastYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= daysInMonth(st.wYear, st.wMonth) && st.wHour <= 23 && st.wMinute <= 59 &&
         st.wSecond <= 59;
}

// 1601-01-01, the FILETIME origin, and 1899-12-30, the automation date's.
const int64_t kFileTimeEpochDay = daysFromCivil(1601, 1, 1);
const int64_t kAutomationEpochDay = daysFromCivil(1899, 12, 30);

// Fills the date fields and wDayOfWeek from a day number (days since 1970).
void setDate(int64_t days, SYSTEMTIME* st) {
  const CivilDate date = civilFromDays(days);
  st->wYear = static_cast<WORD>(date.year);
  st->wMonth = static_cast<WORD>(date.month);
  st->wDay = static_cast<WORD>(date.day);
  // 1970-01-01 was a Thursday (4); 0 is Sunday.
  st->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
}

void setTimeOfDay(int64_t seconds, SYSTEMTIME* st) {
  st->wHour = static_cast<WORD>(seconds / 3600);
  st->wMinute = static_cast<WORD>(seconds / 60 % 60);
  st->wSecond = static_cast<WORD>(seconds % 60);
}

uint64_t ticksOf(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME toFileTime(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// The local offset from UTC in force now, in seconds east of Greenwich.
// tzset() first, so a change of TZ since the last call counts.
int64_t currentLocalOffsetSeconds() {
  tzset();
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Shifts a FILETIME by whole seconds; FALSE when the result would leave the
// range of FILETIME values (before 1601 or past the high bit).
BOOL shiftFileTime(const FILETIME* in, int64_t seconds, FILETIME* out) {
  if (in == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticks = static_cast<int64_t>(ticksOf(*in));
  const int64_t shift = seconds * static_cast<int64_t>(kTicksPerSecond);
  if (ticks < 0 || (shift < 0 && ticks < -shift) || (shift > 0 && ticks > INT64_MAX - shift)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = toFileTime(static_cast<uint64_t>(ticks + shift));
  return TRUE;
}

// Automation dates of 1 January 100 and the day after 31 December 9999.
constexpr double kFirstAutomationDay = -657434.0;
constexpr double kEndAutomationDay = 2958466.0;

}  // namespace

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime == nullptr) return;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t sinceUnixEpoch =
      static_cast<uint64_t>(now.tv_sec) * kTicksPerSecond + static_cast<uint64_t>(now.tv_nsec) / 100;
  const uint64_t unixEpoch = static_cast<uint64_t>(-kFileTimeEpochDay) * kTicksPerDay;
  *lpSystemTimeAsFileTime = toFileTime(unixEpoch + sinceUnixEpoch);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, lpSystemTime);
}

HRESULT CoFileTimeNow(FILETIME* lpFileTime) {
  if (lpFileTime == nullptr) return E_INVALIDARG;
  GetSystemTimeAsFileTime(lpFileTime);
  return S_OK;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr || !validDateTime(*lpSystemTime, 1601, 30827) ||
      lpSystemTime->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& st = *lpSystemTime;
  const uint64_t days =
      static_cast<uint64_t>(daysFromCivil(st.wYear, st.wMonth, st.wDay) - kFileTimeEpochDay);
  const uint64_t seconds = static_cast<uint64_t>(st.wHour) * 3600 + st.wMinute * 60u + st.wSecond;
  *lpFileTime =
      toFileTime(days * kTicksPerDay + seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr || (lpFileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint64_t ticks = ticksOf(*lpFileTime);
  const uint64_t inDay = ticks % kTicksPerDay;
  setDate(static_cast<int64_t>(ticks / kTicksPerDay) + kFileTimeEpochDay, lpSystemTime);
  setTimeOfDay(static_cast<int64_t>(inDay / kTicksPerSecond), lpSystemTime);
  lpSystemTime->wMilliseconds = static_cast<WORD>(inDay % kTicksPerSecond / kTicksPerMillisecond);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  return shiftFileTime(lpFileTime, currentLocalOffsetSeconds(), lpLocalFileTime);
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  return shiftFileTime(lpLocalFileTime, -currentLocalOffsetSeconds(), lpFileTime);
}

// Before the automation epoch the whole part counts days backwards while the
// fraction still counts the time of day forwards: 29 December 1899, 06:00 is
// -1.25, not -0.75.
INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime) {
  if (lpSystemTime == nullptr || pvtime == nullptr || !validDateTime(*lpSystemTime, 100, 9999)) return FALSE;
  const SYSTEMTIME& st = *lpSystemTime;
  const double day = static_cast<double>(daysFromCivil(st.wYear, st.wMonth, st.wDay) - kAutomationEpochDay);
  const double timeOfDay = (st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond) / kSecondsPerDay;
  *pvtime = day >= 0 ? day + timeOfDay : day - timeOfDay;
  return TRUE;
}

// Rounds to the nearest second (a half second rounds down) and reports
// wMilliseconds 0, as Windows does; a time that rounds up to midnight is the
// next day.
INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr || !(vtime > kFirstAutomationDay - 1.0 && vtime < kEndAutomationDay))
    return FALSE;
  const double wholeDays = vtime < 0 ? std::ceil(vtime) : std::floor(vtime);
  const double secondsInDay = std::fabs(vtime - wholeDays) * kSecondsPerDay;
  int64_t seconds = static_cast<int64_t>(std::floor(secondsInDay));
  if (secondsInDay - static_cast<double>(seconds) > 0.5) ++seconds;
  int64_t day = static_cast<int64_t>(wholeDays) + kAutomationEpochDay;
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++day;
  }
  SYSTEMTIME st;
  setDate(day, &st);
  if (st.wYear > 9999) return FALSE;  // 31 December 9999, 23:59:59.5 and later
  setTimeOfDay(seconds, &st);
  st.wMilliseconds = 0;
  *lpSystemTime = st;
  return TRUE;
}
