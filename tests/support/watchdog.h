// A bound on a threaded test: when it is not disarmed within its time (a
// deadlock, or a call that waits for ever), the program reports the test and
// ends at once, so that CI fails instead of hanging. The hung threads may
// hold the lock every later test needs, so there is nothing to go on with.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace orv::test {

class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::seconds bound) : what_(std::move(what)) {
    guard_ = std::thread([this, bound] {
      std::unique_lock<std::mutex> hold(mutex_);
      if (done_.wait_for(hold, bound, [this] { return disarmed_; })) return;
      std::fprintf(stderr, "FATAL: %s did not end within %lld s (deadlock?)\n", what_.c_str(),
                   static_cast<long long>(bound.count()));
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      disarmed_ = true;
    }
    done_.notify_all();
    guard_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool disarmed_ = false;
  std::thread guard_;
};

}  // namespace orv::test
