// A plain mutex that clang's thread-safety analysis knows, and its scoped
// holder.
//
//   Mutex      std::mutex with the capability annotations: fields it guards
//              say ORV_GUARDED_BY(mutex), functions that run under it say
//              ORV_REQUIRES(mutex) and may call assertHeld() at their first
//              line.
//   MutexLock  holds a Mutex for a scope (std::unique_lock, annotated): it
//              may release and take the mutex again inside the scope, and
//              waits on a std::condition_variable with the mutex released.
//
// The same on both builds; it costs what std::mutex costs, plus, in builds
// with assertions, the holder's thread id kept for assertHeld().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/thread_annotations.h"

namespace orv {

class ORV_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ORV_ACQUIRE() {
    mutex_.lock();
    noteHolder();
  }
  void unlock() ORV_RELEASE() {
    forgetHolder();
    mutex_.unlock();
  }
  bool try_lock() ORV_TRY_ACQUIRE(true) {
    if (!mutex_.try_lock()) return false;
    noteHolder();
    return true;
  }

  // Stops the program when the calling thread does not hold the mutex; a
  // no-op in builds without assertions (NDEBUG). Also tells clang's analysis
  // that the mutex is held from there on (a lambda run under it, which the
  // analysis checks on its own, says so this way).
  void assertHeld() const ORV_ASSERT_CAPABILITY(this) {
#ifndef NDEBUG
    if (holder_.load(std::memory_order_relaxed) != std::this_thread::get_id()) std::abort();
#endif
  }

 private:
  friend class MutexLock;

  void noteHolder() {
#ifndef NDEBUG
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
  }
  void forgetHolder() {
#ifndef NDEBUG
    holder_.store(std::thread::id(), std::memory_order_relaxed);
#endif
  }

  std::mutex mutex_;
#ifndef NDEBUG
  // Written only by the holder; a thread can only ever read its own id here
  // while it holds the mutex.
  std::atomic<std::thread::id> holder_{};
#endif
};

class ORV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ORV_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() ORV_RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Releases the mutex before the end of the scope, and takes it again.
  void unlock() ORV_RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() ORV_ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

  // Wait on `condition` until `done()` is true (or, for waitFor and
  // waitUntil, until `timeout` has passed or `deadline` has come), with the
  // mutex released meanwhile; it is held again on return, and whenever
  // `done` runs. waitFor and waitUntil return the last `done()`.
  template <typename Done>
  void wait(std::condition_variable& condition, Done done) {
    std::unique_lock<std::mutex> inner = adopt();
    condition.wait(inner, heldAgain(done));
    inner.release();  // still held, by this scope
  }
  template <typename Done>
  bool waitFor(std::condition_variable& condition, std::chrono::milliseconds timeout, Done done) {
    std::unique_lock<std::mutex> inner = adopt();
    const bool result = condition.wait_for(inner, timeout, heldAgain(done));
    inner.release();
    return result;
  }
  template <typename Clock, typename Duration, typename Done>
  bool waitUntil(std::condition_variable& condition, const std::chrono::time_point<Clock, Duration>& deadline,
                 Done done) {
    std::unique_lock<std::mutex> inner = adopt();
    const bool result = condition.wait_until(inner, deadline, heldAgain(done));
    inner.release();
    return result;
  }

 private:
  // The held mutex, for a condition variable to release and take again.
  std::unique_lock<std::mutex> adopt() {
    return std::unique_lock<std::mutex>(mutex_.mutex_, std::adopt_lock);
  }
  // `done`, run once the wait holds the mutex again: this thread is its
  // holder once more (another may have held it meanwhile).
  template <typename Done>
  auto heldAgain(Done& done) {
    return [this, &done] {
      mutex_.noteHolder();
      return done();
    };
  }

  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace orv
