// Values a client may give a group's state, and values the server refuses,
// shared by the tests of AddGroup, SetState and SetLocaleID so that every way
// in is held to the same rule.
#pragma once

#include <cmath>
#include <limits>

#include "orvane/platform.h"

namespace orv::test {

// Percent deadbands a group refuses: not numbers, infinite, below 0 or above 100.
inline const FLOAT kRefusedDeadbands[] = {
    std::numeric_limits<FLOAT>::quiet_NaN(),
    std::numeric_limits<FLOAT>::infinity(),
    -std::numeric_limits<FLOAT>::infinity(),
    -1.0f,
    -5.0f,
    -std::numeric_limits<FLOAT>::denorm_min(),
    std::nextafter(100.0f, 200.0f),
    101.0f,
    1e9f,
};

// The edges of the range, which a group keeps as given.
inline const FLOAT kAcceptedDeadbands[] = {0.0f, -0.0f, std::numeric_limits<FLOAT>::denorm_min(), 50.0f,
                                           100.0f};

struct LocaleCase {
  DWORD lcid;
  bool group;   // a group takes it: any well-formed locale
  bool server;  // SetLocaleID takes it: the server's one locale
};

inline const LocaleCase kLocaleCases[] = {
    {0x0800, true, true},        // LOCALE_SYSTEM_DEFAULT
    {0x0000, true, false},       // LOCALE_NEUTRAL
    {0x0400, true, false},       // LOCALE_USER_DEFAULT
    {0x0409, true, false},       // English (United States)
    {0x007F, true, false},       // LOCALE_INVARIANT
    {0x10800, true, false},      // the system default with a sort order
    {0x00100409, false, false},  // a reserved bit set
    {0xDEADBEEF, false, false},  // not a locale
    {0xFFFFFFFF, false, false},
};

}  // namespace orv::test
