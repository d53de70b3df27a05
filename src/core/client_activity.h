// When a client last showed that it is there, for the host's idle shutdown
// (SetIdleShutdown): every call a client makes into the library, and every
// callback or liveness probe that reached a client, moves the mark. While the
// limit is off (the default) nothing is recorded.
//
// Where nothing can tell that a client died (a client in another process
// that holds no sink, under a COM that does not ping its clients), a host
// started for its clients can choose to end once no client has shown itself
// for a while: each connection's pass releases the connection as a gone
// client's (the disconnect callback then reports it, as for any client that
// left), and the host ends as it does when its last client leaves.
#pragma once

#include <atomic>

#include "orvane/platform.h"

namespace orv {

class ClientActivity {
 public:
  // 0 turns the limit off. Setting it also moves the mark, so the period
  // counts from now.
  void setLimitMs(ULONGLONG limitMs) noexcept {
    last_.store(GetTickCount64(), std::memory_order_relaxed);
    limitMs_.store(limitMs, std::memory_order_relaxed);
  }
  ULONGLONG limitMs() const noexcept { return limitMs_.load(std::memory_order_relaxed); }
  // A client showed itself now.
  void note() noexcept {
    if (limitMs_.load(std::memory_order_relaxed) != 0)
      last_.store(GetTickCount64(), std::memory_order_relaxed);
  }
  // True when the limit is on and no client has shown itself for that long
  // at `now` (GetTickCount64).
  bool idleAt(ULONGLONG now) const noexcept {
    const ULONGLONG limit = limitMs_.load(std::memory_order_relaxed);
    const ULONGLONG last = last_.load(std::memory_order_relaxed);
    return limit != 0 && now > last && now - last >= limit;
  }

 private:
  std::atomic<ULONGLONG> limitMs_{0};
  std::atomic<ULONGLONG> last_{0};
};

// The process's one record.
ClientActivity& ClientActivityRecord() noexcept;

}  // namespace orv
