// Thread and window timers: who is called, with what, how often, and when they
// stop. Each case runs on a thread of its own, so it starts with an empty queue
// and no timers. Counts are checked against generous bounds only.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kBound = std::chrono::seconds(10);
// Window in which something must NOT happen (a call of a stopped timer).
constexpr milliseconds kQuiet{150};
// A period no case lives long enough to see end.
constexpr UINT kNever = 600000;

struct Fire {
  HWND hwnd;
  UINT message;
  UINT_PTR id;
  std::thread::id thread;
};

// Every call of a timer procedure or of the window procedure with WM_TIMER.
class FireLog {
 public:
  void add(HWND hwnd, UINT message, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(mu_);
    fires_.push_back({hwnd, message, id, std::this_thread::get_id()});
  }
  std::vector<Fire> of(HWND hwnd, UINT_PTR id) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Fire> matching;
    for (const Fire& fire : fires_) {
      if (fire.hwnd == hwnd && fire.id == id) matching.push_back(fire);
    }
    return matching;
  }
  size_t count(HWND hwnd, UINT_PTR id) const { return of(hwnd, id).size(); }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    fires_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Fire> fires_;
};

FireLog timerProcLog;
FireLog windowProcLog;

VOID CALLBACK loggingTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  timerProcLog.add(hwnd, message, id);
}

LRESULT CALLBACK timerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) windowProcLog.add(hwnd, message, wParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND createTimerWindow() {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = timerWindowProc;
    wc.lpszClassName = OLESTR("OrvaneTimerTestWindow");
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return CreateWindowExW(0, OLESTR("OrvaneTimerTestWindow"), OLESTR(""), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         nullptr, nullptr);
}

// Dispatches the calling thread's messages until done() holds (true) or the bound passes (false).
bool pumpUntil(const std::function<bool()>& done, Clock::duration bound = kBound) {
  const auto until = Clock::now() + bound;
  MSG msg{};
  while (!done()) {
    if (Clock::now() > until) return false;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  return true;
}

void pumpFor(Clock::duration span) {
  pumpUntil([] { return false; }, span);
}

// Runs a case on a fresh thread: its own queue, nothing left over from others
// (timer ids may be reused once killed, so the logs start empty too).
void onOwnThread(const std::function<void()>& body) {
  timerProcLog.clear();
  windowProcLog.clear();
  std::thread(body).join();
}

TEST(TimerThreaded, ThreadTimerCallsItsProcedureOnItsThreadUntilKilled) {
  onOwnThread([] {
    const UINT_PTR id = SetTimer(nullptr, 0, 10, loggingTimerProc);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(pumpUntil([id] { return timerProcLog.count(nullptr, id) >= 5; }));
    for (const Fire& fire : timerProcLog.of(nullptr, id)) {
      EXPECT_EQ(fire.message, static_cast<UINT>(WM_TIMER));
      EXPECT_EQ(fire.thread, std::this_thread::get_id());
    }

    EXPECT_TRUE(KillTimer(nullptr, id));
    const size_t atKill = timerProcLog.count(nullptr, id);
    pumpFor(kQuiet);
    EXPECT_EQ(timerProcLog.count(nullptr, id), atKill) << "no call after KillTimer";
    EXPECT_FALSE(KillTimer(nullptr, id)) << "already gone";
  });
}

TEST(TimerThreaded, ThreadTimerIsRearmedWithANewPeriodUnderItsOwnId) {
  onOwnThread([] {
    const UINT_PTR id = SetTimer(nullptr, 0, kNever, loggingTimerProc);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(SetTimer(nullptr, id, 10, loggingTimerProc), id);
    ASSERT_TRUE(pumpUntil([id] { return timerProcLog.count(nullptr, id) >= 3; }))
        << "the short period took over";

    // And back to a long period: the calls stop once what was due has been dispatched.
    ASSERT_EQ(SetTimer(nullptr, id, kNever, loggingTimerProc), id);
    pumpFor(milliseconds(20));
    const size_t atRearm = timerProcLog.count(nullptr, id);
    pumpFor(kQuiet);
    EXPECT_EQ(timerProcLog.count(nullptr, id), atRearm);

    ASSERT_EQ(SetTimer(nullptr, id, 10, loggingTimerProc), id);
    ASSERT_TRUE(pumpUntil([&] { return timerProcLog.count(nullptr, id) >= atRearm + 3; }));

    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id)) << "re-arming made no second timer";
  });
}

