// Client interfaces (callback sinks) that any thread of the library can
// call, and the COM membership of the library's own threads that call them.
//
// On Windows an interface pointer a client passes in belongs to the
// apartment that received it: for a client in another process it is a proxy,
// and another thread's call through it fails (RPC_E_WRONG_THREAD), as when
// the host runs the apartment model and Orvane's delivery threads call an
// event sink. Registered here, the pointer is handed to each calling thread
// in a form that thread may use (COM's global interface table). On Linux
// every client is in the process: there is nothing to register, and the
// pointer itself serves every thread.
#pragma once

#include "orvane/platform.h"

namespace orv {

// Registers the `iid` interface of `object` for calls from any thread; 0
// when there is nothing to register (the calling thread is not in a
// single-threaded apartment, or on Linux) or it cannot be: the caller then
// uses the pointer itself, which serves its own apartment.
DWORD RegisterForAnyThread(IUnknown* object, REFIID iid) noexcept;
// The registered interface for the calling thread, with a reference for the
// caller; null when the thread cannot have it (the caller then falls back to
// the pointer itself).
IUnknown* InterfaceForThisThread(DWORD registration, REFIID iid) noexcept;
// Ends a registration (its reference on the object goes with it).
void RevokeForAnyThread(DWORD registration) noexcept;

// True when the calling thread is a member of the process's multithreaded
// apartment, as the library's own threads are (ThreadComMembership): what
// InterfaceForThisThread gives one member serves every other one, so it
// can be kept and shared instead of asked for at every call.
bool InMultithreadedApartment() noexcept;

// True when `object`, received on the calling thread, must be called on
// this thread and no other: the calling thread is in a single-threaded
// apartment and the object is the client's own object in it, not a proxy
// of one that lives elsewhere (another apartment or process). On Windows a
// proxy is told by its proxy manager's IClientSecurity, which COM answers
// locally for every standard proxy and no plain object offers. On Linux
// there is no marshalling: every pointer is the client's own object, and a
// client reaches the server on its own thread, so an object is confined
// exactly when the thread that passed it in is a single-threaded one.
bool ConfinedToThisThread(IUnknown* object) noexcept;

// Tells COM to drop every reference that clients in other processes hold
// on `object` (a client found gone: its references would never be released
// otherwise), as if each had released them. Called in the object's
// apartment. Nothing on Linux, where every client is in the process.
void DisconnectRemoteClients(IUnknown* object) noexcept;

// Sleeps for `milliseconds`. A thread of a single-threaded apartment serves
// the COM calls that arrive for its apartment meanwhile (those of its own
// clients, and library threads' calls to sinks that live there), which
// otherwise wait for the thread to dispatch its messages; other messages,
// the apartment timer's included, stay queued. On Linux, a plain sleep.
void SleepServingComCalls(DWORD milliseconds) noexcept;

// A library thread that calls client sinks is a member of the process's
// multithreaded apartment while this lives.
class ThreadComMembership {
 public:
  ThreadComMembership() noexcept;
  ThreadComMembership(const ThreadComMembership&) = delete;
  ThreadComMembership& operator=(const ThreadComMembership&) = delete;
  ~ThreadComMembership();

 private:
  // Whether this thread joined the apartment (the Linux build has none to join).
  [[maybe_unused]] bool joined_ = false;
};

}  // namespace orv
