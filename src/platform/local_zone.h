// The local time zone as the C run-time library reports it.
#pragma once

#include "orvane/platform.h"

namespace orv::platform {

// The offset of local standard time from UTC, in minutes west of Greenwich
// (east of it is negative), without any daylight-saving adjustment: what the
// C run-time library's time-zone variable holds after it has read the zone
// again.
LONG StandardZoneBiasMinutes();

}  // namespace orv::platform
