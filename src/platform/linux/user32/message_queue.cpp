// Per-thread message queues: posting, the GetMessage/PeekMessage scan, dispatch
// and SendMessage.
//
// A thread gets its queue the first time it uses one of these services and loses
// it when it ends. Looking for a message runs, in this order: the SendMessage
// calls other threads are waiting on, the posted messages the filter accepts
// (oldest first), a PostQuitMessage, and last the WM_TIMER of a due timer, which
// is made at that moment rather than queued, so a timer never has more than one
// WM_TIMER pending and never pushes posted messages back.
#include <algorithm>

#include "platform/linux/user32/message_queue_internal.h"

namespace orv::platform::user {
namespace {

// Owns the thread's queue and retires it when the thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder();
};

thread_local QueueHolder tlsQueue;
// Trivially destructible, so it can still be read after tlsQueue is gone.
thread_local bool tlsQueueRetired = false;

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

void completeSent(SentMessage& sent, LRESULT result) {
  std::lock_guard<std::mutex> lock(sent.sender->mu);
  sent.result = result;
  sent.done = true;
  sent.sender->cv.notify_all();
}

// The thread has ended: its windows go without being called, nothing more can be
// posted to it, and every thread still waiting on a SendMessage to it gets 0.
void retireQueue(const std::shared_ptr<ThreadQueue>& queue) {
  std::deque<std::shared_ptr<SentMessage>> orphans;
  {
    UserState& state = userState();
    std::lock_guard<std::mutex> lock(state.mu);
    forgetWindowsOf(state, queue.get());
    auto entry = state.threads.find(queue->threadId);
    if (entry != state.threads.end() && entry->second == queue) state.threads.erase(entry);
    std::lock_guard<std::mutex> queueLock(queue->mu);
    queue->closed = true;
    queue->posted.clear();
    queue->timers.clear();
    orphans.swap(queue->sent);
  }
  for (auto& sent : orphans) completeSent(*sent, 0);
}

QueueHolder::~QueueHolder() {
  tlsQueueRetired = true;
  if (queue) retireQueue(queue);
}

// Runs every SendMessage from another thread that is waiting for this one.
void runSentMessages(ThreadQueue& queue) {
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      std::lock_guard<std::mutex> lock(queue.mu);
      if (queue.sent.empty()) return;
      sent = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    completeSent(*sent, callWindowProc(sent->hwnd, sent->message, sent->wParam, sent->lParam));
  }
}

MSG makeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  return msg;
}

// Called with queue.mu held: the next message the filter accepts, in priority order.
bool findMessage(ThreadQueue& queue, const MessageFilter& filter, bool remove, MSG* msg) {
  auto posted = std::find_if(queue.posted.begin(), queue.posted.end(),
                             [&filter](const MSG& m) { return filter.accepts(m); });
  if (posted != queue.posted.end()) {
    *msg = *posted;
    if (remove) queue.posted.erase(posted);
    return true;
  }
  // A quit request is seen whatever the filter, as on Windows.
  if (queue.quitPending) {
    *msg = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<INT_PTR>(queue.quitCode)), 0);
    if (remove) queue.quitPending = false;
    return true;
  }
  return takeDueTimer(queue, filter, remove, msg);
}

// Posts to a queue; the caller holds userState().mu when the target is a window,
// so that a window being destroyed cannot receive a message after its purge.
BOOL postToQueue(ThreadQueue& queue, const MSG& msg, DWORD closedError) {
  std::lock_guard<std::mutex> lock(queue.mu);
  if (queue.closed) {
    SetLastError(closedError);
    return FALSE;
  }
  if (queue.posted.size() >= kPostedMessageQuota) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  queue.posted.push_back(msg);
  queue.cv.notify_all();
  return TRUE;
}

bool isFilterWindowValid(HWND hwnd) {
  if (!hwnd || hwnd == kThreadMessagesOnly) return true;
  UserState& state = userState();
  std::lock_guard<std::mutex> lock(state.mu);
  return findWindow(state, hwnd) != nullptr;
}

MessageFilter makeFilter(HWND hwnd, UINT first, UINT last) {
  MessageFilter filter;
  filter.hwnd = hwnd;
  filter.first = first;
  filter.last = last;
  return filter;
}

// Waits for the reply to a SendMessage, running the ones sent to this thread
// meanwhile so that two threads sending to each other do not deadlock.
LRESULT waitForReply(ThreadQueue& self, SentMessage& pending) {
  for (;;) {
    std::shared_ptr<SentMessage> incoming;
    {
      std::unique_lock<std::mutex> lock(self.mu);
      self.cv.wait(lock, [&] { return pending.done || !self.sent.empty(); });
      if (pending.done) return pending.result;
      incoming = std::move(self.sent.front());
      self.sent.pop_front();
    }
    completeSent(*incoming,
                 callWindowProc(incoming->hwnd, incoming->message, incoming->wParam, incoming->lParam));
  }
}

}  // namespace

bool MessageFilter::acceptsWindow(HWND target) const {
  if (!hwnd) return true;
  if (hwnd == kThreadMessagesOnly) return target == nullptr;
  return target == hwnd;
}

bool MessageFilter::acceptsMessage(UINT message) const {
  if (first == 0 && last == 0) return true;
  if (first <= last) return message >= first && message <= last;
  return message >= first || message <= last;  // an inverted range leaves out the messages between
}

UserState& userState() {
  static UserState* state = new UserState;
  return *state;
}

