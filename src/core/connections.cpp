#include "core/connections.h"

#include <chrono>

namespace orv {

// Visits run in sequence, so a slow client delays the connections after it.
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

void RequestDisconnectAll(LibraryState& state) noexcept {
  {
    LockGuard guard(state.lock);
    for (ClientConnection* connection : state.servers) connection->RequestShutdown();
  }
  state.tick.recheck();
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

void StopServingAll(LibraryState& state, DWORD waitMs, void (*sleep)(DWORD) noexcept) {
  using Clock = std::chrono::steady_clock;
  constexpr DWORD kStepMs = 5;
  {
    LockGuard guard(state.lock);
    for (ClientConnection* connection : state.servers) connection->StopServing();
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  while (AnyPassRunning(state) && Clock::now() < deadline) sleep(kStepMs);
}

}  // namespace orv
