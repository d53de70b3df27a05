// Orvane's own synchronisation and threads, one source for both builds.
//
// src/platform/ is the only folder that knows which system it runs on. It
// offers the rest of the library the COM and Windows names through
// "orvane/platform.h" (the SDK on Windows, Orvane's own layer on Linux) and,
// in this header, the few synchronisation pieces the library builds itself on
// both systems so that they behave the same everywhere:
//
//   RecursiveLock  the global lock: a recursive mutex usable with std::lock_guard
//                  (or the annotated LockGuard below), that can tell whether the
//                  calling thread holds it.
//   LockGuard      scoped holder of a RecursiveLock, visible to clang's analysis.
//   TickEvent      the server tick: pulse() wakes exactly the threads waiting at
//                  that moment and is remembered for nobody.
//   Thread         a started thread (worker threads, the timer thread):
//                  startThread() reports a failure to start instead of throwing.
//
// Atomic counters are std::atomic; nothing here needs a platform call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/thread_annotations.h"

namespace orv {

// A recursive lock. The thread that holds it may take it again and must
// release it as often as it took it before another thread gets it.
// Clang's analysis does not model re-entry: a function that deliberately
// takes the lock twice in one scope is marked ORV_NO_THREAD_SAFETY_ANALYSIS;
// a function called with the lock held says ORV_REQUIRES instead of retaking it.
class ORV_CAPABILITY("mutex") RecursiveLock {
 public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock() ORV_ACQUIRE();
  void unlock() ORV_RELEASE();
  bool try_lock() ORV_TRY_ACQUIRE(true);

  // True when the calling thread holds the lock (at any depth). Lets code and
  // tests check that calls out to clients and hosts are made with it released.
  bool heldByCurrentThread() const;
  // The same for a caller that knows its own thread's id.
  bool heldBy(std::thread::id self) const { return owner_.load(std::memory_order_relaxed) == self; }
  // Stops the program when the calling thread does not hold the lock; a
  // no-op in builds without assertions (NDEBUG). Put at the entry of
  // functions whose callers must hold the lock, it also tells clang's
  // analysis that the lock is held from there on.
  // Inline, so that in builds without assertions it costs nothing.
  void assertHeld() const ORV_ASSERT_CAPABILITY(this) {
#ifndef NDEBUG
    if (!heldByCurrentThread()) std::abort();
#endif
  }
  // Threads asleep waiting for the lock right now (they stopped spinning).
  int sleeping() const {
    return sleepers_.load(std::memory_order_relaxed);
  }

  // Shared sections: short stretches of work that any number of threads run
  // at once, and never while a thread holds the lock. A thread that takes
  // the lock waits for the sections under way to end; a section is entered
  // only while nobody holds the lock, and sees everything the last holder
  // did. What sections change among themselves they order by their own
  // means. Entering writes only a counter of the calling thread's own
  // (threads beyond kSharedStripes share one), so sections on different
  // threads do not contend on any cache line.
  //
  // tryEnterShared: the entered section (leave it with leaveShared); null,
  // with nothing entered, while the lock is held, also by the calling
  // thread. A section must not take the lock, nor wait for anything but
  // another section.
  struct SharedStripe;
  SharedStripe* tryEnterShared() ORV_TRY_ACQUIRE_SHARED(true);
  void leaveShared(SharedStripe* section) ORV_RELEASE_SHARED();

  static constexpr unsigned kSharedStripes = 16;

 private:
  bool tryTake() {
    uint32_t expected = 0;
    // Sequentially consistent, for the handshake with shared sections.
    return word_.compare_exchange_strong(expected, 1, std::memory_order_seq_cst, std::memory_order_relaxed);
  }
  void takeSlowly();
  void noteTaken(std::thread::id self);
  // Called by a thread that has just taken the lock word: returns once no
  // shared section is under way.
  void waitForSharedSections() const;

