#include "host/server_handover.h"

#include "host/library_state.h"

// No server object, class factory, tick or event-callback object exists yet:
// the server list is always empty, so there is nobody to refresh, ask to
// disconnect or wait for.

namespace orv {

void RefreshAll(bool) {}

void RequestDisconnectAll() {}

void TearDownServing(LibraryState&) {}

}  // namespace orv
