// The library core's view of a client connection. The core keeps the list of
// connections (the library state's `servers`), walks it for the tick, the
// refresh and the shutdown request, and knows nothing else of them: the
// server object implements this interface, so the core never includes the
// server, group or event code.
#pragma once

#include "core/held_objects.h"
#include "core/library_state.h"

namespace orv {

// One client connection, as the core drives it. Every operation is called
// without the global lock unless it says otherwise.
class ClientConnection {
 public:
  // Every group, in list order, completes (sends) and discards its pending
  // requests.
  virtual void CompleteGroupRequests() = 0;
  // Every group, in list order, runs its timed scan: it sends its changed
  // items when its update period has elapsed, or at once when `force`.
  virtual void ScanGroups(bool force) = 0;
  // Asks for one scan of every active group at once (RefreshAllClients):
  // the worker runs it at its next cycle, and the apartment tick at its
  // next one for the groups it serves. Does not wait.
  virtual void RequestRefresh() noexcept = 0;
  // Asks the connection's own thread to send the client the shutdown request
  // (through its shutdown connection, if any) and returns at once: the
  // calling thread never waits for the client. A request asked for while an
  // earlier one still waits to be sent is that same request. Only sets a
  // flag, so it may be called with the global lock held; the caller then
  // wakes the connection's thread (the tick event's recheck).
  virtual void RequestShutdown() noexcept = 0;
  // Ends the serving of a connection whose client outlived UninitOrvane:
  // from the call on, no pass starts its work (no request completes, no
  // group is scanned, no data change is sent) and no new asynchronous
  // request is accepted. For good: a later InitOrvane serves new
  // connections only.
  virtual void StopServing() noexcept = 0;
  // True while a pass that began before StopServing is still at work.
  virtual bool PassRunning() const noexcept = 0;

  // Internal holds keep the connection's memory alive while the core uses it
  // with the lock released (core/held_objects.h); the last hold frees a
  // released connection.
  virtual void AddHold() noexcept = 0;
  virtual void ReleaseHold() noexcept = 0;
  // Set from construction until the client's last Release.
  virtual bool running() const = 0;

 protected:
  ~ClientConnection() = default;
};

// Calls visit(connection) for every connection in the list at the moment of
// the call, in list order, without the global lock, skipping connections
// released in the meantime. Each is held while it is visited, so clients that
// connect or release during the walk neither disturb it nor free an object
// under it.
template <typename Visit>
void ForEachConnection(LibraryState& state, Visit&& visit) ORV_EXCLUDES(state.lock) {
  HeldObjects<ClientConnection> held;
  {
    LockGuard guard(state.lock);
    held.reserve(state.servers.size());
    for (ClientConnection* connection : state.servers) held.add(*connection);
  }
  held.VisitEachAndRelease([&visit](ClientConnection& connection) {
    if (connection.running()) visit(connection);
  });
}

// For every connection in list order: complete its pending group requests,
// then scan its groups (every active group when `force`, else the due ones).
// RefreshAllClients and the apartment-model tick call it.
void RefreshAll(LibraryState& state, bool force) ORV_EXCLUDES(state.lock);

// RefreshAllClients: every connection is asked for a forced scan
// (RequestRefresh) and the workers are woken to run it. On the apartment
// tick's thread the groups that tick serves, whose sinks live in this very
// apartment, are scanned before the return; nothing waits for a client in
// another apartment or process.
void RequestRefreshAll(LibraryState& state) ORV_EXCLUDES(state.lock);

// Has every connection's own thread send its client the shutdown request,
// and returns at once: no client is called on the calling thread, and a
// client stuck in an earlier request (or any other call) delays only its own
// connection. Allocates nothing, so it cannot fail; may be called with the
// global lock held.
void RequestDisconnectAll(LibraryState& state) noexcept;

// Stops serving every connection in the list (StopServing), then waits, at
// most `waitMs` by the clock, until none of them has a pass at work, so that
// no data change reaches a client after the return; a pass stuck in a
// client's call is given up on. Each step of the wait is a call of
// `sleep`.
void StopServingAll(LibraryState& state, DWORD waitMs, void (*sleep)(DWORD) noexcept)
    ORV_EXCLUDES(state.lock);

}  // namespace orv
