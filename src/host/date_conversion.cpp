/*
 * Converts between automation dates and FILETIME by way of whole milliseconds since 1601,
 * splitting each date into a day number and a time of day. Out-of-range input returns false and
 * leaves the output untouched.
 */
#include "host/date_conversion.h"

#include <cmath>
#include <cstdint>

namespace orv {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDaysFrom1601To1899 = 109205;    // 1601-01-01 to 1899-12-30
constexpr int64_t kDaysFrom1899To10000 = 2958466;  // 1899-12-30 to 10000-01-01
constexpr int64_t kTicksPerMs = 10000;             // FILETIME counts 100 ns
// Milliseconds from 1601-01-01 to 10000-01-01, the first instant refused.
constexpr int64_t kEndMs = (kDaysFrom1601To1899 + kDaysFrom1899To10000) * kMsPerDay;

}  // namespace

bool AutomationDateToFileTime(DATE date, FILETIME* fileTime) {
  // The lower bound lies one day further out because fractions count forward: -109205.75 is 18:00
  // on 1601-01-01 and is accepted. NaN and infinities must be refused before the integer cast.
  if (!std::isfinite(date) || date <= -static_cast<double>(kDaysFrom1601To1899 + 1) ||
      date >= static_cast<double>(kDaysFrom1899To10000)) {
    return false;
  }
  const double wholeDays = std::trunc(date);
  const int64_t days = static_cast<int64_t>(wholeDays);
  // Rounding can give a full 86400000, which carries into the next day, so the upper limit is
  // checked again on ms.
  const int64_t msOfDay = std::llround(std::fabs(date - wholeDays) * kMsPerDay);
  const int64_t ms = (days + kDaysFrom1601To1899) * kMsPerDay + msOfDay;
  if (ms < 0 || ms >= kEndMs) return false;
  const uint64_t ticks = static_cast<uint64_t>(ms) * kTicksPerMs;
  fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return true;
}

bool FileTimeToAutomationDate(const FILETIME& fileTime, DATE* date) {
  const uint64_t ticks = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  const uint64_t ms = ticks / kTicksPerMs + (ticks % kTicksPerMs >= kTicksPerMs / 2 ? 1 : 0);
  if (ms >= static_cast<uint64_t>(kEndMs)) return false;
  const int64_t relative = static_cast<int64_t>(ms) - kDaysFrom1601To1899 * kMsPerDay;
  // Whole days rounded down, and the time of day as a non-negative remainder.
  int64_t days = relative / kMsPerDay;
  int64_t msOfDay = relative % kMsPerDay;
  // For 29 December 1899, 06:00, relative is -64800000: days goes from 0 to -1 and msOfDay becomes
  // 21600000, which yields -1.25.
  if (msOfDay < 0) {
    days -= 1;
    msOfDay += kMsPerDay;
  }
  const double fraction = static_cast<double>(msOfDay) / kMsPerDay;
  // Before 1899-12-30 the fraction still counts forward from midnight.
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

}  // namespace orv
