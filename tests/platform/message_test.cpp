// Window messages: posting, retrieval order and filters, dispatch, SendMessage,
// and the life of hidden windows, on one thread and across threads. Written
// against the Win32 names only, so the same cases run on the Linux backend and
// on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/platform.h"
#include "platform/under_wine.h"

namespace {

// Generous bound for what must happen; never reached when the code is right.
constexpr auto kBound = std::chrono::seconds(10);

// The test window's procedure ends its thread's loop on this message, with wParam as the exit code.
constexpr UINT kQuitLoop = WM_APP + 0x7F;

// One message as the window procedure received it. The handle is kept because a refused creation
// gives its caller none, and the thread id because several cases check which thread the procedure
// ran on.
struct Call {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::thread::id thread;
};

// What a test window's procedure saw, and how it answers. The reply hook is set
// before the window exists and only read afterwards.
class Recorder {
 public:
  using Reply = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

  explicit Recorder(Reply reply = nullptr) : reply_(std::move(reply)) {}

  // Logs the message first, then offers it to the reply hook, then handles kQuitLoop, and leaves
  // the rest to DefWindowProcW. Messages answered by the hook are therefore still found by calls()
  // and sequence().
  LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    {
      // The lock ends with this block, before the hook or DefWindowProcW runs. Both can re-enter
      // handle() on the same thread: WM_CLOSE makes DefWindowProcW destroy the window, which
      // delivers WM_DESTROY here while the outer call is still active. A std::mutex still held
      // would then block its own thread.
      std::lock_guard<std::mutex> lock(mu_);
      calls_.push_back({hwnd, message, wParam, lParam, std::this_thread::get_id()});
    }
    LRESULT result = 0;
    // A hook that returns false has not answered, so the message goes on and the value in `result`
    // is dropped. A hook can use this to watch a message without changing its outcome.
    if (reply_ && reply_(hwnd, message, wParam, lParam, &result)) return result;
    if (message == kQuitLoop) {
      // PostQuitMessage acts on the calling thread. The procedure runs on the window's owner, so
      // it is the owner's loop that ends, whoever posted kQuitLoop.
      PostQuitMessage(static_cast<int>(wParam));
      return 0;
    }
    // Creation depends on this call: DefWindowProcW answers WM_NCCREATE with TRUE, whereas a plain
    // 0 would make CreateWindowExW fail.
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  std::vector<Call> calls(UINT message) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Call> matching;
    for (const Call& call : calls_) {
      if (call.message == message) matching.push_back(call);
    }
    return matching;
  }

  // The messages among `wanted` that arrived, in order.
  std::vector<UINT> sequence(const std::vector<UINT>& wanted) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<UINT> seen;
    // The outer loop runs over the arrivals, so the result has their order and not that of
    // `wanted`. A message listed twice in `wanted` would be reported twice for each arrival.
    for (const Call& call : calls_) {
      for (UINT w : wanted) {
        if (call.message == w) seen.push_back(w);
      }
    }
    return seen;
  }

 private:
  Reply reply_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

// Takes its Recorder from the creation parameters, as hosts take their objects.
LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pointer is stored before the lookup below, so this same WM_NCCREATE already reaches the
  // recorder. The window keeps a bare pointer: a Recorder must outlive its window or be detached
  // from it.
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // No recorder is set for a message that comes before WM_NCCREATE, nor after the fixture's
  // TearDown has cleared the slot; those get default handling.
  if (!recorder) return DefWindowProcW(hwnd, message, wParam, lParam);
  return recorder->handle(hwnd, message, wParam, lParam);
}

LPCWSTR testClass() {
  // C++ runs a static initialiser once even when several threads arrive together, so window
  // threads and the test thread can both come here. A second registration of the name would fail.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = OLESTR("OrvaneMessageTestWindow");
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return OLESTR("OrvaneMessageTestWindow");
}

// HWND_MESSAGE makes a message-only window, so size and position stay zero. The recorder travels
// as the creation parameter, where recordingProc picks it up. A null `cls` selects the shared test
// class.
HWND createWindow(Recorder* recorder, LPCWSTR cls = nullptr) {
  return CreateWindowExW(0, cls ? cls : testClass(), OLESTR(""), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         nullptr, recorder);
}

