// InitOrvane, UninitOrvane, the threading model, the server rate and state,
// and the client side of the teardown at unload.
#include "host/lifecycle.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "core/connections.h"
#include "core/library_state.h"
#include "core/server_tick.h"
#include "orvane/orvane.h"
#include "server/class_factory.h"

namespace orv {
namespace {

constexpr DWORD kMinimumServerRate = 10;

DWORD ClampedRate(DWORD rate) {
  return std::max(rate, kMinimumServerRate);
}

// One factory serves every InitOrvane of the process; a later InitOrvane
// (after UninitOrvane) revokes the registration an earlier one made, if it is
// still in force, and registers the factory again for the new class
// identifier, so there is never more than one factory or registration.
void RegisterClassFactory(LibraryState& state, const CLSID& classId) {
  if (state.classFactory == nullptr) state.classFactory = new (std::nothrow) OPCClassFactory;
  if (state.classFactory == nullptr) return;
  if (state.classFactoryCookie != 0) CoRevokeClassObject(state.classFactoryCookie);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(classId, state.classFactory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie)))
    cookie = 0;
  state.classFactoryCookie = cookie;
}

// Revokes the registration and destroys the factory, unless something still
// holds a reference to it: a registration that cannot be revoked from this
// thread (COM holds the class objects it may still hand out) or a client.
void RevokeAndDestroyClassFactory(LibraryState& state) {
  if (state.classFactory == nullptr) return;
  if (state.classFactoryCookie != 0) CoRevokeClassObject(state.classFactoryCookie);
  state.classFactoryCookie = 0;
  if (!state.classFactory->referenced()) delete state.classFactory;
  state.classFactory = nullptr;
}

// InitOrvane waits for the timer thread it starts, which takes the global
// lock before it reports, and UninitOrvane waits for clients that need the
// lock to end. Inside an update batch the calling thread holds that lock, so
// the first wait would never end and the second would run out its bound
// while every client stalls: both refuse instead, before they change anything.
bool BatchOpenOnThisThread(LibraryState& state) {
  LockGuard guard(state.lock);
  return state.batch.openOnThisThread();
}

BOOL Initialise(LibraryState& state, const CLSID& classId, DWORD rate) {
  if (state.initialised.load()) return FALSE;
  // From the first InitOrvane on, unloading the library ends serving first.
  state.tearDownServing = TearDownServing;
  {
    LockGuard guard(state.lock);
    state.classId = classId;
  }
  const bool apartment = state.threadingModel.load() == ThreadingModel::kApartment;
  const HRESULT com = apartment ? CoInitialize(nullptr) : CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const bool comUp = SUCCEEDED(com);
  state.comInitialised = comUp ? TRUE : FALSE;
  // Fails harmlessly when the host (or an earlier InitOrvane) set it up already.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, kProcessComSecurity.authenticationLevel,
                       kProcessComSecurity.impersonationLevel, nullptr, kProcessComSecurity.capabilities,
                       nullptr);
  IMalloc* allocator = nullptr;
  if (FAILED(CoGetMalloc(MEMCTX_TASK, &allocator)) || allocator == nullptr) {
    if (comUp) CoUninitialize();
    state.comInitialised = FALSE;
    return FALSE;
  }
  if (IMalloc* previous = state.taskAllocator.exchange(allocator)) previous->Release();
  FILETIME now{};
  CoFileTimeNow(&now);
  {
    LockGuard guard(state.lock);
    state.startTime = now;
  }
  RegisterClassFactory(state, classId);
  state.serverRate = ClampedRate(rate);
  // Without COM initialised as asked for, the tick runs the apartment way.
  StartServerTick(state, !apartment && comUp);
  state.initialised = true;
  return TRUE;
}

BOOL Uninitialise(LibraryState& state) {
  state.initialised = false;
  WaitForServerObjects(state);
  if (state.comInitialised) {
    CoUninitialize();
    // Undone once: a second UninitOrvane must not undo the host's own COM.
    state.comInitialised = FALSE;
  }
  return TRUE;
}

// After the shutdown wait: the objects still alive are given up. The list is
// emptied and every worker still running is told to end; each ends at once
// when it is waiting for the tick, or after the cycle it is in, without
// touching the state again, and leaves its object to the client's
// references. The wait for them is bounded as well, and shorter: a worker
// still inside a call to a client after it is stuck in that client, and when
// the process is exiting the system may have ended the workers already.
constexpr DWORD kWorkerEndWaitMs = 1000;

void EndRemainingWorkers(LibraryState& state, DWORD waitMs) {
  {
    LockGuard guard(state.lock);
    state.servers.clear();
  }
  if (state.liveServerCount.load() <= 0) return;
  state.servingEnded = true;
  WaitForServerObjects(state, std::min(waitMs, kWorkerEndWaitMs));
}

}  // namespace

bool WaitForServerObjects(LibraryState& state, DWORD waitMs) {
  for (DWORD waited = 0; state.liveServerCount.load() > 0 && waited < waitMs; waited += kServerWaitStepMs) {
    state.tick.pulse();
    Sleep(kServerWaitStepMs);
  }
  return state.liveServerCount.load() <= 0;
}

void EndServing(LibraryState& state, DWORD waitMs) {
  // The host may unload the library without UninitOrvane: no connection is
  // made from here on, so none is set up after the workers are told to end.
  state.initialised = false;
  LeaveServerTick(state);
  try {
    RequestDisconnectAll(state);
  } catch (...) {
    // No memory to walk the list: the wait below still lets clients go.
  }
  WaitForServerObjects(state, waitMs);
  EndRemainingWorkers(state, waitMs);
  RevokeAndDestroyClassFactory(state);
  if (IMalloc* allocator = state.taskAllocator.exchange(nullptr)) allocator->Release();
}

void TearDownServing(LibraryState& state) {
  EndServing(state, kServerWaitMs);
}

}  // namespace orv

using orv::Library;
using orv::LibraryState;

ORVANE_API BOOL SetThreadingModel(DWORD model) {
  LibraryState& state = Library();
  std::lock_guard<std::mutex> hold(state.lifecycleMutex);
  // Read by InitOrvane; changing it while initialised would not match the tick.
  if (!state.initialised.load()) {
    state.threadingModel =
        model == COINIT_APARTMENTTHREADED ? orv::ThreadingModel::kApartment : orv::ThreadingModel::kFree;
  }
  return TRUE;
}

ORVANE_API BOOL InitOrvane(CLSID classId, DWORD serverRate) {
  LibraryState& state = Library();
  try {
    if (orv::BatchOpenOnThisThread(state)) return FALSE;
    std::lock_guard<std::mutex> hold(state.lifecycleMutex);
    return orv::Initialise(state, classId, serverRate);
  } catch (...) {
    return FALSE;
  }
}

ORVANE_API BOOL InitOrvaneB(const CLSID* classId, DWORD serverRate) {
  if (classId == nullptr) return FALSE;
  return InitOrvane(*classId, serverRate);
}

ORVANE_API BOOL UninitOrvane(void) {
  LibraryState& state = Library();
  try {
    if (orv::BatchOpenOnThisThread(state)) return FALSE;
    std::lock_guard<std::mutex> hold(state.lifecycleMutex);
    return orv::Uninitialise(state);
  } catch (...) {
    return TRUE;
  }
}

ORVANE_API BOOL ResetServerRate(DWORD serverRate) {
  LibraryState& state = Library();
  state.serverRate = orv::ClampedRate(serverRate);
  orv::RearmServerTick(state);
  return TRUE;
}

ORVANE_API void SetServerState(DWORD serverState) {
  Library().serverState = serverState;
}
