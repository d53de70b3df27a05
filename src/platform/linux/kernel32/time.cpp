// Time for the Linux build: the current time, FILETIME <-> SYSTEMTIME, local
// time, the OLE Automation date, and CoFileTimeNow.
//
// Calendar arithmetic is on day numbers (civil_date.h), so no C library time
// function is needed except for the local time-zone offset.
#include <cmath>
#include <ctime>

#include "orvane/platform.h"
#include "platform/linux/kernel32/civil_date.h"
#include "platform/linux/kernel32/zone_lock.h"
#include "platform/system_clock.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ULL;  // FILETIME counts 100 ns
constexpr uint64_t kTicksPerMillisecond = 10000ULL;
constexpr int64_t kSecondsPerDay = 86400;
constexpr uint64_t kTicksPerDay = kSecondsPerDay * kTicksPerSecond;

using orv::platform::CivilDate;
using orv::platform::CivilFromDays;
using orv::platform::DaysFromCivil;
using orv::platform::DaysInMonth;

bool validDateTime(const SYSTEMTIME& st, unsigned firstYear, unsigned lastYear) {
  return st.wYear >= firstYear && st.wYear <= lastYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour <= 23 && st.wMinute <= 59 &&
         st.wSecond <= 59;
}

// 1601-01-01, the FILETIME origin, and 1899-12-30, the automation date's.
const int64_t kFileTimeEpochDay = DaysFromCivil(1601, 1, 1);
const int64_t kAutomationEpochDay = DaysFromCivil(1899, 12, 30);

// Fills the date fields and wDayOfWeek from a day number (days since 1970).
void setDate(int64_t days, SYSTEMTIME* st) {
  const CivilDate date = CivilFromDays(days);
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
  std::lock_guard<std::mutex> hold(orv::platform::ZoneLock());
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

// The system time advances with the system's clock tick, as on Windows, where
// GetSystemTimeAsFileTime (and CoFileTimeNow, GetSystemTime) move by the timer
// interrupt: 15.625 ms by default, 0.5 to 1 ms when a program asks for more.
// The kernel's tick clock (1 to 10 ms by its configuration) costs a quarter of
// the exact clock, whose reading would be most of a host update's cost; it is
// taken whenever its step is no coarser than Windows' default one, and every
// reading of the system time in the process comes from the same clock, so
// two readings never disagree in order.
static clockid_t SystemTimeClock() {
  constexpr long kCoarsestTickNs = 15625000;
  timespec step{};
  if (clock_getres(CLOCK_REALTIME_COARSE, &step) == 0 && step.tv_sec == 0 && step.tv_nsec <= kCoarsestTickNs)
    return CLOCK_REALTIME_COARSE;
  return CLOCK_REALTIME;
}

// The tick clock is read through the vDSO, without entering the kernel, so
// the library's own timestamps read it directly too: the same clock as
// GetSystemTimeAsFileTime, without the exported calls in between.
FILETIME orv::platform::TickSystemTime() {
  static const clockid_t clock = SystemTimeClock();
  timespec now;
  clock_gettime(clock, &now);
  const uint64_t sinceUnixEpoch =
      static_cast<uint64_t>(now.tv_sec) * kTicksPerSecond + static_cast<uint64_t>(now.tv_nsec) / 100;
  const uint64_t unixEpoch = static_cast<uint64_t>(-kFileTimeEpochDay) * kTicksPerDay;
  return toFileTime(unixEpoch + sinceUnixEpoch);
}

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime == nullptr) return;
  *lpSystemTimeAsFileTime = orv::platform::TickSystemTime();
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
      static_cast<uint64_t>(DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kFileTimeEpochDay);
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
  const double day = static_cast<double>(DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kAutomationEpochDay);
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