// Empties the calling thread's queue without dispatching.
void drainQueue() {
  MSG msg;
  // PeekMessageW returns at once when nothing is left, where GetMessageW would block. Without a
  // filter it also takes a pending WM_QUIT, which would otherwise end a loop in a later case.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// A hidden window with its own thread running the get/translate/dispatch loop.
class WindowThread {
 public:
  explicit WindowThread(Recorder* recorder) {
    // Taken before the thread starts; the wait below ends as soon as run() has published its
    // window. If that takes longer than kBound, or creation fails, hwnd_ is null and the test's
    // own assertion reports it.
    auto hwnd = created_.get_future();
    thread_ = std::thread([this, recorder] { run(recorder); });
    // Saved now because get_id() on a joined thread no longer names it, and tests compare ids
    // after finish().
    id_ = thread_.get_id();
    if (hwnd.wait_for(kBound) == std::future_status::ready) hwnd_ = hwnd.get();
  }

  ~WindowThread() {
    // A std::thread that is still joinable ends the program when destroyed. After finish() it is
    // not joinable, so finish() is not entered a second time from here.
    if (thread_.joinable()) finish();
  }

  HWND hwnd() const { return hwnd_; }
  std::thread::id id() const { return id_; }

  // Waits (bounded) for the loop to end: true when it did. Then exitCode() and
  // threadMessages() are valid.
  bool finish() {
    // A promise hands out its future once, so a second finish() would throw. This method posts
    // nothing itself: the caller must have posted kQuitLoop first, or the wait lasts the full
    // bound.
    if (done_.get_future().wait_for(kBound) != std::future_status::ready) {
      thread_.detach();  // a hung loop fails the test instead of hanging it
      return false;
    }
    // Signalling done_ is the last thing run() does, so the join is short. It also makes exitCode_
    // and threadMessages_, which the other thread writes without a lock, readable here.
    thread_.join();
    return true;
  }

  int exitCode() const { return exitCode_; }
  const std::vector<MSG>& threadMessages() const { return threadMessages_; }

 private:
  void run(Recorder* recorder) {
    const HWND hwnd = createWindow(recorder);
    created_.set_value(hwnd);
    MSG msg{};
    BOOL got;
    // GetMessageW returns a positive value for a message, 0 for WM_QUIT and -1 for an error.
    // Comparing with > 0 ends the loop on an error instead of dispatching a stale message again
    // and again.
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
      // DispatchMessageW calls no procedure for a message without a window, so this copy is the
      // one trace such a message leaves.
      if (!msg.hwnd) threadMessages_.push_back(msg);
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // On WM_QUIT, wParam holds the value given to PostQuitMessage, such as 7. The value -1000
    // marks a loop ended by an error, and -1 a loop that has not ended.
    exitCode_ = got == 0 ? static_cast<int>(msg.wParam) : -1000;
    // DestroyWindow has to be called on the creating thread, so it happens before run() returns.
    // The check covers a creation that failed and a window already gone.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    done_.set_value();
  }

  std::promise<HWND> created_;
  std::promise<void> done_;
  std::thread thread_;
  std::thread::id id_;
  HWND hwnd_ = nullptr;
  int exitCode_ = -1;
  std::vector<MSG> threadMessages_;
};

// ---------------------------------------------------------------------------
// Across threads

TEST(WindowMessageThreaded, PostedMessagesReachTheProcedureOnTheOwningThreadInOrder) {
  // Declared before the owner and thus destroyed after it, so the recorder is still there while
  // the window thread finishes.
  Recorder recorder;
  WindowThread owner(&recorder);
  ASSERT_NE(owner.hwnd(), nullptr);

  DWORD process = 0;
  const DWORD ownerThread = GetWindowThreadProcessId(owner.hwnd(), &process);
  EXPECT_NE(ownerThread, 0u);
  EXPECT_NE(ownerThread, GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());

  constexpr int kCount = 200;
  // The parameters carry i and -i, for example 5 and -5, so a lost, repeated or reordered message
  // shows below, as does an lParam that loses its sign.
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(PostMessageW(owner.hwnd(), WM_APP + 1, static_cast<WPARAM>(i), -i));
  }
  ASSERT_TRUE(PostThreadMessageW(ownerThread, WM_APP + 2, 5, 6));
  // Posted last, so the loop sees it after the 200 window messages and the thread message; the
  // quit it triggers cannot cut them off.
  ASSERT_TRUE(PostMessageW(owner.hwnd(), kQuitLoop, 7, 0));
  ASSERT_TRUE(owner.finish());
  EXPECT_EQ(owner.exitCode(), 7);

  const auto calls = recorder.calls(WM_APP + 1);
  ASSERT_EQ(calls.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(calls[i].wParam, static_cast<WPARAM>(i));
    EXPECT_EQ(calls[i].lParam, -i);
    EXPECT_EQ(calls[i].thread, owner.id());
  }
  // The thread message came out of GetMessage with no window and reached no procedure.
  ASSERT_EQ(owner.threadMessages().size(), 1u);
  EXPECT_EQ(owner.threadMessages()[0].message, static_cast<UINT>(WM_APP + 2));
  EXPECT_EQ(owner.threadMessages()[0].wParam, 5u);
  EXPECT_EQ(owner.threadMessages()[0].lParam, 6);
  EXPECT_TRUE(recorder.calls(WM_APP + 2).empty());
}