  // The lock word, 1 while held: a first entry is one compare-and-swap and
  // a release one store, and the owner is asked only when the swap fails,
  // so a thread that takes a free lock moves its cache line once. (Reading
  // the owner first would fetch the line shared and then again to write it,
  // which under contention doubles the traffic on the one line every update
  // needs.)
  std::atomic<uint32_t> word_{0};
  // Written only by the holder; read by any thread, which can only ever see
  // its own id there while it holds the lock.
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;  // touched only by the holder
  // Threads that stopped spinning wait here for a release.
  std::atomic<int> sleepers_{0};
  std::mutex parkMutex_;
  std::condition_variable parked_;
  // Shared sections under way, counted per thread in a cache line each; a
  // thread keeps its stripe for life (platform/sync.cpp). Taking the lock
  // reads the stripes in use so far, not all of them.
  SharedStripe* stripes_;  // kSharedStripes of them
  std::atomic<unsigned> stripesInUse_{0};
};

// Holds a RecursiveLock for a scope (std::lock_guard, but annotated).
class ORV_SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(RecursiveLock& lock) ORV_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  ~LockGuard() ORV_RELEASE() { lock_.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  RecursiveLock& lock_;
};

// A manual-reset event that is only ever pulsed, built as a generation
// counter with a condition variable. A pulse wakes every thread that is
// waiting when it comes; a thread that starts waiting afterwards waits for the
// next pulse. (Win32 PulseEvent can lose wake-ups and is not used.)
class TickEvent {
 public:
  TickEvent() = default;
  TickEvent(const TickEvent&) = delete;
  TickEvent& operator=(const TickEvent&) = delete;

  // Wakes the threads waiting now.
  void pulse();
  // Blocks until the next pulse.
  void wait();
  // Blocks until the next pulse (true) or until `milliseconds` have passed (false).
  bool waitFor(uint32_t milliseconds);
  // Blocks until the next pulse, or returns at once when `stopped()` is true.
  // The predicate is read under the event's own mutex, so a thread that makes
  // it true and then pulses (or calls recheck) is never missed, even by a
  // waiter that was busy when an earlier pulse came. True when a pulse ended
  // the wait, false when the predicate did.
  template <typename Predicate>
  bool waitUnless(Predicate stopped) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (stopped()) return false;
    const uint64_t seen = generation_;
    ++waiting_;
    wakeup_.wait(hold, [&] { return generation_ != seen || stopped(); });
    --waiting_;
    return generation_ != seen;
  }
  // Has every waitUnless read its predicate again, without a pulse: only a
  // waiter whose predicate has become true returns, the others wait on.
  void recheck();
  // Threads blocked in wait()/waitFor() right now (shutdown waits, tests).
  int waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  uint64_t generation_ = 0;  // guarded by mutex_
  int waiting_ = 0;          // guarded by mutex_
};

using ThreadProc = void (*)(void* arg);

// A started thread. Destroying (or assigning over) a Thread that still runs
// joins it, except on the thread itself, which is detached: a worker thread
// may end by destroying the object that holds its own Thread.
class Thread {
 public:
  Thread() noexcept = default;
  Thread(Thread&& other) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;
  ~Thread();

  bool joinable() const noexcept { return thread_.joinable(); }
  // Waits for the thread to end; no-op when not joinable; detaches instead
  // when called on the thread itself (joining oneself would deadlock).
  void join() noexcept;
  // Lets the thread run on its own; the Thread no longer refers to it.
  void detach() noexcept;
  // True when the calling thread is this thread.
  bool isCurrent() const noexcept;
  // True when the system says the thread has ended although nobody joined it.
  // Windows ends every other thread at process exit, before the library's
  // teardown runs, wherever those threads were; code that would wait for a
  // thread's own report of its end asks this first. Always false on Linux,
  // which ends no thread behind the program's back.
  bool endedBySystem() const noexcept;

 private:
  friend bool startThread(Thread& thread, ThreadProc proc, void* arg) noexcept;
  std::thread thread_;
};

// Starts proc(arg) on a new thread held by `thread`. Returns false, with
// `thread` unchanged, when the system cannot start one or when `thread`
// still holds a running thread. proc must not throw.
bool startThread(Thread& thread, ThreadProc proc, void* arg) noexcept;

// Starts proc(arg) on a new thread that nobody joins. False when it cannot start.
bool startDetachedThread(ThreadProc proc, void* arg) noexcept;

}  // namespace orv
