// InitOrvane, UninitOrvane, the threading model, the server rate and state,
// and the client side of the teardown at unload.
#include "host/lifecycle.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>

#include "core/connections.h"
#include "core/library_state.h"
#include "core/server_tick.h"
#include "orvane/orvane.h"
#include "platform/any_thread_interface.h"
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
// False when the factory cannot be made or COM does not register it: another
// object may hold the class identifier (Windows then refuses with
// CO_E_OBJISREG; Wine answers S_OK with no cookie and keeps the other one).
// A factory made by this call is then destroyed again; an earlier
// registration, revoked to make room, stays revoked (it served an
// initialisation that has ended, whose clients were refused already).
bool RegisterClassFactory(LibraryState& state, const CLSID& classId) {
  const bool made = state.classFactory == nullptr;
  if (made) state.classFactory = new (std::nothrow) OPCClassFactory;
  if (state.classFactory == nullptr) return false;
  if (state.classFactoryCookie != 0) CoRevokeClassObject(state.classFactoryCookie);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(classId, state.classFactory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie)))
    cookie = 0;
  state.classFactoryCookie = cookie;
  if (cookie != 0) return true;
  if (made && !state.classFactory->referenced()) {
    delete state.classFactory;
    state.classFactory = nullptr;
  }
  return false;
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

// The record of the calling thread's COM initialisations, or the end.
auto ThisThreadsComInitialisations(LibraryState& state) {
  const DWORD self = GetCurrentThreadId();
  return std::find_if(state.comInitialisations.begin(), state.comInitialisations.end(),
                      [self](const LibraryState::ComInitialisation& i) { return i.thread == self; });
}

// Room was reserved before COM was initialised, so this cannot fail.
void NoteComInitialised(LibraryState& state) {
  auto mine = ThisThreadsComInitialisations(state);
  if (mine != state.comInitialisations.end()) {
    ++mine->count;
  } else {
    state.comInitialisations.push_back({GetCurrentThreadId(), 1});
  }
}

// Undoes the COM initialisations InitOrvane made on the calling thread. Those
// of other threads wait for an UninitOrvane there: CoUninitialize acts on its
// caller's thread, where it would undo the host's own initialisation.
void UndoComInitialisations(LibraryState& state) {
  auto mine = ThisThreadsComInitialisations(state);
  if (mine == state.comInitialisations.end()) return;
  for (unsigned i = 0; i < mine->count; ++i) CoUninitialize();
  state.comInitialisations.erase(mine);
}

void RememberClassId(LibraryState& state, const CLSID& classId) {
  LockGuard guard(state.lock);
  state.classId = classId;
}

CLSID RememberedClassId(LibraryState& state) {
  LockGuard guard(state.lock);
  return state.classId;
}

// Either everything is set up and the library is initialised, or InitOrvane
// fails with everything it began undone: COM, the task allocator, the class
// factory, the server rate and the remembered class identifier; the tick of
// an earlier InitOrvane may have been stopped. (The process-wide COM security
// stays: it can be set up only once per process and cannot be undone.)
BOOL Initialise(LibraryState& state, const CLSID& classId, DWORD rate) {
  if (state.initialised.load()) return FALSE;
  // From the first InitOrvane on, unloading the library ends serving first.
  state.tearDownServing = TearDownServing;
  state.comInitialisations.reserve(state.comInitialisations.size() + 1);
  const CLSID previousClassId = RememberedClassId(state);
  RememberClassId(state, classId);
  const bool apartment = state.threadingModel.load() == ThreadingModel::kApartment;
  const HRESULT com = apartment ? CoInitialize(nullptr) : CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const bool comUp = SUCCEEDED(com);
  // Fails harmlessly when the host (or an earlier InitOrvane) set it up already.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, kProcessComSecurity.authenticationLevel,
                       kProcessComSecurity.impersonationLevel, nullptr, kProcessComSecurity.capabilities,
                       nullptr);
  IMalloc* allocator = nullptr;
  if (FAILED(CoGetMalloc(MEMCTX_TASK, &allocator))) allocator = nullptr;
  const DWORD previousRate = state.serverRate.load();
  state.serverRate = ClampedRate(rate);
  const bool registered = allocator != nullptr && RegisterClassFactory(state, classId);
  // Without COM initialised as asked for, the tick runs the apartment way. A
  // tick that cannot start fails the call: clients would connect and never
  // be scanned.
  if (!registered || !StartServerTick(state, !apartment && comUp)) {
    if (registered) RevokeAndDestroyClassFactory(state);
    if (allocator != nullptr) allocator->Release();
    if (comUp) CoUninitialize();
    state.serverRate = previousRate;
    RememberClassId(state, previousClassId);
    return FALSE;
  }
  if (comUp) NoteComInitialised(state);
  if (IMalloc* previous = state.taskAllocator.exchange(allocator)) previous->Release();
  FILETIME now{};
  CoFileTimeNow(&now);
  {
    LockGuard guard(state.lock);
    state.startTime = now;
  }
  state.initialised = true;
  return TRUE;
}