std::shared_ptr<ThreadQueue> currentQueue() {
  // A thread already past its queue's retirement (another thread-exit destructor
  // calling in) gets a closed queue of its own that nothing can reach.
  if (tlsQueueRetired) {
    auto orphan = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    orphan->closed = true;
    return orphan;
  }
  if (!tlsQueue.queue) {
    auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    UserState& state = userState();
    std::lock_guard<std::mutex> lock(state.mu);
    state.threads[queue->threadId] = queue;
    tlsQueue.queue = std::move(queue);
  }
  return tlsQueue.queue;
}

}  // namespace orv::platform::user

using namespace orv::platform::user;

ORV_PLATFORM_API BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                          UINT wRemoveMsg) {
  return noThrow<BOOL>(FALSE, [&]() -> BOOL {
    if (!lpMsg) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (!isFilterWindowValid(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    auto queue = currentQueue();
    runSentMessages(*queue);
    std::lock_guard<std::mutex> lock(queue->mu);
    return findMessage(*queue, makeFilter(hWnd, wMsgFilterMin, wMsgFilterMax), (wRemoveMsg & PM_REMOVE) != 0,
                       lpMsg)
               ? TRUE
               : FALSE;
  });
}

ORV_PLATFORM_API BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  return noThrow<BOOL>(-1, [&]() -> BOOL {
    if (!lpMsg) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    if (!isFilterWindowValid(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    const MessageFilter filter = makeFilter(hWnd, wMsgFilterMin, wMsgFilterMax);
    auto queue = currentQueue();
    for (;;) {
      runSentMessages(*queue);
      std::unique_lock<std::mutex> lock(queue->mu);
      if (!queue->sent.empty()) continue;
      if (findMessage(*queue, filter, true, lpMsg)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
      Clock::time_point due;
      if (nextTimerDue(*queue, filter, &due)) {
        queue->cv.wait_until(lock, due);
      } else {
        queue->cv.wait(lock);
      }
    }
  });
}

ORV_PLATFORM_API BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  // There is no keyboard, so nothing is ever translated; key messages still
  // answer TRUE, as Windows answers for them whatever the translation.
  if (!lpMsg) return FALSE;
  switch (lpMsg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return TRUE;
    default:
      return FALSE;
  }
}

ORV_PLATFORM_API LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
  return noThrow<LRESULT>(0, [&]() -> LRESULT {
    if (!lpMsg) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
      // lParam is called only when it is the procedure of a live timer of this
      // thread: a message posted with a made-up lParam never becomes a call.
      auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
      auto queue = currentQueue();
      bool live;
      {
        std::lock_guard<std::mutex> lock(queue->mu);
        live = isLiveTimerProc(*queue, lpMsg->hwnd, lpMsg->wParam, proc);
      }
      if (live) invokeTimerProc(proc, lpMsg->hwnd, lpMsg->wParam);
      return 0;
    }
    if (!lpMsg->hwnd) return 0;  // a thread message has no procedure
    WNDPROC proc = nullptr;
    {
      auto queue = currentQueue();
      UserState& state = userState();
      std::lock_guard<std::mutex> lock(state.mu);
      WindowRecord* window = findWindow(state, lpMsg->hwnd);
      if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      if (window->queue != queue) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
      }
      proc = window->proc;
    }
    return invokeWindowProc(proc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  });
}

ORV_PLATFORM_API BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return noThrow<BOOL>(FALSE, [&]() -> BOOL {
    if (idThread == GetCurrentThreadId()) currentQueue();  // posting to oneself gives the thread its queue
    std::shared_ptr<ThreadQueue> queue;
    {
      UserState& state = userState();
      std::lock_guard<std::mutex> lock(state.mu);
      auto entry = state.threads.find(idThread);
      if (entry == state.threads.end()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
      }
      queue = entry->second;
    }
    return postToQueue(*queue, makeMessage(nullptr, Msg, wParam, lParam), ERROR_INVALID_THREAD_ID);
  });
}

ORV_PLATFORM_API BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return noThrow<BOOL>(FALSE, [&]() -> BOOL {
    if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
    UserState& state = userState();
    std::lock_guard<std::mutex> lock(state.mu);
    WindowRecord* window = findWindow(state, hWnd);
    if (!window || window->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return postToQueue(*window->queue, makeMessage(hWnd, Msg, wParam, lParam), ERROR_INVALID_WINDOW_HANDLE);
  });
}

ORV_PLATFORM_API VOID WINAPI PostQuitMessage(int nExitCode) {
  noThrow<BOOL>(FALSE, [&]() -> BOOL {
    auto queue = currentQueue();
    std::lock_guard<std::mutex> lock(queue->mu);
    queue->quitPending = true;
    queue->quitCode = nExitCode;
    queue->cv.notify_all();
    return TRUE;
  });
}

ORV_PLATFORM_API LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return noThrow<LRESULT>(0, [&]() -> LRESULT {
    auto self = currentQueue();
    std::shared_ptr<ThreadQueue> target;
    WNDPROC proc = nullptr;
    {
      UserState& state = userState();
      std::lock_guard<std::mutex> lock(state.mu);
      WindowRecord* window = findWindowOrFail(state, hWnd);
      if (!window) return 0;
      target = window->queue;
      proc = window->proc;
    }
    if (target == self) return invokeWindowProc(proc, hWnd, Msg, wParam, lParam);

    // Another thread's window: the owner runs the procedure the next time it looks
    // for messages, and this thread waits for the result.
    auto pending = std::make_shared<SentMessage>();
    pending->hwnd = hWnd;
    pending->message = Msg;
    pending->wParam = wParam;
    pending->lParam = lParam;
    pending->sender = self;
    {
      std::lock_guard<std::mutex> lock(target->mu);
      if (target->closed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      target->sent.push_back(pending);
      target->cv.notify_all();
    }
    return waitForReply(*self, *pending);
  });
}
