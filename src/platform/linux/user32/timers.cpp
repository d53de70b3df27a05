// Thread and window timers.
//
// A timer belongs to the queue of the thread that set it (for a window timer,
// the window's thread, which must be the caller). It queues nothing: when the
// thread looks for messages and finds no posted message the filter accepts, the
// earliest due timer yields one WM_TIMER (wParam the id, lParam the TIMERPROC),
// and taking it off the queue starts the next period. So a busy thread sees at
// most one WM_TIMER per timer however late it is, as on Windows.
#include <algorithm>
#include <atomic>

#include "platform/linux/user32/message_queue_internal.h"

namespace orv::platform::user {
namespace {

UINT clampPeriod(UINT elapse) {
  if (elapse < USER_TIMER_MINIMUM) return USER_TIMER_MINIMUM;
  if (elapse > USER_TIMER_MAXIMUM) return USER_TIMER_MAXIMUM;
  return elapse;
}

template <typename Queue>
auto findTimer(Queue& queue, HWND hwnd, UINT_PTR id) {
  return std::find_if(queue.timers.begin(), queue.timers.end(),
                      [hwnd, id](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
}

// Thread-timer ids are drawn from one process-wide sequence and kept to 32 bits,
// since callers often store them in a UINT; an id still in use on this thread is skipped.
UINT_PTR newThreadTimerId(const ThreadQueue& queue) {
  static std::atomic<DWORD> next{0};
  for (;;) {
    const UINT_PTR id = ++next;
    if (id != 0 && findTimer(queue, nullptr, id) == queue.timers.end()) return id;
  }
}

// Sets or replaces the timer (hwnd, id); its first period starts now.
void arm(ThreadQueue& queue, HWND hwnd, UINT_PTR id, UINT period, TIMERPROC proc) {
  auto existing = findTimer(queue, hwnd, id);
  Timer& timer = existing != queue.timers.end() ? *existing : queue.timers.emplace_back();
  timer.hwnd = hwnd;
  timer.id = id;
  timer.period = period;
  timer.proc = proc;
  timer.due = Clock::now() + std::chrono::milliseconds(period);
}

}  // namespace

bool takeDueTimer(ThreadQueue& queue, const MessageFilter& filter, bool remove, MSG* msg) {
  if (!filter.acceptsMessage(WM_TIMER)) return false;
  const Clock::time_point now = Clock::now();
  Timer* due = nullptr;
  for (Timer& timer : queue.timers) {
    if (timer.due > now || !filter.acceptsWindow(timer.hwnd)) continue;
    if (!due || timer.due < due->due) due = &timer;
  }
  if (!due) return false;
  *msg = MSG{};
  msg->hwnd = due->hwnd;
  msg->message = WM_TIMER;
  msg->wParam = due->id;
  msg->lParam = reinterpret_cast<LPARAM>(due->proc);
  msg->time = GetTickCount();
  if (remove) {
    // Keep the timer's cadence, but never owe it more than one message.
    const auto period = std::chrono::milliseconds(due->period);
    due->due += period;
    if (due->due <= now) due->due = now + period;
  }
  return true;
}

bool nextTimerDue(const ThreadQueue& queue, const MessageFilter& filter, Clock::time_point* due) {
  if (!filter.acceptsMessage(WM_TIMER)) return false;
  bool found = false;
  for (const Timer& timer : queue.timers) {
    if (!filter.acceptsWindow(timer.hwnd)) continue;
    if (!found || timer.due < *due) *due = timer.due;
    found = true;
  }
  return found;
}

bool isLiveTimerProc(const ThreadQueue& queue, HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  auto timer = findTimer(queue, hwnd, id);
  return timer != queue.timers.end() && timer->proc == proc;
}

void dropWindowTimers(ThreadQueue& queue, HWND hwnd) {
  queue.timers.erase(std::remove_if(queue.timers.begin(), queue.timers.end(),
                                    [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                     queue.timers.end());
}

}  // namespace orv::platform::user

using namespace orv::platform::user;

ORV_PLATFORM_API UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  return noThrow<UINT_PTR>(0, [&]() -> UINT_PTR {
    const UINT period = clampPeriod(uElapse);
    auto queue = currentQueue();
    if (!hWnd) {
      // A thread timer: an id naming one of this thread's timers re-arms it, any other gets a new id.
      std::lock_guard<std::mutex> lock(queue->mu);
      const bool known = nIDEvent != 0 && findTimer(*queue, nullptr, nIDEvent) != queue->timers.end();
      const UINT_PTR id = known ? nIDEvent : newThreadTimerId(*queue);
      arm(*queue, nullptr, id, period, lpTimerFunc);
      return id;
    }
    UserState& state = userState();
    std::lock_guard<std::mutex> lock(state.mu);
    WindowRecord* window = findWindow(state, hWnd);
    if (!window || window->destroying || window->queue != queue) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    std::lock_guard<std::mutex> queueLock(queue->mu);
    arm(*queue, hWnd, nIDEvent, period, lpTimerFunc);
    return nIDEvent != 0 ? nIDEvent : 1;
  });
}

ORV_PLATFORM_API BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  return noThrow<BOOL>(FALSE, [&]() -> BOOL {
    auto queue = currentQueue();
    std::lock_guard<std::mutex> lock(queue->mu);
    auto timer = findTimer(*queue, hWnd, uIDEvent);
    if (timer == queue->timers.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    queue->timers.erase(timer);
    return TRUE;
  });
}
