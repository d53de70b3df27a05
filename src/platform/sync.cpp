// RecursiveLock, TickEvent and Thread: see sync.h.
#include "platform/sync.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>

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

}  // namespace

void RecursiveLock::lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;  // re-entry by the holder
    return;
  }
  if (!mutex_.try_lock()) {
    bool taken = false;
    for (int spin = 0; spin < kSpinsBeforeSleep && !taken; ++spin) {
      PauseBriefly();
      // Reading the owner is cheap and leaves the mutex's cache line alone
      // while another thread holds it; only a free lock is tried.
      taken = owner_.load(std::memory_order_relaxed) == std::thread::id() && mutex_.try_lock();
    }
    if (!taken) mutex_.lock();
  }
  noteTaken(self);
}

bool RecursiveLock::try_lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  noteTaken(self);
  return true;
}

void RecursiveLock::noteTaken(std::thread::id self) {
  depth_ = 1;
  owner_.store(self, std::memory_order_relaxed);
}

void RecursiveLock::unlock() {
  if (--depth_ != 0) return;  // still held by an outer entry
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

bool RecursiveLock::heldByCurrentThread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void RecursiveLock::assertHeld() const {
#ifndef NDEBUG
  if (!heldByCurrentThread()) std::abort();
#endif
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
