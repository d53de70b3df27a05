// The server handles of groups (hServerGroup): one table for the whole
// library, so a handle is unique among the live groups of every client, and
// slot handles (slot_handles.h), so a handle of a group that has gone never
// names another.
#pragma once

#include "core/library_state.h"
#include "orvane/platform.h"

namespace orv {

// A new group handle; 0 when none is left. Throws std::bad_alloc with
// nothing issued.
DWORD IssueGroupHandle() ORV_REQUIRES(Library().lock);

// Gives back the handle of a group that is being destroyed.
void RetireGroupHandle(DWORD handle) noexcept ORV_REQUIRES(Library().lock);

}  // namespace orv