TEST(WindowMessageThreaded, SendMessageRunsOnTheOwningThreadAndReturnsItsResult) {
  Recorder recorder([](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message != WM_APP + 3) return false;
    *result = static_cast<LRESULT>(wParam) * 2;
    return true;
  });
  WindowThread owner(&recorder);
  ASSERT_NE(owner.hwnd(), nullptr);

  // Blocks until the owner's message loop has run the procedure; the hook turns 21 into 42, which
  // travels back as the return value.
  EXPECT_EQ(SendMessageW(owner.hwnd(), WM_APP + 3, 21, 0), 42);
  const auto calls = recorder.calls(WM_APP + 3);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, owner.id());

  ASSERT_TRUE(PostMessageW(owner.hwnd(), kQuitLoop, 0, 0));
  EXPECT_TRUE(owner.finish());
}

// The owner's procedure sends back to a window of the waiting thread: the waiting
// thread must run that call while it waits, or both threads stop for good.
TEST(WindowMessageThreaded, ThreadsSendingToEachOtherDoNotDeadlock) {
  Recorder here([](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message != WM_APP + 4) return false;
    *result = static_cast<LRESULT>(wParam) + 1;
    return true;
  });
  const HWND local = createWindow(&here);
  ASSERT_NE(local, nullptr);

  // Runs on the owner's thread while the test thread is still inside its own SendMessageW. With
  // wParam 4 the inner send returns 4 + 1 = 5, and 5 * 10 = 50 is the outer result.
  Recorder there([local](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message != WM_APP + 3) return false;
    *result = SendMessageW(local, WM_APP + 4, wParam, 0) * 10;
    return true;
  });
  WindowThread owner(&there);
  ASSERT_NE(owner.hwnd(), nullptr);

  EXPECT_EQ(SendMessageW(owner.hwnd(), WM_APP + 3, 4, 0), 50);
  const auto nested = here.calls(WM_APP + 4);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].thread, std::this_thread::get_id());

  ASSERT_TRUE(PostMessageW(owner.hwnd(), kQuitLoop, 0, 0));
  EXPECT_TRUE(owner.finish());
  EXPECT_TRUE(DestroyWindow(local));
}

// The owner ends without ever looking at its queue: the sender must get 0, not wait for ever.
TEST(WindowMessageThreaded, SendMessageToAThreadThatEndsReturnsZero) {
  Recorder recorder;
  std::promise<HWND> created;
  std::promise<void> release;
  std::thread owner([&] {
    created.set_value(createWindow(&recorder));
    release.get_future().wait();
  });
  const HWND hwnd = created.get_future().get();
  ASSERT_NE(hwnd, nullptr);

  std::promise<LRESULT> reply;
  auto result = reply.get_future();
  // The send needs a thread of its own: on the test thread it would block before `release` could
  // be set.
  std::thread sender([hwnd, &reply] { reply.set_value(SendMessageW(hwnd, WM_APP + 3, 1, 0)); });
  // Give the send time to be queued, so that the owner ends with it pending.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  owner.join();

  if (result.wait_for(kBound) != std::future_status::ready) {
    sender.detach();
    FAIL() << "SendMessage still waits on a thread that has ended";
  }
  sender.join();
  EXPECT_EQ(result.get(), 0);
}

