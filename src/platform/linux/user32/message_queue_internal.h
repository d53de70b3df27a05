// Shared state of the Linux window services: per-thread message queues, the
// process-wide window, class and thread tables, and the timer scan the queues
// run while a thread looks for messages.
//
// Locking: one process-wide mutex (UserState::mu) guards the window, class and
// thread tables; each ThreadQueue has its own mutex for its messages and
// timers. The order is always the process-wide lock first, then a queue lock,
// and no window or timer procedure is ever called with either held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane/linux/winbase.h"
#include "orvane/linux/winuser.h"

namespace orv::platform::user {

using Clock = std::chrono::steady_clock;

// Windows refuses further posts to a queue holding this many messages; so do we,
// so that a stuck receiver cannot grow a queue without bound.
constexpr size_t kPostedMessageQuota = 10000;

struct ThreadQueue;

// A SendMessage to a window of another thread, waiting for its result. The
// receiving thread runs it while it looks for messages; `result` and `done`
// belong to the sender's queue lock.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<ThreadQueue> sender;
  LRESULT result = 0;
  bool done = false;
};

struct Timer {
  HWND hwnd = nullptr;  // null: a thread timer
  UINT_PTR id = 0;
  UINT period = 0;  // ms
  TIMERPROC proc = nullptr;
  Clock::time_point due;
};

// Which messages a GetMessage/PeekMessage call accepts.
struct MessageFilter {
  HWND hwnd = nullptr;  // null: any; (HWND)-1: thread messages only
  UINT first = 0;
  UINT last = 0;  // 0 and 0: every message

  bool acceptsWindow(HWND target) const;
  bool acceptsMessage(UINT message) const;
  bool accepts(const MSG& msg) const { return acceptsWindow(msg.hwnd) && acceptsMessage(msg.message); }
};

struct ThreadQueue {
  explicit ThreadQueue(DWORD id) : threadId(id) {}

  const DWORD threadId;
  std::mutex mu;
  std::condition_variable cv;  // posted, sent, quit, or a sent reply for this thread
  // Guarded by mu:
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quitPending = false;
  int quitCode = 0;
  bool closed = false;  // the thread has ended: nothing more reaches it
};

struct WindowRecord {
  std::shared_ptr<ThreadQueue> queue;
  ATOM classAtom = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::vector<BYTE> extra;  // cbWndExtra bytes, zero-filled
  bool destroying = false;  // DestroyWindow has begun: posts fail, the handle still answers
};

struct WindowClass {
  ATOM atom = 0;
  std::u16string name;  // as registered
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  size_t windowCount = 0;
};

struct UserState {
  std::mutex mu;
  // Guarded by mu:
  std::map<HWND, WindowRecord> windows;
  std::map<std::u16string, WindowClass> classes;  // by folded name
  std::map<DWORD, std::shared_ptr<ThreadQueue>> threads;
  ULONG_PTR nextWindow = 0;
};

// No exception leaves a C function of this layer: a failure to allocate (or to
// take a lock) inside it becomes the function's failure result, with
// ERROR_NOT_ENOUGH_MEMORY as the last error.
template <typename Result, typename Body>
Result noThrow(Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failed;
  }
}

// Calls a window or timer procedure. An exception thrown by it stops here and the
// call yields 0, so that a SendMessage waiting on it is still answered.
LRESULT invokeWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void invokeTimerProc(TIMERPROC proc, HWND hwnd, UINT_PTR id) noexcept;

// The process-wide tables. Never destroyed: threads may still end (and clean up
// their queues) while static objects are being destroyed at exit.
UserState& userState();

// The calling thread's queue, created on first use and retired when the thread ends.
std::shared_ptr<ThreadQueue> currentQueue();

// Called with userState().mu held: the window record, or null when the handle names no window.
WindowRecord* findWindow(UserState& state, HWND hwnd);

// As findWindow, and sets the last error to ERROR_INVALID_WINDOW_HANDLE when there is none.
WindowRecord* findWindowOrFail(UserState& state, HWND hwnd);

// Calls the window's procedure on the calling thread, or returns 0 when there is no such window.
LRESULT callWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Called with userState().mu held when a thread ends: removes its windows without calling them.
void forgetWindowsOf(UserState& state, const ThreadQueue* queue);

// Timer scan, called with queue.mu held. takeDueTimer produces the WM_TIMER of the
// earliest due timer the filter accepts (restarting its period when `remove`).
bool takeDueTimer(ThreadQueue& queue, const MessageFilter& filter, bool remove, MSG* msg);
bool nextTimerDue(const ThreadQueue& queue, const MessageFilter& filter, Clock::time_point* due);
bool isLiveTimerProc(const ThreadQueue& queue, HWND hwnd, UINT_PTR id, TIMERPROC proc);
void dropWindowTimers(ThreadQueue& queue, HWND hwnd);

size_t wideLength(const WCHAR* text);

}  // namespace orv::platform::user
