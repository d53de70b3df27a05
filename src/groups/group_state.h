// The state a client gives a group and reads back (IOPCGroupStateMgt).
#pragma once

#include "tagdb/process_tag.h"

namespace orv {

struct GroupState {
  WString name;               // unique among the groups of one server (letter case counts)
  DWORD updateRate = 0;       // revised: a whole multiple of the server rate
  BOOL active = FALSE;        // only an active group sends data
  FLOAT percentDeadband = 0;  // stored as given; 0.0 makes every update a change
  DWORD lcid = 0;             // stored and returned only
  LONG timeBias = 0;          // minutes; stored and returned only
  DWORD clientHandle = 0;     // hClientGroup, passed back in every data callback
};

}  // namespace orv
