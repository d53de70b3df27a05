// Making and ending server objects: CreateServerObject (the class factory's
// CreateInstance), ReleaseServerObject (the last client Release), the worker
// thread of each object, and the safe walk over the library's server list.
#pragma once

#include <vector>

#include "host/library_state.h"
#include "orvane/platform.h"
#include "server/server_object.h"

namespace orv {

// Makes a server object for one client and answers QueryInterface(riid, ppv)
// on it. E_FAIL outside InitOrvane..UninitOrvane; E_OUTOFMEMORY when the
// object, its list entry or its worker thread cannot be had; the
// QueryInterface result otherwise. On every failure *ppv is null and nothing
// is left behind: not in the list, liveServerCount as before.
HRESULT CreateServerObject(REFIID riid, void** ppv) noexcept;

// The server object's last Release: takes it out of the list, stops it, tells
// the host how many connections remain and wakes the workers, so that this
// object's worker ends and frees it. False (and nothing changes) when the
// object is not in the list.
bool ReleaseServerObject(COPCServer* server) noexcept;

// Starts a server object's worker thread (startThread); tests replace it to
// see a failed start handled.
using WorkerStarter = bool (*)(Thread& thread, ThreadProc proc, void* arg) noexcept;
extern WorkerStarter startWorkerThread;

// Calls visit(server) for every server object in the list at the moment of
// the call, in list order, without the global lock, skipping objects released
// in the meantime. Each object is held while it is visited, so clients that
// connect or release during the walk neither disturb it nor free an object
// under it.
template <typename Visit>
void ForEachServer(Visit&& visit) {
  // Lets go of the holds of the objects not visited yet, whatever happens.
  struct Holds {
    std::vector<COPCServer*> servers;
    size_t next = 0;
    ~Holds() {
      while (next < servers.size()) servers[next++]->ReleaseHold();
    }
  } held;
  LibraryState& state = Library();
  {
    LockGuard guard(state.lock);
    held.servers.reserve(state.servers.size());
    for (COPCServer* server : state.servers) {
      server->AddHold();
      held.servers.push_back(server);
    }
  }
  while (held.next < held.servers.size()) {
    COPCServer* server = held.servers[held.next];
    if (server->running()) visit(*server);
    ++held.next;
    server->ReleaseHold();
  }
}

}  // namespace orv
