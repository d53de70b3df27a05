#include "platform/local_zone.h"

#include <ctime>

namespace orv::platform {

LONG StandardZoneBiasMinutes() {
  tzset();
  return static_cast<LONG>(timezone / 60);  // POSIX: seconds west of UTC, standard time
}

}  // namespace orv::platform
