// The library's clock on Windows: GetSystemTimeAsFileTime, read again only
// when the tick count has moved.
//
// On Windows itself GetSystemTimeAsFileTime reads a value the kernel updates
// at each timer interrupt, and costs a few nanoseconds. Under Wine it is a
// call into the Unix side for the exact time, about 100 ns: most of a host
// update's cost. GetTickCount is cheap on both (under Wine it reads the shared
// user page, which wineserver advances every few milliseconds, in under 2 ns).
// So the time is read once per tick of that count and kept: a reading is the
// time at which its tick was first seen, which is the resolution Windows'
// own system time has (the tick count moves with the same timer).
#include <atomic>
#include <cstdint>

#include "platform/system_clock.h"

namespace orv::platform {

namespace {

uint64_t TicksOf(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The time last read and the tick count it was read at. The time is stored
// before the tick count (release), so a reader that finds the current tick
// there (acquire) finds that time or a later one; it only ever grows, so
// two threads that read the system at the same tick cannot make it go back.
std::atomic<uint64_t> lastTime{0};
std::atomic<DWORD> lastTick{0};

uint64_t ReadSystemAt(DWORD tick) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t time = TicksOf(now);
  uint64_t seen = lastTime.load(std::memory_order_relaxed);
  while (seen < time && !lastTime.compare_exchange_weak(seen, time, std::memory_order_relaxed)) {
  }
  if (seen > time) time = seen;  // another thread stored a later reading first
  lastTick.store(tick, std::memory_order_release);
  return time;
}

}  // namespace

FILETIME TickSystemTime() {
  const DWORD tick = GetTickCount();
  uint64_t time = 0;
  if (lastTick.load(std::memory_order_acquire) == tick) time = lastTime.load(std::memory_order_relaxed);
  if (time == 0) time = ReadSystemAt(tick);  // a new tick, or the first reading
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(time);
  result.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return result;
}

}  // namespace orv::platform
