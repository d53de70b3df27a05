// Making and ending server objects: CreateServerObject (the class factory's
// CreateInstance), ReleaseServerObject (the last client Release), the worker
// thread of each object, and the safe walk over the library's server list.
#pragma once

#include "core/library_state.h"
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

}  // namespace orv
