// The server tick. In both models a timer thread of the library's own pulses
// the tick event every serverRate ms; each server object's worker wakes and
// serves its groups. The thread needs no window, message queue or display,
// so the tick runs wherever a thread can run.
//   - free-threaded model: the workers serve every group;
//   - apartment model: the workers serve the groups whose sinks live in
//     another apartment or process, and the timer thread also posts a tick
//     to the host thread that called InitOrvane, which refreshes the groups
//     whose sinks live in the host's own apartment (COPCServer::ScanGroups).
//     That thread must dispatch its messages (GetMessage/DispatchMessage)
//     for its part to run; the workers' part never waits for it.
// Only one tick runs at a time: starting one stops or reuses what an earlier
// InitOrvane left running.
#pragma once

#include "orvane/platform.h"
#include "platform/sync.h"

namespace orv {

class LibraryState;

// Starts the tick of the model on the calling thread (InitOrvane). A timer
// thread that still runs is kept and re-armed. An apartment timer of the
// calling thread is re-armed; one left on another thread stops itself the
// next time it fires. False when the tick
// could not be started (no thread, or no timer on the calling thread):
// nothing of the model then runs, and InitOrvane fails rather than serve
// clients that would never be scanned.
bool StartServerTick(LibraryState& state, bool freeThreaded);

// Starts the timer thread (startThread); tests replace it to see a failed
// start handled.
using ThreadStarter = bool (*)(Thread& thread, ThreadProc proc, void* arg) noexcept;
extern ThreadStarter startTimerThread;

// Re-arms the tick at the current serverRate (ResetServerRate): the timer
// thread starts a new period at once (false when no timer thread runs).
bool RearmServerTick(LibraryState& state);

// Stops the tick: the timer thread is ended and joined; the apartment timer is
// killed when it belongs to the calling thread, otherwise it stops itself the
// next time it fires.
void StopServerTick(LibraryState& state);

// Stops the tick when the library is unloaded. As StopServerTick, except that
// the timer thread is not joined: on Windows the unload runs under the
// loader's lock, which every ending thread must take, so a join there never
// returns. It waits instead, at most kTimerThreadEndWaitMs, until the thread
// has left its loop, and then lets it end on its own, after giving it
// kTimerThreadReturnMs to return out of the library's code.
void LeaveServerTick(LibraryState& state);
constexpr DWORD kTimerThreadEndWaitMs = 1000;
constexpr DWORD kTimerThreadReturnMs = 100;

// True while a timer thread runs (tests).
bool TimerThreadRunning(LibraryState& state);

// True when the system has ended the timer thread behind the library's back:
// on Windows at process exit, which ends every other thread (the
// connections' workers too) before the library's teardown runs.
bool TickEndedBySystem(LibraryState& state);

}  // namespace orv
