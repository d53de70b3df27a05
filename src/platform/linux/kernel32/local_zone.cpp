#include "platform/local_zone.h"

#include <ctime>

#include "platform/linux/kernel32/zone_lock.h"

namespace orv::platform {

std::mutex& ZoneLock() {
  static std::mutex lock;
  return lock;
}

LONG StandardZoneBiasMinutes() {
  std::lock_guard<std::mutex> hold(ZoneLock());
  tzset();
  return static_cast<LONG>(timezone / 60);  // POSIX: seconds west of UTC, standard time
}

}  // namespace orv::platform
