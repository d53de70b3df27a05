// RecursiveLock, TickEvent and Thread: see sync.h.
#include "platform/sync.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <pthread.h>
#include <windows.h>
#endif

namespace orv {

// ---------------------------------------------------------------------------
// RecursiveLock

namespace {

// Tries before a waiting thread goes to sleep. A host update holds the lock
// for well under a microsecond, so a thread that finds it taken usually gets
// it within a few hundred cycles; sleeping and being woken costs two system
// calls and far longer, and turns a few threads into a convoy.
constexpr int kSpinsBeforeSleep = 200;

inline void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

#ifdef _WIN32
// The thread's stripe of the shared-section counters. Thread identifiers
// are handed out in steps of 4 and mostly in turn, so threads started
// together fall on different stripes. (A thread_local here is emulated by
// the run time through a table lookup: 15 ns under Wine, per reading.)
unsigned SharedStripeOfThisThread() {
  return (GetCurrentThreadId() >> 2) % RecursiveLock::kSharedStripes;
}
#else
// The thread's stripe, handed out in turn at its first section: the first
// kSharedStripes threads to enter one have a stripe each, later ones share.
std::atomic<unsigned> nextSharedStripe{0};
thread_local unsigned sharedStripe = RecursiveLock::kSharedStripes;  // none yet

unsigned SharedStripeOfThisThread() {
  unsigned& stripe = sharedStripe;
  if (stripe == RecursiveLock::kSharedStripes)
    stripe = nextSharedStripe.fetch_add(1, std::memory_order_relaxed) % RecursiveLock::kSharedStripes;
  return stripe;
}
#endif

}  // namespace

// A count of the sections under way on the stripe's threads, in a cache
// line of its own.
struct alignas(64) RecursiveLock::SharedStripe {
  std::atomic<uint32_t> sections{0};
};

RecursiveLock::RecursiveLock() : stripes_(new SharedStripe[kSharedStripes]) {}

RecursiveLock::~RecursiveLock() {
  delete[] stripes_;
}

void RecursiveLock::lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (!tryTake()) {
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;  // re-entry by the holder
      return;
    }
    takeSlowly();
  }
  noteTaken(self);
}

void RecursiveLock::takeSlowly() {
  for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
    PauseBriefly();
    // Reading leaves the line shared while the holder works; only a free
    // lock is tried.
    if (word_.load(std::memory_order_relaxed) == 0 && tryTake()) return;
  }
  // A release that finds a sleeper wakes one. The count goes up before the
  // last try and the release stores the word before it reads the count
  // (both sequentially consistent), so either the try sees the lock free or
  // the release sees the sleeper, and then it notifies under parkMutex_,
  // which this thread leaves only by waiting: no wake-up is lost.
  std::unique_lock<std::mutex> hold(parkMutex_);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  while (!tryTake()) parked_.wait(hold);
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

bool RecursiveLock::try_lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (!tryTake()) {
    if (owner_.load(std::memory_order_relaxed) != self) return false;
    ++depth_;
    return true;
  }
  noteTaken(self);
  return true;
}

void RecursiveLock::noteTaken(std::thread::id self) {
  depth_ = 1;
  owner_.store(self, std::memory_order_relaxed);
  waitForSharedSections();
}

// A section counts itself in before it reads the lock word, and a taker
// swaps the word before it reads the counts (all sequentially consistent,
// in one total order): so either the section sees the lock taken and backs
// out, or the taker sees the section and waits for it. Leaving is a
// release, read by the taker with acquire: it sees what the section wrote.
RecursiveLock::SharedStripe* RecursiveLock::tryEnterShared() {
  const unsigned stripe = SharedStripeOfThisThread();
  unsigned inUse = stripesInUse_.load(std::memory_order_seq_cst);
  while (inUse <= stripe &&
         !stripesInUse_.compare_exchange_weak(inUse, stripe + 1, std::memory_order_seq_cst)) {
  }
  SharedStripe& section = stripes_[stripe];
  section.sections.fetch_add(1, std::memory_order_seq_cst);
  if (word_.load(std::memory_order_seq_cst) == 0) return &section;
  section.sections.fetch_sub(1, std::memory_order_release);
  return nullptr;
}

void RecursiveLock::leaveShared(SharedStripe* section) {
  section->sections.fetch_sub(1, std::memory_order_release);
}

void RecursiveLock::waitForSharedSections() const {
  const unsigned inUse = stripesInUse_.load(std::memory_order_seq_cst);
  for (unsigned stripe = 0; stripe < inUse; ++stripe) {
    // A section is a few dozen instructions; one whose thread lost the
    // processor mid-way is waited for without burning the rest of the slice.
    for (int spin = 0; stripes_[stripe].sections.load(std::memory_order_seq_cst) != 0; ++spin) {
      if (spin < kSpinsBeforeSleep) {
        PauseBriefly();
      } else {
        std::this_thread::yield();
      }
    }
  }
}

void RecursiveLock::unlock() {
  if (--depth_ != 0) return;  // still held by an outer entry
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  word_.store(0, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) != 0) {
    std::lock_guard<std::mutex> hold(parkMutex_);
    parked_.notify_one();
  }
}

bool RecursiveLock::heldByCurrentThread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------
// TickEvent

void TickEvent::pulse() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++generation_;
  }
  wakeup_.notify_all();
}

void TickEvent::recheck() {
  // Taken and let go so that a waiter between its predicate and its sleep
  // is asleep before the notification, and sees it.
  { std::lock_guard<std::mutex> hold(mutex_); }
  wakeup_.notify_all();
}

void TickEvent::wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  const uint64_t seen = generation_;
  ++waiting_;
  wakeup_.wait(hold, [&] { return generation_ != seen; });
  --waiting_;
}

bool TickEvent::waitFor(uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  const uint64_t seen = generation_;
  ++waiting_;
  const bool pulsed =
      wakeup_.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return generation_ != seen; });
  --waiting_;
  return pulsed;
}

int TickEvent::waiting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_;
}

// ---------------------------------------------------------------------------
// Thread

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Thread::~Thread() {
  join();
}

void Thread::join() noexcept {
  if (!thread_.joinable()) return;
  if (isCurrent()) {
    thread_.detach();
    return;
  }
  try {
    thread_.join();
  } catch (const std::system_error&) {
    // Only possible for a thread that is gone or ourselves; nothing left to wait for.
    thread_.detach();
  }
}

void Thread::detach() noexcept {
  if (thread_.joinable()) thread_.detach();
}

bool Thread::endedBySystem() const noexcept {
#ifdef _WIN32
  if (!thread_.joinable()) return false;
  // std::thread is a winpthreads thread here; its Win32 handle is signalled
  // once the thread has ended, however it ended.
  void* handle = pthread_gethandle(const_cast<std::thread&>(thread_).native_handle());
  return handle != nullptr && WaitForSingleObject(static_cast<HANDLE>(handle), 0) == WAIT_OBJECT_0;
#else
  return false;
#endif
}

bool Thread::isCurrent() const noexcept {
  return thread_.get_id() == std::this_thread::get_id();
}

bool startThread(Thread& thread, ThreadProc proc, void* arg) noexcept {
  if (proc == nullptr || thread.joinable()) return false;
  try {
    thread.thread_ = std::thread(proc, arg);
    return true;
  } catch (const std::exception&) {  // std::system_error when the system refuses, std::bad_alloc
    return false;
  }
}

bool startDetachedThread(ThreadProc proc, void* arg) noexcept {
  Thread thread;
  if (!startThread(thread, proc, arg)) return false;
  thread.detach();
  return true;
}

}  // namespace orv
