// Update-rate revision: a group's requested update rate becomes a whole
// multiple of the server rate, at least one server period.
#pragma once

#include "orvane/platform.h"

namespace orv {

struct RevisedRate {
  DWORD rate;
  // The requested rate was below the server rate (0 included): the caller
  // answers OPC_S_UNSUPPORTEDRATE.
  bool unsupported;
};

// `requested` brought to the nearest multiple of `serverRate` (halves go up);
// `serverRate` itself when `requested` is below it. The sum is taken in 64
// bits: a request within half a period of 0xFFFFFFFF, whose nearest multiple
// does not fit in 32 bits, gets the largest multiple that does, rather than a
// value wrapped round to a small one.
RevisedRate ReviseUpdateRate(DWORD requested, DWORD serverRate);

}  // namespace orv