TEST(WindowMessageThreaded, WindowsEndWithTheirThread) {
  Recorder recorder;
  HWND hwnd = nullptr;
  std::thread creator([&] { hwnd = createWindow(&recorder); });
  creator.join();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  // Cleared first so that an error left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// ---------------------------------------------------------------------------
// One thread: the test thread's own queue, emptied around every case.

class WindowMessage : public ::testing::Test {
 protected:
  void SetUp() override { drainQueue(); }
  void TearDown() override {
    // The recorders were the test body's: detach them before the last messages.
    for (HWND hwnd : windows_) {
      if (!IsWindow(hwnd)) continue;
      // With the slot at 0, recordingProc passes WM_DESTROY and WM_NCDESTROY to the default
      // procedure and does not touch a Recorder whose lifetime ended with the test body.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);
    }
    drainQueue();
  }

  // Creates a window that TearDown will destroy if the test has not. A failed creation is reported
  // and its null handle stored, which TearDown skips through IsWindow.
  HWND makeWindow(Recorder* recorder) {
    const HWND hwnd = createWindow(recorder);
    EXPECT_NE(hwnd, nullptr);
    windows_.push_back(hwnd);
    return hwnd;
  }

 private:
  std::vector<HWND> windows_;
};

TEST_F(WindowMessage, QuitComesAfterThePostedMessagesAndCarriesTheExitCode) {
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0));
  PostQuitMessage(42);
  // Posted after the quit request yet retrieved before it: PostQuitMessage leaves a request that
  // GetMessageW reports once no posted message remains.
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 2, 0, 0));

  MSG msg{};
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 2));
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(static_cast<int>(msg.wParam), 42);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit request is taken once";
}

// A receiver that never reads cannot make its queue grow without bound.
TEST_F(WindowMessage, PostingStopsAtTheQueueQuota) {
  if (runningUnderWine()) GTEST_SKIP() << "Wine sets no limit on posted messages";
  constexpr int kFarBeyond = 20000;
  // Serves as the count and as each message's wParam, so the first message carries 0 and can be
  // recognised below.
  int posted = 0;
  SetLastError(0);
  while (posted < kFarBeyond && PostThreadMessageW(GetCurrentThreadId(), WM_APP, posted, 0)) ++posted;
  EXPECT_LT(posted, kFarBeyond);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));

  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u) << "what was queued is intact";
  EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0)) << "room again once one is taken";
}

TEST_F(WindowMessage, PeekWithoutRemovalLeavesTheMessageInPlace) {
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 1, 0));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 2, 2, 0));
  MSG msg{};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
  }
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 2));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  // The quit request follows the same rule: PM_NOREMOVE reports it and keeps it, PM_REMOVE uses it
  // up.
  PostQuitMessage(3);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(static_cast<int>(msg.wParam), 3);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// Posted in this order: a thread message WM_APP+1, WM_APP+2 to the first window,
// WM_APP+3 to the second, WM_APP+4 to the first. Each row takes what its filter
// accepts, one PM_REMOVE at a time.
enum class Target { Any, First, Second, ThreadOnly };
// One row of the filter table. A `first` and `last` of 0 mean no range; otherwise both ends are
// included, so WM_APP+2 to WM_APP+3 takes 2 and 3.
struct FilterCase {
  const char* name;
  Target target;
  UINT first;
  UINT last;
  std::vector<UINT> expected;  // offsets from WM_APP
};

class MessageFilterTest : public WindowMessage, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(MessageFilterTest, TakesOnlyWhatTheFilterAccepts) {
  const FilterCase& row = GetParam();
  Recorder recorder;
  const HWND first = makeWindow(&recorder);
  const HWND second = makeWindow(&recorder);
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0));
  ASSERT_TRUE(PostMessageW(first, WM_APP + 2, 0, 0));
  ASSERT_TRUE(PostMessageW(second, WM_APP + 3, 0, 0));
  ASSERT_TRUE(PostMessageW(first, WM_APP + 4, 0, 0));

  HWND filter = nullptr;
  if (row.target == Target::First) filter = first;
  if (row.target == Target::Second) filter = second;
  // A filter of -1 selects messages that have no window. A null filter cannot express that,
  // because it accepts window and thread messages alike.
  if (row.target == Target::ThreadOnly) filter = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

  std::vector<UINT> taken;
  MSG msg{};
  while (PeekMessageW(&msg, filter, row.first, row.last, PM_REMOVE)) {
    taken.push_back(msg.message - WM_APP);
    if (row.target == Target::First || row.target == Target::Second) {
      EXPECT_EQ(msg.hwnd, filter);
    }
    // Four messages are posted, so a fifth means one was not removed; leaving the loop lets the
    // comparison fail instead of running for ever.
    if (taken.size() > 4) break;
  }
  EXPECT_EQ(taken, row.expected);
}