TEST(TimerThreaded, TimersOfOtherThreadsAreNotReachable) {
  // The other thread keeps its timer (and its queue) until this one has tried to kill it.
  std::mutex mu;
  std::condition_variable cv;
  UINT_PTR elsewhere = 0;
  bool tried = false;
  std::thread owner([&] {
    const UINT_PTR id = SetTimer(nullptr, 0, kNever, loggingTimerProc);
    std::unique_lock<std::mutex> lock(mu);
    elsewhere = id;
    cv.notify_all();
    cv.wait_for(lock, kBound, [&] { return tried; });
    lock.unlock();
    EXPECT_TRUE(KillTimer(nullptr, id)) << "still there for its own thread";
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, kBound, [&] { return elsewhere != 0; }));
  }
  EXPECT_FALSE(KillTimer(nullptr, elsewhere));
  {
    std::lock_guard<std::mutex> lock(mu);
    tried = true;
  }
  cv.notify_all();
  owner.join();
}

TEST(TimerThreaded, WindowTimerSendsWmTimerWithItsIdToTheWindowProcedure) {
  onOwnThread([] {
    const HWND hwnd = createTimerWindow();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_NE(SetTimer(hwnd, 77, 10, nullptr), 0u);
    ASSERT_TRUE(pumpUntil([hwnd] { return windowProcLog.count(hwnd, 77) >= 3; }));
    for (const Fire& fire : windowProcLog.of(hwnd, 77)) EXPECT_EQ(fire.thread, std::this_thread::get_id());

    // The same id again replaces the period: a long one stops the calls.
    ASSERT_NE(SetTimer(hwnd, 77, kNever, nullptr), 0u);
    pumpFor(milliseconds(20));
    const size_t atRearm = windowProcLog.count(hwnd, 77);
    pumpFor(kQuiet);
    EXPECT_EQ(windowProcLog.count(hwnd, 77), atRearm);

    EXPECT_TRUE(KillTimer(hwnd, 77));
    EXPECT_FALSE(KillTimer(hwnd, 77)) << "one timer per window and id";
    EXPECT_TRUE(DestroyWindow(hwnd));
  });
}

TEST(TimerThreaded, WindowTimerWithAProcedureCallsTheProcedureInstead) {
  onOwnThread([] {
    const HWND hwnd = createTimerWindow();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_NE(SetTimer(hwnd, 5, 10, loggingTimerProc), 0u);
    ASSERT_TRUE(pumpUntil([hwnd] { return timerProcLog.count(hwnd, 5) >= 3; }));
    EXPECT_EQ(windowProcLog.count(hwnd, 5), 0u);
    EXPECT_TRUE(KillTimer(hwnd, 5));
    EXPECT_TRUE(DestroyWindow(hwnd));
  });
}

TEST(TimerThreaded, TimersEndWithTheirWindow) {
  onOwnThread([] {
    const HWND hwnd = createTimerWindow();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_NE(SetTimer(hwnd, 9, 10, nullptr), 0u);
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(KillTimer(hwnd, 9));
    EXPECT_EQ(SetTimer(hwnd, 9, 10, nullptr), 0u) << "no timer for a window that is gone";
    EXPECT_FALSE(KillTimer(nullptr, 0x7FFF1234)) << "an id nobody set";
  });
}

// A late timer owes one WM_TIMER, not one per period missed, and it comes after
// the posted messages.
TEST(TimerThreaded, ALateTimerYieldsOneMessageBehindThePostedOnes) {
  onOwnThread([] {
    constexpr UINT kPeriod = 250;
    const UINT_PTR id = SetTimer(nullptr, 0, kPeriod, nullptr);
    ASSERT_NE(id, 0u);
    MSG msg{};
    ASSERT_TRUE(
        pumpUntil([&msg] { return PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE) != FALSE; }));
    std::this_thread::sleep_for(milliseconds(3 * kPeriod));  // let several periods pass unserved

    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 2, 0, 0));
    std::vector<UINT> taken;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && taken.size() < 10) {
      taken.push_back(msg.message);
      if (msg.message == WM_TIMER) {
        EXPECT_EQ(msg.wParam, id);
        EXPECT_EQ(msg.hwnd, nullptr);
      }
    }
    EXPECT_EQ(taken, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_TIMER}));
    EXPECT_TRUE(KillTimer(nullptr, id));
  });
}

// Asking for 1 ms gets the 10 ms minimum: over any span, at most one call per 10 ms.
TEST(TimerThreaded, PeriodsBelowTheMinimumAreRaised) {
  onOwnThread([] {
    const auto start = Clock::now();
    const UINT_PTR id = SetTimer(nullptr, 0, 1, loggingTimerProc);
    ASSERT_NE(id, 0u);
    pumpFor(milliseconds(300));
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    EXPECT_TRUE(KillTimer(nullptr, id));
    const size_t calls = timerProcLog.count(nullptr, id);
    EXPECT_GE(calls, 1u);
    EXPECT_LE(calls, static_cast<size_t>(elapsed / USER_TIMER_MINIMUM + 1));
  });
}

}  // namespace
