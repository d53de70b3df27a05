#include "core/server_tick.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "core/connections.h"
#include "core/library_state.h"
#include "platform/mutex.h"

namespace orv {
namespace {

void CALLBACK ApartmentTick(HWND, UINT, UINT_PTR id, DWORD);

// ---------------------------------------------------------------------------
// Both models: the timer thread
//
// A plain thread that sleeps on a condition variable until its next period
// and pulses the tick event. It needs no window, no message queue and no
// display: a hidden top-level window cannot be created where the system has
// no display (Wine with its default graphics driver and no X server), and a
// tick that depended on one would then never run.
//
// In the apartment model it also posts the host thread its tick, as the
// WM_TIMER message of the host's apartment timer. A timer's own WM_TIMER is
// made only when the thread's queue is empty, so a host whose queue clients
// keep full (calls arriving back to back) would never see it; a posted one
// takes its turn among the other posted messages. At most one is
// outstanding: the next is posted once the host has run the last, so a host
// that does not dispatch for a while finds one tick, not a backlog.

// What the timer thread is asked to do, and its report that it has ended.
// Made once and never destroyed, so that it outlives every other static of
// the library, the teardown included (see LeaveServerTick).
class TimerThreadControl {
 public:
  // Before a new timer thread starts.
  void reset() {
    MutexLock hold(mutex_);
    stop_ = false;
    rearm_ = false;
    running_ = false;
    ended_ = false;
  }
  // The apartment model: from now on each pulse also posts the tick to
  // `thread`, as the WM_TIMER of its timer `timer`.
  void postTicksTo(DWORD thread, UINT_PTR timer) {
    MutexLock hold(mutex_);
    postThread_ = thread;
    postTimer_ = timer;
    tickPosted_ = false;
  }
  void stopPosting() { postTicksTo(0, 0); }
  // The host thread has taken the posted tick off its queue.
  void tickArrived() { tickPosted_ = false; }
  // Waits until the new thread runs its loop. A thread that has been made
  // but not yet run still has the library's code ahead of it; were the
  // library unloaded before then (FreeLibrary right after InitOrvane and
  // UninitOrvane), the teardown's bounded wait for its end would run out and
  // the thread would start in unmapped code. Once it reports, the teardown
  // can ask it to end and see it leave.
  void waitForStart() {
    MutexLock hold(mutex_);
    hold.wait(wakeup_, [this] {
      mutex_.assertHeld();
      return running_;
    });
  }
  // False when the thread has been asked to end or has ended.
  bool askToRearm() {
    MutexLock hold(mutex_);
    if (stop_ || ended_) return false;
    rearm_ = true;
    wakeup_.notify_all();
    return true;
  }
  void askToEnd() {
    MutexLock hold(mutex_);
    stop_ = true;
    wakeup_.notify_all();
  }
  bool waitForEnd(DWORD milliseconds) {
    MutexLock hold(mutex_);
    return hold.waitFor(wakeup_, std::chrono::milliseconds(milliseconds), [this] {
      mutex_.assertHeld();
      return ended_;
    });
  }

  // The thread's loop: one pulse every serverRate ms (read afresh at every
  // re-arm) until it is asked to end. A period it was too late for is
  // skipped, not caught up with a burst of pulses, as a system timer does.
  void run(LibraryState& state) {
    using Clock = std::chrono::steady_clock;
    MutexLock hold(mutex_);
    running_ = true;
    wakeup_.notify_all();
    auto period = Period(state);
    auto next = Clock::now() + period;
    while (!stop_) {
      if (hold.waitUntil(wakeup_, next, [this] {
            mutex_.assertHeld();
            return stop_ || rearm_;
          })) {
        if (stop_) break;
        rearm_ = false;
        period = Period(state);
        next = Clock::now() + period;
        continue;
      }
      const DWORD postThread = postThread_;
      const UINT_PTR postTimer = postTimer_;
      hold.unlock();
      state.tick.pulse();
      if (postThread != 0) PostTick(postThread, postTimer);
      hold.lock();
      next += period;
      const auto now = Clock::now();
      if (next <= now) next = now + period;
    }
    ended_ = true;
    wakeup_.notify_all();
  }

 private:
  static std::chrono::milliseconds Period(const LibraryState& state) {
    return std::chrono::milliseconds(state.serverRate.load());
  }

  void PostTick(DWORD thread, UINT_PTR timer) {
    if (tickPosted_.exchange(true)) return;
    // A queue that is full (or gone) takes nothing: the next period tries again.
    if (!PostThreadMessageW(thread, WM_TIMER, timer, reinterpret_cast<LPARAM>(&ApartmentTick)))
      tickPosted_ = false;
  }

