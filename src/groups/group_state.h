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
  DWORD keepAliveTime = 0;    // ms, revised (ReviseKeepAlive); 0: no keep-alive
};

// The one locale the server offers (LOCALE_SYSTEM_DEFAULT).
constexpr DWORD kServerLocale = 0x800;

// True for a locale identifier of the published form: a language in the low
// 16 bits, a sort order in bits 16-19, and the reserved bits 20-31 clear.
// A group stores its locale and hands it back without using it, so a group
// takes any such locale (clients commonly pass 0, LOCALE_USER_DEFAULT or
// their own language); what no locale can be, such as 0xDEADBEEF, is refused
// by AddGroup, SetState and SetLocaleID alike.
inline bool IsWellFormedLocale(DWORD lcid) {
  return (lcid & 0xFFF00000u) == 0;
}

// True for a locale the server object itself takes (SetLocaleID): only the
// one it offers.
inline bool IsOfferedLocale(DWORD lcid) {
  return IsWellFormedLocale(lcid) && lcid == kServerLocale;
}

// True for a percent deadband a group accepts: a number from 0 to 100.
// NaN fails both comparisons and the infinities are out of range, so they
// are refused too.
inline bool IsValidPercentDeadband(FLOAT percent) {
  return percent >= 0.0f && percent <= 100.0f;
}

}  // namespace orv