// Rows can be traced against the posting order. WindowAndRange: the first window has 2 and 4, the
// range admits 3 and 4, so 4 remains. RangeMatchingNothing asks for numbers from WM_USER up, which
// lie below WM_APP.
INSTANTIATE_TEST_SUITE_P(
    WindowMessage, MessageFilterTest,
    ::testing::Values(FilterCase{"Everything", Target::Any, 0, 0, {1, 2, 3, 4}},
                      FilterCase{"FirstWindow", Target::First, 0, 0, {2, 4}},
                      FilterCase{"SecondWindow", Target::Second, 0, 0, {3}},
                      FilterCase{"ThreadMessagesOnly", Target::ThreadOnly, 0, 0, {1}},
                      FilterCase{"Range", Target::Any, WM_APP + 2, WM_APP + 3, {2, 3}},
                      FilterCase{"SingleMessage", Target::Any, WM_APP + 4, WM_APP + 4, {4}},
                      FilterCase{"WindowAndRange", Target::First, WM_APP + 3, WM_APP + 4, {4}},
                      FilterCase{"RangeMatchingNothing", Target::Any, WM_USER, WM_USER + 5, {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(WindowMessage, AFilterNamingNoWindowIsAnError) {
  Recorder recorder;
  const HWND gone = makeWindow(&recorder);
  ASSERT_TRUE(DestroyWindow(gone));
  MSG msg{};
  SetLastError(0);
  EXPECT_EQ(GetMessageW(&msg, gone, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0);
  // PeekMessageW has no -1: its FALSE looks the same as an empty queue, and the last error tells
  // the two apart.
  EXPECT_FALSE(PeekMessageW(&msg, gone, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowMessage, ADestroyedWindowGetsNothingMore) {
  Recorder recorder;
  const HWND hwnd = makeWindow(&recorder);
  ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 1, 0, 0));
  ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 2, 0, 0));

  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(recorder.sequence({WM_DESTROY, WM_NCDESTROY}), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));

  MSG msg{};
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "messages queued for it are dropped";
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_APP + 3, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(SendMessageW(hwnd, WM_APP + 4, 0, 0), 0);
  EXPECT_TRUE(recorder.calls(WM_APP + 1).empty());
  EXPECT_TRUE(recorder.calls(WM_APP + 4).empty());
}

TEST_F(WindowMessage, CloseThroughTheDefaultProcedureDestroysTheWindow) {
  Recorder recorder;
  const HWND hwnd = makeWindow(&recorder);
  // The recorder has no hook, so WM_CLOSE falls through to DefWindowProcW, which destroys the
  // window within this send. WM_DESTROY is thus recorded before SendMessageW returns.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(recorder.calls(WM_DESTROY).size(), 1u);
}

TEST_F(WindowMessage, CreationSendsNcCreateThenCreateWithTheCreationParameter) {
  LPVOID seenInCreate = nullptr;
  Recorder recorder([&seenInCreate](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
    if (message == WM_CREATE) seenInCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams;
    return false;
  });
  const HWND hwnd = makeWindow(&recorder);
  EXPECT_EQ(recorder.sequence({WM_NCCREATE, WM_CREATE}), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_EQ(seenInCreate, &recorder);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&recorder));
}

struct RefusalCase {
  const char* name;
  UINT message;
  LRESULT answer;
};

class CreationRefusal : public WindowMessage, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CreationRefusal, FailsCreateWindowAndEndsTheWindow) {
  const RefusalCase row = GetParam();
  Recorder recorder([row](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != row.message) return false;
    *result = row.answer;
    return true;
  });
  EXPECT_EQ(createWindow(&recorder), nullptr);
  // The caller got no handle, so it is taken from the record of WM_NCDESTROY. That message reaches
  // the recorder even after a refused WM_NCCREATE, because recordingProc stores the pointer before
  // it forwards the message.
  const auto last = recorder.calls(WM_NCDESTROY);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_FALSE(IsWindow(last[0].hwnd));
}

INSTANTIATE_TEST_SUITE_P(WindowMessage, CreationRefusal,
                         ::testing::Values(RefusalCase{"NcCreateFalse", WM_NCCREATE, FALSE},
                                           RefusalCase{"CreateMinusOne", WM_CREATE, -1}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WindowMessage, SendMessageOnTheOwningThreadCallsTheProcedureAtOnce) {
  Recorder recorder([](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message != WM_APP + 3) return false;
    *result = static_cast<LRESULT>(wParam) * 2;
    return true;
  });
  const HWND hwnd = makeWindow(&recorder);
  EXPECT_EQ(SendMessageW(hwnd, WM_APP + 3, 8, 0), 16);
  MSG msg{};
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing was queued";
}

