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

// Keep-alive revision: 0 (no keep-alive) stays 0; any other time is raised
// to the next whole multiple of `serverRate`, the period at which the scan
// looks, or, where that does not fit in 32 bits, lowered to the largest
// multiple that does. `unsupported` when the result differs from the
// request (the caller answers OPC_S_UNSUPPORTEDRATE).
RevisedRate ReviseKeepAlive(DWORD requested, DWORD serverRate);

}  // namespace orv
