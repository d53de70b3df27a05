#include "core/connections.h"

namespace orv {

void RefreshAll(LibraryState& state, bool force) {
  ForEachConnection(state, [force](ClientConnection& connection) {
    connection.CompleteGroupRequests();
    connection.ScanGroups(force);
  });
}

void RequestRefreshAll(LibraryState& state) {
  ForEachConnection(state, [](ClientConnection& connection) { connection.RequestRefresh(); });
  state.tick.pulse();
  if (GetCurrentThreadId() == state.apartmentTickThread.load()) RefreshAll(state, true);
}

void RequestDisconnectAll(LibraryState& state) {
  ForEachConnection(state, [](ClientConnection& connection) { connection.SendShutdownRequest(); });
}

namespace {

// Both read only atomics, so the list is walked under the lock, with no
// copy to allocate and no call into a client.
bool AnyPassRunning(LibraryState& state) {
  LockGuard guard(state.lock);
  for (const ClientConnection* connection : state.servers) {
    if (connection->PassRunning()) return true;
  }
  return false;
}

}  // namespace

void StopServingAll(LibraryState& state, DWORD waitMs) {
  constexpr DWORD kStepMs = 5;
  {
    LockGuard guard(state.lock);
    for (ClientConnection* connection : state.servers) connection->StopServing();
  }
  for (DWORD waited = 0; waited < waitMs && AnyPassRunning(state); waited += kStepMs) Sleep(kStepMs);
}

}  // namespace orv
