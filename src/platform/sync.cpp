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

void RecursiveLock::lock() {
  mutex_.lock();
  noteTaken();
}

bool RecursiveLock::try_lock() {
  if (!mutex_.try_lock()) return false;
  noteTaken();
  return true;
}

void RecursiveLock::noteTaken() {
  if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void RecursiveLock::unlock() {
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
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
