#include "core/server_tick.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/connections.h"
#include "core/library_state.h"

namespace orv {
namespace {

// The period the apartment timer was last armed with. Read and written only
// on the timer's own thread and by StartWindowTimer, both under the global lock.
std::atomic<DWORD> windowTimerPeriod{0};

// ---------------------------------------------------------------------------
// Free-threaded model: the timer thread
//
// A plain thread that sleeps on a condition variable until its next period
// and pulses the tick event. It needs no window, no message queue and no
// display: a hidden top-level window cannot be created where the system has
// no display (Wine with its default graphics driver and no X server), and a
// tick that depended on one would then never run.

// What the timer thread is asked to do, and its report that it has ended.
// Made once and never destroyed, so that it outlives every other static of
// the library, the teardown included (see LeaveServerTick).
class TimerThreadControl {
 public:
  // Before a new timer thread starts.
  void reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = false;
    rearm_ = false;
    running_ = false;
    ended_ = false;
  }
  // Waits until the new thread runs its loop. A thread that has been made
  // but not yet run still has the library's code ahead of it; were the
  // library unloaded before then (FreeLibrary right after InitOrvane and
  // UninitOrvane), the teardown's bounded wait for its end would run out and
  // the thread would start in unmapped code. Once it reports, the teardown
  // can ask it to end and see it leave.
  void waitForStart() {
    std::unique_lock<std::mutex> hold(mutex_);
    wakeup_.wait(hold, [this] { return running_; });
  }
  // False when the thread has been asked to end or has ended.
  bool askToRearm() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stop_ || ended_) return false;
    rearm_ = true;
    wakeup_.notify_all();
    return true;
  }
  void askToEnd() {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
    wakeup_.notify_all();
  }
  bool waitForEnd(DWORD milliseconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    return wakeup_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return ended_; });
  }

  // The thread's loop: one pulse every serverRate ms (read afresh at every
  // re-arm) until it is asked to end. A period it was too late for is
  // skipped, not caught up with a burst of pulses, as a system timer does.
  void run(LibraryState& state) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> hold(mutex_);
    running_ = true;
    wakeup_.notify_all();
    auto period = Period(state);
    auto next = Clock::now() + period;
    while (!stop_) {
      if (wakeup_.wait_until(hold, next, [this] { return stop_ || rearm_; })) {
        if (stop_) break;
        rearm_ = false;
        period = Period(state);
        next = Clock::now() + period;
        continue;
      }
      hold.unlock();
      state.tick.pulse();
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

  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool stop_ = false;
  bool rearm_ = false;
  bool running_ = false;
  bool ended_ = false;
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

void CALLBACK ApartmentTick(HWND, UINT, UINT_PTR id, DWORD) {
  LibraryState& state = Library();
  {
    LockGuard guard(state.lock);
    if (id != state.windowTimerId || GetCurrentThreadId() != state.windowTimerThread) {
      // A timer that a later InitOrvane or the teardown replaced while it
      // belonged to another thread: only its own thread can kill it.
      KillTimer(nullptr, id);
      return;
    }
    // ResetServerRate takes effect here, on the timer's own thread.
    const DWORD rate = state.serverRate.load();
    if (rate != windowTimerPeriod.load()) {
      SetTimer(nullptr, id, rate, ApartmentTick);
      windowTimerPeriod = rate;
    }
  }
  // A host that dispatches messages inside its own update batch holds the
  // lock the scans release while they call clients: this tick is skipped,
  // and the first one after EndUpdateTags sends what changed.
  if (state.lock.heldByCurrentThread()) return;
  try {
    RefreshAll(Library(), false);
  } catch (...) {
    // Out of memory for the walk: the next tick tries again.
  }
}

bool StartWindowTimer(LibraryState& state) {
  const DWORD self = GetCurrentThreadId();
  LockGuard guard(state.lock);
  const UINT_PTR mine = state.windowTimerThread == self ? state.windowTimerId : 0;
  const DWORD rate = state.serverRate.load();
  const UINT_PTR id = SetTimer(nullptr, mine, rate, ApartmentTick);
  state.windowTimerId = id;
  state.windowTimerThread = id != 0 ? self : 0;
  windowTimerPeriod = rate;
  return id != 0;
}

void StopWindowTimer(LibraryState& state) {
  LockGuard guard(state.lock);
  if (state.windowTimerId == 0) return;
  if (state.windowTimerThread == GetCurrentThreadId()) KillTimer(nullptr, state.windowTimerId);
  state.windowTimerId = 0;
  state.windowTimerThread = 0;
}

}  // namespace

ThreadStarter startTimerThread = startThread;

bool StartServerTick(LibraryState& state, bool freeThreaded) {
  if (!freeThreaded) {
    StopTimerThread(state);
    return StartWindowTimer(state);
  }
  StopWindowTimer(state);
  if (state.timerThread.joinable() && TimerControl().askToRearm()) return true;
  StopTimerThread(state);  // one that has ended: start afresh
  return StartTimerThread(state);
}

bool RearmServerTick(LibraryState& state) {
  {
    LockGuard guard(state.lock);
    if (state.windowTimerId != 0 && state.windowTimerThread == GetCurrentThreadId()) {
      // The apartment timer, asked on its own thread: re-armed at once. Asked
      // on another thread, it re-arms itself when it next fires.
      const DWORD rate = state.serverRate.load();
      SetTimer(nullptr, state.windowTimerId, rate, ApartmentTick);
      windowTimerPeriod = rate;
    }
  }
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

}  // namespace orv
