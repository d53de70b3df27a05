#include "core/server_tick.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/connections.h"
#include "core/library_state.h"

namespace orv {
namespace {

const WCHAR kTimerWindowClass[] = OLESTR("QzTimerNotify");

// Ends the timer thread's message loop. Posted to the timer window, so that
// it arrives through the same queue as the re-arm requests.
constexpr UINT kStopTickMessage = WM_USER + 2;

// The period the apartment timer was last armed with. Read and written only
// on the timer's own thread and by StartWindowTimer, both under the global lock.
std::atomic<DWORD> windowTimerPeriod{0};

// ---------------------------------------------------------------------------
// Free-threaded model: the timer thread

void CALLBACK PulseTick(HWND, UINT, UINT_PTR, DWORD) {
  Library().tick.pulse();
}

// Runs on the timer thread, which alone touches threadTimerId.
LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRearmTickMessage) {
    LibraryState& state = Library();
    if (state.threadTimerId != 0) KillTimer(nullptr, state.threadTimerId);
    state.threadTimerId = SetTimer(nullptr, 0, state.serverRate.load(), PulseTick);
  } else if (message == kStopTickMessage) {
    PostQuitMessage(0);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The starter waits until the timer thread has its window and timer (or has
// failed to get them), so that a ResetServerRate right after InitOrvane finds
// the window.
class StartReport {
 public:
  // Notifies with the mutex held: the starter destroys the report as soon as
  // its wait returns, which cannot happen before the mutex is released.
  void report(bool started) {
    std::lock_guard<std::mutex> hold(mutex_);
    started_ = started;
    reported_ = true;
    done_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return reported_; });
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool reported_ = false;
  bool started_ = false;
};

// The timer thread's report that it has left its loop, stopped its timer and
// destroyed its window: the last thing it does. The teardown at unload waits
// for this report instead of joining the thread (see LeaveServerTick). Made
// once and never destroyed, so that it outlives every other static of the
// library, the teardown included.
class TimerThreadEnd {
 public:
  void reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = false;
  }
  void report() {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = true;
    done_.notify_all();
  }
  bool waitFor(DWORD milliseconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    return done_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool ended_ = false;
};

TimerThreadEnd& TimerEnd() {
  static TimerThreadEnd* const end = new TimerThreadEnd;
  return *end;
}

HWND CreateTimerWindow() {
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = TimerWindowProc;
  windowClass.lpszClassName = kTimerWindowClass;
  // A class left registered by an earlier timer thread serves as well.
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, kTimerWindowClass, OLESTR(""), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

void TimerThreadMain(void* arg) {
  auto* start = static_cast<StartReport*>(arg);
  LibraryState& state = Library();
  HWND window = CreateTimerWindow();
  state.threadTimerId = window != nullptr ? SetTimer(nullptr, 0, state.serverRate.load(), PulseTick) : 0;
  if (state.threadTimerId == 0) {
    if (window != nullptr) DestroyWindow(window);
    start->report(false);
    return;
  }
  {
    LockGuard guard(state.lock);
    state.timerWindow = window;
  }
  start->report(true);  // `start` is gone from here on
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(nullptr, state.threadTimerId);
  state.threadTimerId = 0;
  {
    LockGuard guard(state.lock);
    state.timerWindow = nullptr;
  }
  DestroyWindow(window);
  UnregisterClassW(kTimerWindowClass, nullptr);
  TimerEnd().report();
}

bool StartTimerThread(LibraryState& state) {
  StartReport start;
  TimerEnd().reset();
  if (!startThread(state.timerThread, TimerThreadMain, &start)) return false;
  if (start.wait()) return true;
  state.timerThread.join();
  return false;
}

// Asks the timer thread to leave its loop; false when there was no window to ask.
bool AskTimerThreadToEnd(LibraryState& state) {
  LockGuard guard(state.lock);
  return state.timerWindow != nullptr && PostMessageW(state.timerWindow, kStopTickMessage, 0, 0) != FALSE;
}

void StopTimerThread(LibraryState& state) {
  if (!state.timerThread.joinable()) return;
  AskTimerThreadToEnd(state);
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

void StartWindowTimer(LibraryState& state) {
  const DWORD self = GetCurrentThreadId();
  LockGuard guard(state.lock);
  const UINT_PTR mine = state.windowTimerThread == self ? state.windowTimerId : 0;
  const DWORD rate = state.serverRate.load();
  const UINT_PTR id = SetTimer(nullptr, mine, rate, ApartmentTick);
  state.windowTimerId = id;
  state.windowTimerThread = id != 0 ? self : 0;
  windowTimerPeriod = rate;
}

void StopWindowTimer(LibraryState& state) {
  LockGuard guard(state.lock);
  if (state.windowTimerId == 0) return;
  if (state.windowTimerThread == GetCurrentThreadId()) KillTimer(nullptr, state.windowTimerId);
  state.windowTimerId = 0;
  state.windowTimerThread = 0;
}

}  // namespace

void StartServerTick(LibraryState& state, bool freeThreaded) {
  if (freeThreaded) {
    StopWindowTimer(state);
    if (state.timerThread.joinable()) {
      if (RearmServerTick(state)) return;
      StopTimerThread(state);  // its window is gone: start afresh
    }
    if (StartTimerThread(state)) return;
  }
  StopTimerThread(state);
  StartWindowTimer(state);
}

bool RearmServerTick(LibraryState& state) {
  LockGuard guard(state.lock);
  if (state.windowTimerId != 0 && state.windowTimerThread == GetCurrentThreadId()) {
    // The apartment timer, asked on its own thread: re-armed at once. Asked
    // on another thread, it re-arms itself when it next fires.
    const DWORD rate = state.serverRate.load();
    SetTimer(nullptr, state.windowTimerId, rate, ApartmentTick);
    windowTimerPeriod = rate;
  }
  // Without a timer window there is nothing to post to: posting to a null
  // window would land in the caller's own queue.
  if (state.timerWindow == nullptr) return false;
  return PostMessageW(state.timerWindow, kRearmTickMessage, 0,
                      static_cast<LPARAM>(state.serverRate.load())) != FALSE;
}

void StopServerTick(LibraryState& state) {
  StopTimerThread(state);
  StopWindowTimer(state);
}

void LeaveServerTick(LibraryState& state) {
  if (state.timerThread.joinable()) {
    // A thread whose window is gone has left its loop already (or was ended
    // by the system at process exit): there is nothing to wait for.
    if (AskTimerThreadToEnd(state) && TimerEnd().waitFor(kTimerThreadEndWaitMs)) {
      // All the thread still has to run is its return, through the library's
      // code; one wait step gives it the time to leave that code before the
      // unload can unmap it.
      Sleep(kTimerThreadReturnMs);
    }
    state.timerThread.detach();
  }
  StopWindowTimer(state);
}

bool TimerThreadRunning(LibraryState& state) {
  return state.timerThread.joinable();
}

}  // namespace orv
