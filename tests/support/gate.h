// A gate a test opens: a client call blocked on it returns then, or when its
// own bound runs out, whichever comes first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orv::test {

class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void waitFor(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(mutex_);
    opened_.wait_for(hold, bound, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace orv::test
