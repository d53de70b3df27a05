// The state a client gives a group and reads back (IOPCGroupStateMgt), and
// the checks every way of setting it applies.
#pragma once

#include "tagdb/process_tag.h"

namespace orv {

struct GroupState {
  WString name;               // unique among the groups of one server (letter case counts)
  DWORD updateRate = 0;       // revised: a whole multiple of the server rate
  BOOL active = FALSE;        // only an active group sends data
  FLOAT percentDeadband = 0;  // 0 to 100; 0.0 makes every update a change
  DWORD lcid = 0;             // the server's one locale; stored and returned only
  LONG timeBias = 0;          // minutes; stored and returned only
  DWORD clientHandle = 0;     // hClientGroup, passed back in every data callback
};

// The one locale the server offers (LOCALE_SYSTEM_DEFAULT).
constexpr DWORD kServerLocale = 0x800;

// True for a locale a client may ask for, on the server object (SetLocaleID)
// as on a group (AddGroup, SetState): one rule for all of them.
inline bool IsOfferedLocale(DWORD lcid) {
  return lcid == kServerLocale;
}

// True for a percent deadband a group accepts: a number from 0 to 100.
// NaN fails both comparisons and the infinities are out of range, so they
// are refused too.
inline bool IsValidPercentDeadband(FLOAT percent) {
  return percent >= 0.0f && percent <= 100.0f;
}

}  // namespace orv
