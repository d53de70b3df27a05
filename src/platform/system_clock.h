// The clock every timestamp of the library comes from.
#pragma once

#include "orvane/platform.h"

namespace orv::platform {

// The current UTC time, at the resolution Windows' own system time has: it
// moves with the system's clock tick (1 to 16 ms), and two readings on any
// threads never go backwards. It is cheap enough to be read by every host
// update: no reading enters the system more than once per tick.
FILETIME TickSystemTime();

}  // namespace orv::platform
