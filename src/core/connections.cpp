/*
 * Walks the client connections one by one over the held snapshot ForEachConnection takes.
 */
#include "core/connections.h"

namespace orv {

// Visits run in sequence, so a slow client delays the connections after it.
void RefreshAll(LibraryState& state, bool force) {
  ForEachConnection(state, [force](ClientConnection& connection) {
    connection.CompleteGroupRequests();
    connection.ScanGroups(force);
  });
}

void RequestDisconnectAll(LibraryState& state) {
  ForEachConnection(state, [](ClientConnection& connection) { connection.SendShutdownRequest(); });
}

}  // namespace orv