// The clients are asked to leave before the wait: a client that was never
// asked has no reason to end its connection, and the wait would only run out.
// The requests are made by the connections' own threads, so a client stuck
// in one delays nobody, this thread included.
void AskClientsToLeaveAndWait(LibraryState& state, DWORD waitMs, WaitStyle style) {
  RequestDisconnectAll(state);
  WaitForServerObjects(state, waitMs, style);
}

// In the apartment model this thread's apartment holds the objects of the
// clients of other processes and the sinks of its own in-process clients:
// their calls, the releases and the answers to the shutdown requests among
// them, reach the library only while the thread serves them, so both waits
// serve them.
BOOL Uninitialise(LibraryState& state) {
  state.initialised = false;
  AskClientsToLeaveAndWait(state, kServerWaitMs - kUninitPassEndWaitMs, WaitStyle::kServingComCalls);
  // The clients that kept their references are served no more: their objects
  // stay alive for them, but no data change or completion follows.
  StopServingAll(state, kUninitPassEndWaitMs, SleepServingComCalls);
  UndoComInitialisations(state);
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

// Bounded by the clock, not by a count of steps: a step may sleep longer
// than asked on a loaded machine.
bool WaitForServerObjects(LibraryState& state, DWORD waitMs, WaitStyle style) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  while (state.liveServerCount.load() > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    state.tick.pulse();
    const DWORD step = std::min<DWORD>(kServerWaitStepMs, static_cast<DWORD>(left));
    if (style == WaitStyle::kServingComCalls) {
      SleepServingComCalls(step);
    } else {
      Sleep(step);
    }
  }
  return state.liveServerCount.load() <= 0;
}

void EndServing(LibraryState& state, DWORD waitMs) {
  // The host may unload the library without UninitOrvane: no connection is
  // made from here on, so none is set up after the workers are told to end.
  const bool serving = state.initialised.exchange(false);
  // At process exit the system has ended the workers already, with the timer
  // thread: none of them can report its end, nor make a shutdown request,
  // so there is nothing to wait for. (The tick runs from InitOrvane to here,
  // so while any worker may run, the timer thread tells.)
  const bool threadsEnded = TickEndedBySystem(state);
  LeaveServerTick(state);
  // After UninitOrvane the clients still connected were asked and waited for
  // already, and are served no more: waiting for them again would only hold
  // up the unload (or the process's exit).
  if (serving && !threadsEnded) AskClientsToLeaveAndWait(state, waitMs, WaitStyle::kPlain);
  EndRemainingWorkers(state, threadsEnded ? 0 : waitMs);
  RevokeAndDestroyClassFactory(state);
  if (IMalloc* allocator = state.taskAllocator.exchange(nullptr)) allocator->Release();
}

void TearDownServing(LibraryState& state) {
  EndServing(state, kServerWaitMs);
}

}  // namespace orv

using orv::Library;
using orv::LibraryState;

// InitOrvane, UninitOrvane and SetThreadingModel wait for threads that take
// the global lock: the timer thread reports its start and its end under it,
// the workers scan under it, and a lifecycle call in progress on another
// thread may be waiting for either while it holds the lifecycle mutex. A
// caller that holds the lock itself (an update batch is open on its thread)
// would wait for ever, so these calls refuse it, before they wait for
// anything.
ORVANE_API BOOL SetThreadingModel(DWORD model) {
  LibraryState& state = Library();
  if (state.lock.heldByCurrentThread()) return FALSE;
  try {
    std::lock_guard<std::mutex> hold(state.lifecycleMutex);
    // Read by InitOrvane; changing it while initialised would not match the tick.
    if (!state.initialised.load()) {
      state.threadingModel =
          model == COINIT_APARTMENTTHREADED ? orv::ThreadingModel::kApartment : orv::ThreadingModel::kFree;
    }
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

ORVANE_API BOOL InitOrvane(CLSID classId, DWORD serverRate) {
  LibraryState& state = Library();
  if (state.lock.heldByCurrentThread()) return FALSE;
  try {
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
  if (state.lock.heldByCurrentThread()) return FALSE;
  try {
    std::lock_guard<std::mutex> hold(state.lifecycleMutex);
    return orv::Uninitialise(state);
  } catch (...) {
    return FALSE;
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
