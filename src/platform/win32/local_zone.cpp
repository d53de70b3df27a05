#include "platform/local_zone.h"

#include <time.h>

namespace orv::platform {

LONG StandardZoneBiasMinutes() {
  _tzset();
  return static_cast<LONG>(_timezone / 60);  // seconds west of UTC, standard time
}

}  // namespace orv::platform
