// Automation dates (days since 30 December 1899, the time of day as the
// fraction, counted away from zero before that day) as en-US text:
// "M/D/YYYY h:mm:ss AM", with the date left out when it is 30 December 1899
// and the time left out when it is midnight.
#pragma once

#include <string>

#include "orvane/platform.h"

namespace orv::platform {

constexpr double kDateMin = -657434.0;  // 1 January 100
constexpr double kDateMax = 2958465.0;  // 31 December 9999

// Whether a number of days lies in the range an automation date can hold.
inline bool IsDateInRange(double days) {
  return days > kDateMin - 1.0 && days < kDateMax + 1.0;
}

std::u16string FormatDateText(DATE date);

// Parses en-US date and/or time text; false when it is not a date.
bool ParseDateText(const OLECHAR* text, size_t length, DATE* out);

}  // namespace orv::platform
