// The library's life as the host drives it: InitOrvane (COM, the class
// object, the tick), UninitOrvane (no new connections, a bounded wait for the
// connected ones) and the teardown when the library is unloaded. The exported
// functions are declared in orvane/orvane.h.
#pragma once

#include "orvane/platform.h"

namespace orv {

class LibraryState;

// The process-wide COM security InitOrvane asks for: that of the host's
// AppID (EOAC_APPID, the AppID being the host's class identifier, as
// registration writes it). COM then checks every incoming call against the
// AppID's AccessPermission and takes the authentication level from its
// AuthenticationLevel value, which registration sets to `authenticationLevel`:
// packet integrity (current Windows rejects activation and calls below it
// from remote clients). The levels are passed in the call as well, where COM
// goes by the AppID instead; outgoing calls to clients impersonate at
// identify level.
struct ComSecurity {
  DWORD authenticationLevel;
  DWORD impersonationLevel;
  DWORD capabilities;
};
constexpr ComSecurity kProcessComSecurity{RPC_C_AUTHN_LEVEL_PKT_INTEGRITY, RPC_C_IMP_LEVEL_IDENTIFY,
                                          EOAC_APPID};

// The shutdown waits: up to this long, in steps of kServerWaitStepMs, each
// step pulsing the tick so that released objects' workers end.
constexpr DWORD kServerWaitMs = 5000;
constexpr DWORD kServerWaitStepMs = 100;

// UninitOrvane returns within kServerWaitMs whatever the clients do. Most of
// it is the wait for clients to leave; this much is kept back for a pass
// still at work when that wait ends (a pass stuck in a client's call is
// given up on, and one that is not ends in far less).
constexpr DWORD kUninitPassEndWaitMs = 250;

// How a shutdown wait sleeps: plainly (the teardown at unload, which may run
// under the system's loader lock), or serving the COM calls that arrive for
// the calling thread's apartment (UninitOrvane; see SleepServingComCalls).
enum class WaitStyle { kPlain, kServingComCalls };

// Waits while server objects are alive (liveServerCount > 0), at most
// `waitMs` by the clock. True when none is left.
bool WaitForServerObjects(LibraryState& state, DWORD waitMs = kServerWaitMs,
                          WaitStyle style = WaitStyle::kPlain);

// The client side of teardown (TearDownServing) with its waits bounded by
// `waitMs` (the second one by at most 1 s): refuses new connections, stops the tick, asks every client to
// disconnect and waits for the server objects (unless UninitOrvane did both already), gives up on the ones
// left (their workers end without touching the state again; the objects stay allocated for the clients that
// still hold them, and a later release only drops a reference), revokes and destroys the class factory and
// lets go of the task allocator. Serving cannot be started again afterwards.
void EndServing(LibraryState& state, DWORD waitMs);

// EndServing with the full waits: the teardown at unload, which InitOrvane
// installs in the library state.
void TearDownServing(LibraryState& state);

}  // namespace orv
