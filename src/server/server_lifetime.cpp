#include "server/server_lifetime.h"

#include <algorithm>
#include <new>

#include "core/boundary.h"
#include "core/trace.h"
#include "platform/any_thread_interface.h"

namespace orv {

WorkerStarter startWorkerThread = startThread;

namespace {

// Waits for the next pulse of the tick event. A pulse that comes while the
// worker is busy with a cycle is missed (a worker runs at most one cycle per
// pulse); but a release, the end of serving or a refresh request, which set
// their flag before they pulse, end the wait even when their pulse came
// during the cycle: no further pulse may come before the tick's next period.
// A shutdown request ends the wait too (RequestDisconnectAll sets its flag,
// then has the waiters recheck). True when a cycle is due: the tick pulsed,
// or a refresh is asked for.
bool WaitForTick(LibraryState& state, const COPCServer& server) {
  const bool pulsed = state.tick.waitUnless([&] {
    return !server.running() || state.servingEnded.load() || server.workerRefreshRequested() ||
           server.shutdownRequested();
  });
  return pulsed || server.workerRefreshRequested();
}

// The worker thread of one server object: one cycle at start and one per
// pulse of the tick event while the object runs. It holds the object from its
// start; letting go of that hold when the object has been released frees the
// object, unless a walk still holds it (the walk then frees it).
void WorkerMain(void* arg) {
  auto* server = static_cast<COPCServer*>(arg);
  LibraryState& state = Library();
  // A member of the multithreaded apartment for its whole life: it calls the
  // client's sinks and frees the object with its groups, and both reach a
  // sink registered by another apartment only through COM.
  // It also makes the connection's shutdown requests, so that the thread
  // that asks for them never waits for the client; woken for a request
  // alone, it runs no cycle.
  orv::ThreadComMembership com;
  bool cycleDue = true;
  while (server->running() && !state.servingEnded.load()) {
    try {
      server->SendRequestedShutdown();
    } catch (...) {
      // Nothing the request needs can run out; the cycle still runs.
    }
    if (cycleDue) {
      server->noteWorkerCycle();
      try {
        server->CompleteGroupRequests();
        server->ScanGroups(false);
      } catch (...) {
        // Out of memory in a cycle: the next pulse tries again.
      }
    }
    cycleDue = WaitForTick(state, *server);
  }
  if (server->running()) {
    // Teardown has stopped waiting for this connection and the client still
    // holds the object: the worker ends without touching the state again and
    // leaves the object (never freed) to the client's references.
    state.liveServerCount.fetch_sub(1);
    return;
  }
  server->ReleaseHold();
}

// Frees an object that never became a connection: it is in no list and has
// no worker, so its two holds (the creator's and the one meant for the
// worker) are the last, unless a walk found it in the list meanwhile.
HRESULT Discard(COPCServer* server, void** ppv, HRESULT result) {
  *ppv = nullptr;
  server->ReleaseHold();
  server->ReleaseHold();
  return result;
}

}  // namespace

HRESULT CreateServerObject(REFIID riid, void** ppv) noexcept {
  LibraryState& state = Library();
  const bool outputGiven = ClearOutputs(ppv);
  if (!state.initialised.load()) return E_FAIL;
  if (!outputGiven) return E_INVALIDARG;
  // Counted from construction until the object has ended (ReleaseHold).
  state.liveServerCount.fetch_add(1);
  auto* server = new (std::nothrow) COPCServer;
  if (server == nullptr) {
    state.liveServerCount.fetch_sub(1);
    return E_OUTOFMEMORY;
  }
  // One hold for the worker, kept by this thread until the worker runs, and
  // one for this thread until the worker's thread handle is stored, so the
  // worker cannot free the object while it is still being set up.
  server->AddHold();
  server->AddHold();
  const HRESULT hr = server->QueryInterface(riid, ppv);
  if (FAILED(hr)) return Discard(server, ppv, hr);
  {
    LockGuard guard(state.lock);
    try {
      state.servers.push_back(server);
    } catch (const std::bad_alloc&) {
      return Discard(server, ppv, E_OUTOFMEMORY);
    }
  }
  if (!startWorkerThread(server->workerThread(), WorkerMain, server)) {
    // No thread to serve the connection: it is taken back before the client
    // ever sees it, without a disconnect notification.
    {
      LockGuard guard(state.lock);
      auto& servers = state.servers;
      servers.erase(std::remove(servers.begin(), servers.end(), static_cast<ClientConnection*>(server)),
                    servers.end());
    }
    return Discard(server, ppv, E_OUTOFMEMORY);
  }
  server->ReleaseHold();
  return hr;
}

bool ReleaseServerObject(COPCServer* server) noexcept {
  LibraryState& state = Library();
  // After teardown the list and the lock are gone; a client releasing an
  // object left to it then only drops its reference.
  if (state.servingEnded.load()) return false;
  DWORD remaining = 0;
  {
    LockGuard guard(state.lock);
    auto& servers = state.servers;
    auto found = std::find(servers.begin(), servers.end(), static_cast<ClientConnection*>(server));
    if (found == servers.end()) return false;
    servers.erase(found);
    server->stopRunning();
    remaining = static_cast<DWORD>(servers.size());
  }
  // From here the worker may free the object at any moment: it is not touched again.
  if (OrvaneDisconnectNotify notify = state.callbacks.disconnect.load()) {
    TraceHostCallback("DisconnectNotify", "remaining", remaining);
    notify(remaining);
  }
  state.tick.pulse();
  return true;
}

}  // namespace orv
