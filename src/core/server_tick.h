// The server tick, in one of two forms:
//   - free-threaded model: a timer thread owns a hidden window of the class
//     "QzTimerNotify" and a thread timer that pulses the tick event every
//     serverRate ms; each server object's worker wakes and serves its groups;
//   - apartment model: a timer on the host thread that called InitOrvane
//     runs a refresh of every server object every serverRate ms. That thread
//     must dispatch its messages (GetMessage/DispatchMessage) for it to run.
// Only one tick runs at a time: starting one stops or reuses what an earlier
// InitOrvane left running.
#pragma once

#include "orvane/platform.h"

namespace orv {

class LibraryState;

// The timer window's message that re-arms its thread timer at serverRate
// (wParam 0, lParam the new rate).
constexpr UINT kRearmTickMessage = WM_USER + 1;

// Starts the tick of the model on the calling thread (InitOrvane). A timer
// thread that still runs is kept and re-armed when `freeThreaded`, else
// stopped. When the timer thread cannot be started the tick runs the
// apartment way. An apartment timer of the calling thread is re-armed; one
// left on another thread stops itself the next time it fires.
void StartServerTick(LibraryState& state, bool freeThreaded);

// Re-arms the tick at the current serverRate (ResetServerRate): the timer
// thread is asked to re-arm its thread timer (false when there is no timer
// window); the apartment timer is re-armed at once when the calling thread
// owns it, and otherwise re-arms itself when it next fires.
bool RearmServerTick(LibraryState& state);

// Stops the tick: the timer thread is ended and joined; the apartment timer is
// killed when it belongs to the calling thread, otherwise it stops itself the
// next time it fires.
void StopServerTick(LibraryState& state);

// Stops the tick when the library is unloaded. As StopServerTick, except that
// the timer thread is not joined: on Windows the unload runs under the
// loader's lock, which every ending thread must take, so a join there never
// returns. It waits instead, at most kTimerThreadEndWaitMs, until the thread
// has stopped its timer and destroyed its window, and then lets it end on
// its own, after giving it kTimerThreadReturnMs to return out of the
// library's code.
void LeaveServerTick(LibraryState& state);
constexpr DWORD kTimerThreadEndWaitMs = 1000;
constexpr DWORD kTimerThreadReturnMs = 100;

// True while a timer thread runs (tests).
bool TimerThreadRunning(LibraryState& state);

}  // namespace orv
