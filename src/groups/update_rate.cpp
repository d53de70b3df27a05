/*
 * Rounds requested times to whole server periods in 64-bit arithmetic: update rates to the
 * nearest, keep-alive times upward.
 */
#include "groups/update_rate.h"

#include <cstdint>

namespace orv {

RevisedRate ReviseUpdateRate(DWORD requested, DWORD serverRate) {
  if (serverRate == 0) serverRate = 1;  // never below 10 in practice; no division by zero
  if (requested < serverRate) return RevisedRate{serverRate, true};
  const uint64_t period = serverRate;
  // With a period of 100, 149 gives 199 / 100 * 100 = 100 and 150 gives 200.
  uint64_t nearest = (period / 2 + requested) / period * period;
  if (nearest > 0xFFFFFFFFull) nearest = 0xFFFFFFFFull / period * period;
  return RevisedRate{static_cast<DWORD>(nearest), false};
}

RevisedRate ReviseKeepAlive(DWORD requested, DWORD serverRate) {
  if (requested == 0) return RevisedRate{0, false};
  if (serverRate == 0) serverRate = 1;
  const uint64_t period = serverRate;
  // With a period of 100, 250 becomes 300 and is flagged, while 300 stays 300 and is not.
  uint64_t revised = (uint64_t{requested} + period - 1) / period * period;
  if (revised > 0xFFFFFFFFull) revised = 0xFFFFFFFFull / period * period;
  return RevisedRate{static_cast<DWORD>(revised), revised != requested};
}

}  // namespace orv
