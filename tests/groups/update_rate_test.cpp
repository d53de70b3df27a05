// Update-rate revision: a table of requested rates and server rates.
#include "groups/update_rate.h"

#include <gtest/gtest.h>

namespace {

// One row of the table. Both rates and the expected result are DWORDs, so a row with its columns
// swapped still compiles.
struct RateCase {
  DWORD serverRate;
  DWORD requested;
  DWORD revised;
  // True just in the rows that ask for less than the server rate: 99 at 100 is raised to 100 and
  // flagged, while 149 is rounded down to 100 without the flag.
  bool unsupported;
};

class UpdateRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(UpdateRateTest, RevisesToTheNearestMultipleOfTheServerRate) {
  const RateCase& c = GetParam();
  // The call takes the requested rate first, the reverse of the field order in RateCase.
  const orv::RevisedRate result = orv::ReviseUpdateRate(c.requested, c.serverRate);
  EXPECT_EQ(result.rate, c.revised) << "requested " << c.requested << " at " << c.serverRate;
  EXPECT_EQ(result.unsupported, c.unsupported) << "requested " << c.requested << " at " << c.serverRate;
}

// The rows sit on both sides of each edge. At 100, a request of 4294967249 is 49 past a multiple
// and rounds down anyway, while 4294967250 would round up to 4294967300, above the DWORD maximum
// of 4294967295. With server rate 3 that maximum is itself a multiple, so it comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Table, UpdateRateTest,
                         ::testing::Values(RateCase{100, 0, 100, true}, RateCase{100, 50, 100, true},
                                           RateCase{100, 99, 100, true}, RateCase{100, 100, 100, false},
                                           RateCase{100, 149, 100, false},
                                           RateCase{100, 150, 200, false},  // half a period goes up
                                           RateCase{100, 250, 300, false}, RateCase{100, 1000, 1000, false},
                                           RateCase{10, 14, 10, false}, RateCase{10, 15, 20, false},
                                           // Near the top the nearest multiple would need 33 bits:
                                           // the largest multiple that fits is taken instead.
                                           RateCase{100, 4294967249u, 4294967200u, false},
                                           RateCase{100, 4294967250u, 4294967200u, false},
                                           RateCase{100, 0xFFFFFFFFu, 4294967200u, false},
                                           RateCase{1000, 0xFFFFFFFFu, 4294967000u, false},
                                           RateCase{3, 0xFFFFFFFFu, 0xFFFFFFFFu, false}));

}  // namespace