  Mutex mutex_;
  std::condition_variable wakeup_;
  bool stop_ ORV_GUARDED_BY(mutex_) = false;
  bool rearm_ ORV_GUARDED_BY(mutex_) = false;
  bool running_ ORV_GUARDED_BY(mutex_) = false;
  bool ended_ ORV_GUARDED_BY(mutex_) = false;
  DWORD postThread_ ORV_GUARDED_BY(mutex_) = 0;  // 0: nothing is posted (the free-threaded model)
  UINT_PTR postTimer_ ORV_GUARDED_BY(mutex_) = 0;
  std::atomic<bool> tickPosted_{false};
};

TimerThreadControl& TimerControl() {
  static TimerThreadControl* const control = new TimerThreadControl;
  return *control;
}

void TimerThreadMain(void*) {
  TimerControl().run(Library());
}

bool StartTimerThread(LibraryState& state) {
  TimerControl().reset();
  if (!startTimerThread(state.timerThread, TimerThreadMain, nullptr)) return false;
  TimerControl().waitForStart();
  return true;
}

void StopTimerThread(LibraryState& state) {
  if (!state.timerThread.joinable()) return;
  TimerControl().askToEnd();
  state.timerThread.join();
}

// ---------------------------------------------------------------------------
// Apartment model: the timer on the host thread
//
// The host's ticks are the WM_TIMER messages the timer thread posts (see
// above). The thread's own timer is armed with the longest period there is:
// it fires about never, and is there because the system dispatches a
// WM_TIMER to its procedure only while a timer of the thread has that
// procedure, and because it tells which thread the tick belongs to.

// Set while the host thread runs a tick: a client of its apartment that
// dispatches messages inside its callback finds the next tick skipped
// rather than run inside this one.
thread_local bool inApartmentTick = false;

void CALLBACK ApartmentTick(HWND, UINT, UINT_PTR id, DWORD) {
  LibraryState& state = Library();
  TimerControl().tickArrived();
  {
    LockGuard guard(state.lock);
    if (id != state.windowTimerId || GetCurrentThreadId() != state.windowTimerThread) {
      // A timer that a later InitOrvane or the teardown replaced while it
      // belonged to another thread: only its own thread can kill it.
      KillTimer(nullptr, id);
      return;
    }
  }
  // A host that dispatches messages inside its own update batch holds the
  // lock the scans release while they call clients: this tick is skipped,
  // and the first one after EndUpdateTags sends what changed.
  if (state.lock.heldByCurrentThread() || inApartmentTick) return;
  inApartmentTick = true;
  try {
    // The groups whose sinks live in this apartment; the workers, pulsed
    // by the timer thread, serve every other one (COPCServer::ScanGroups).
    RefreshAll(Library(), false);
  } catch (...) {
    // Out of memory for the walk: the next tick tries again.
  }
  inApartmentTick = false;
}

// A timer left on another thread can be killed only there: it is posted
// one last tick, which finds itself replaced and kills its timer.
void RetireTimerOfOtherThread(const LibraryState& state) ORV_REQUIRES(state.lock) {
  if (state.windowTimerId == 0 || state.windowTimerThread == GetCurrentThreadId()) return;
  PostThreadMessageW(state.windowTimerThread, WM_TIMER, state.windowTimerId,
                     reinterpret_cast<LPARAM>(&ApartmentTick));
}

bool StartWindowTimer(LibraryState& state) {
  const DWORD self = GetCurrentThreadId();
  LockGuard guard(state.lock);
  RetireTimerOfOtherThread(state);
  const UINT_PTR mine = state.windowTimerThread == self ? state.windowTimerId : 0;
  const UINT_PTR id = SetTimer(nullptr, mine, USER_TIMER_MAXIMUM, ApartmentTick);
  state.windowTimerId = id;
  state.windowTimerThread = id != 0 ? self : 0;
  state.apartmentTickThread = id != 0 ? self : 0;
  return id != 0;
}

void StopWindowTimer(LibraryState& state) {
  TimerControl().stopPosting();
  LockGuard guard(state.lock);
  state.apartmentTickThread = 0;
  if (state.windowTimerId == 0) return;
  if (state.windowTimerThread == GetCurrentThreadId()) {
    KillTimer(nullptr, state.windowTimerId);
  } else {
    RetireTimerOfOtherThread(state);
  }
  state.windowTimerId = 0;
  state.windowTimerThread = 0;
}

// Keeps a timer thread that still runs (re-armed at the current rate), or
// starts one.
bool RunTimerThread(LibraryState& state) {
  if (state.timerThread.joinable() && TimerControl().askToRearm()) return true;
  StopTimerThread(state);  // one that has ended: start afresh
  return StartTimerThread(state);
}

}  // namespace

ThreadStarter startTimerThread = startThread;

bool StartServerTick(LibraryState& state, bool freeThreaded) {
  if (freeThreaded) {
    StopWindowTimer(state);
    return RunTimerThread(state);
  }
  if (!StartWindowTimer(state)) return false;
  if (!RunTimerThread(state)) {
    StopWindowTimer(state);
    return false;
  }
  LockGuard guard(state.lock);
  TimerControl().postTicksTo(state.windowTimerThread, state.windowTimerId);
  return true;
}

bool RearmServerTick(LibraryState& state) {
  return state.timerThread.joinable() && TimerControl().askToRearm();
}

void StopServerTick(LibraryState& state) {
  StopTimerThread(state);
  StopWindowTimer(state);
}

void LeaveServerTick(LibraryState& state) {
  if (state.timerThread.joinable()) {
    // At process exit the system has ended the thread already, perhaps in
    // the middle of its loop: there is nothing to ask or wait for.
    if (!state.timerThread.endedBySystem()) {
      TimerControl().askToEnd();
      // All the thread still has to run after its report is its return,
      // through the library's code; one wait step gives it the time to
      // leave that code before the unload can unmap it.
      if (TimerControl().waitForEnd(kTimerThreadEndWaitMs)) Sleep(kTimerThreadReturnMs);
    }
    state.timerThread.detach();
  }
  StopWindowTimer(state);
}

bool TimerThreadRunning(LibraryState& state) {
  return state.timerThread.joinable();
}

bool TickEndedBySystem(LibraryState& state) {
  return state.timerThread.endedBySystem();
}

}  // namespace orv
