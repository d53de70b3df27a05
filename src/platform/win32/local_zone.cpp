#include "platform/local_zone.h"

#include <time.h>

namespace orv::platform {

LONG StandardZoneBiasMinutes() {
  _tzset();
  long seconds = 0;
  if (_get_timezone(&seconds) != 0) return 0;
  return static_cast<LONG>(seconds / 60);  // seconds west of UTC, standard time
}

}  // namespace orv::platform
