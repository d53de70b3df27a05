// Conversion between the OLE Automation date and FILETIME, with no time-zone
// change, to the nearest millisecond (a double holds a present-day date to
// about a microsecond, so milliseconds survive a round trip exactly).
//
// An automation date counts days from 30 December 1899; its fraction is the
// time of day, taken as an absolute value for dates before 1899 (-1.25 is
// 29 December 1899, 06:00). Both directions cover 1 January 1601 (the FILETIME
// epoch) to 31 December 9999 (the end of the automation calendar) and refuse
// anything else.
#pragma once

#include "orvane/platform.h"

namespace orv {

bool AutomationDateToFileTime(DATE date, FILETIME* fileTime);
bool FileTimeToAutomationDate(const FILETIME& fileTime, DATE* date);

}  // namespace orv