TEST_F(WindowMessage, DispatchCallsTheProcedureOfTheMessagesWindowOnly) {
  Recorder recorder;
  const HWND hwnd = makeWindow(&recorder);
  MSG msg{};
  msg.message = WM_APP + 5;
  EXPECT_EQ(DispatchMessageW(&msg), 0) << "a thread message has no procedure";
  EXPECT_TRUE(recorder.calls(WM_APP + 5).empty());

  msg.hwnd = hwnd;
  msg.wParam = 9;
  DispatchMessageW(&msg);
  const auto calls = recorder.calls(WM_APP + 5);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].wParam, 9u);
  EXPECT_FALSE(TranslateMessage(&msg));
}

// Global because a timer procedure gets no user pointer; the test resets it before use.
int forgedCalls = 0;
VOID CALLBACK forgedTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  ++forgedCalls;
}

// A WM_TIMER whose lParam names no timer of this thread must not become a call
// to whatever the lParam points at (the "shatter" attack Windows closed by
// checking the lParam against the timers set with SetTimer).
TEST_F(WindowMessage, AForgedTimerMessageDoesNotCallItsLParam) {
  if (runningUnderWine()) GTEST_SKIP() << "Wine calls the lParam of any WM_TIMER it dispatches";
  Recorder recorder;
  const HWND hwnd = makeWindow(&recorder);
  forgedCalls = 0;
  ASSERT_TRUE(PostMessageW(hwnd, WM_TIMER, 1, reinterpret_cast<LPARAM>(&forgedTimerProc)));
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);
  EXPECT_EQ(forgedCalls, 0);
}

TEST_F(WindowMessage, ClassNamesAreUniqueWithoutRegardToCase) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = recordingProc;
  wc.lpszClassName = OLESTR("OrvaneClassTest");
  const ATOM atom = RegisterClassW(&wc);
  ASSERT_NE(atom, 0);

  // The second name differs in case alone, so a lookup that compared names exactly would accept
  // it.
  for (LPCWSTR again : {OLESTR("OrvaneClassTest"), OLESTR("ORVANECLASSTEST")}) {
    wc.lpszClassName = again;
    SetLastError(0);
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }

  // A class with windows stays; without, it goes and its name is free again.
  Recorder recorder;
  const HWND hwnd = createWindow(&recorder, MAKEINTATOM(atom));
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(UnregisterClassW(OLESTR("OrvaneClassTest"), nullptr));
  // The window has to go before the class can. The lower-case name in the next call shows that
  // unregistering ignores case as well.
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_TRUE(UnregisterClassW(OLESTR("orvaneclasstest"), nullptr));
  EXPECT_EQ(createWindow(&recorder, OLESTR("OrvaneClassTest")), nullptr);

  WNDCLASSEXW wcx{};
  wcx.cbSize = sizeof(wcx);
  wcx.lpfnWndProc = recordingProc;
  wcx.lpszClassName = OLESTR("OrvaneClassTest");
  EXPECT_NE(RegisterClassExW(&wcx), 0);
  EXPECT_TRUE(UnregisterClassW(OLESTR("OrvaneClassTest"), nullptr));
}

TEST_F(WindowMessage, LongValuesKeepWhatWasSet) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = recordingProc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.lpszClassName = OLESTR("OrvaneExtraBytesTest");
  ASSERT_NE(RegisterClassW(&wc), 0);
  Recorder recorder;
  const HWND hwnd = createWindow(&recorder, OLESTR("OrvaneExtraBytesTest"));
  ASSERT_NE(hwnd, nullptr);

  EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), 0) << "extra bytes start zeroed";
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, 0x1234), 0);
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 0, 0x5678), 0x1234);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 0), 0x5678);

  const LONG_PTR before = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, before), before);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&recordingProc));

  // 0 is also a legitimate stored value, so the last error has to be cleared and checked. With an
  // 8-byte LONG_PTR, offset 8 asks for bytes 8 to 15 where 0 to 7 exist.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, static_cast<int>(sizeof(LONG_PTR))), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << "past the extra bytes";

  ASSERT_TRUE(DestroyWindow(hwnd));
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(UnregisterClassW(OLESTR("OrvaneExtraBytesTest"), nullptr));
}

}  // namespace
