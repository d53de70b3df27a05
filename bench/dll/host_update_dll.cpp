// UpdateTag through the built library itself (orvane.dll, liborvane.so),
// beside a baseline measured in the same run: a std::mutex and a 24-byte
// copy into a plain array of records. It needs no benchmark library, so it
// runs on both builds (under Wine for the DLL); scripts/bench-host-updates.sh
// runs it after the main table.
//
//   host_update_dll [seconds per figure]   (0.5 by default)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/orvane.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kTags = 100000;
constexpr size_t kStride = 7919;  // coprime with every share of kTags used here
constexpr int kRounds = 1000;     // updates between two readings of the clock

VARIANT R8(double x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = x;
  return v;
}

struct PlainRecord {
  VARIANT value;
  FILETIME timestamp;
  WORD quality;
};

struct alignas(64) PlainTable {
  std::mutex mutex;
  std::vector<PlainRecord> records;
};

std::vector<DWORD> handles;
double seconds = 0.5;

// Calls update(index) over [first, first + count) in strided order until the
// time is up; returns the updates made.
template <typename Update>
double Run(size_t first, size_t count, Update update) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  size_t i = 0, done = 0;
  do {
    for (int k = 0; k < kRounds; ++k) {
      i = (i + kStride) % count;
      update(first + i);
    }
    done += kRounds;
  } while (Clock::now() < end);
  return static_cast<double>(done);
}

template <typename Update>
double NanosecondsPerUpdate(Update update) {
  const auto start = Clock::now();
  const double done = Run(0, kTags, update);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / done;
}

// Total updates per second (millions) from `threads` threads on disjoint tags.
template <typename Update>
double MillionsPerSecond(int threads, Update update) {
  std::vector<std::thread> workers;
  std::vector<double> done(static_cast<size_t>(threads));
  std::atomic<int> ready{0};
  const size_t share = kTags / static_cast<size_t>(threads);
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      done[static_cast<size_t>(t)] =
          Run(share * static_cast<size_t>(t), share, [&](size_t n) { update(t, n); });
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  double total = 0;
  for (double d : done) total += d;
  return total / elapsed / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) seconds = std::atof(argv[1]);
  handles.reserve(kTags);
  char text[64];
  for (size_t n = 0; n < kTags; ++n) {
    std::snprintf(text, sizeof text, "Site01.Area%03zu.Unit%03zu.Group%01zu.Sig%05zu", n / 100000,
                  n / 1000 % 100, n / 100 % 10, n);
    WCHAR name[64];
    for (size_t c = 0; c <= std::strlen(text); ++c) name[c] = static_cast<WCHAR>(text[c]);
    handles.push_back(CreateTagA(name, R8(0), 0x00C0, FALSE));
    if (handles.back() == ORVANE_INVALID_HANDLE) return 1;
  }
  std::vector<PlainTable> plain(8);
  for (PlainTable& table : plain) table.records.resize(kTags);
  double x = 0;
  FILETIME when{};
  CoFileTimeNow(&when);

  const double update = NanosecondsPerUpdate([&](size_t n) { UpdateTag(handles[n], R8(x += 1), 0x00C0); });
  const double stamped =
      NanosecondsPerUpdate([&](size_t n) { UpdateTagWithTimeStamp(handles[n], R8(x += 1), 0x00C0, when); });
  const double copy = NanosecondsPerUpdate([&](size_t n) {
    const VARIANT value = R8(x += 1);
    std::lock_guard<std::mutex> hold(plain[0].mutex);
    plain[0].records[n].value = value;
    plain[0].records[n].quality = 0x00C0;
  });
  std::printf("%-44s %10s %10s %8s %8s\n", "figure (library as built)", "Orvane", "baseline", "ratio",
              "goal");
  std::printf("%-44s %10.1f %10.1f %8.2f %8s\n", "UpdateTag, 100k tags (ns)", update, copy, copy / update,
              ">= 0.33");
  std::printf("%-44s %10.1f %10.1f %8.2f %8s\n", "UpdateTagWithTimeStamp, 100k tags (ns)", stamped, copy,
              copy / stamped, "-");
  double one = 0;
  for (int threads : {1, 2, 4, 8}) {
    const double orvane = MillionsPerSecond(
        threads, [&](int, size_t n) { UpdateTag(handles[n], R8(static_cast<double>(n)), 0x00C0); });
    const double mutexes = MillionsPerSecond(threads, [&](int t, size_t n) {
      const VARIANT value = R8(static_cast<double>(n));
      std::lock_guard<std::mutex> hold(plain[static_cast<size_t>(t)].mutex);
      plain[static_cast<size_t>(t)].records[n].value = value;
      plain[static_cast<size_t>(t)].records[n].quality = 0x00C0;
    });
    if (threads == 1) one = orvane;
    char label[64];
    std::snprintf(label, sizeof label, "UpdateTag, %d threads (M/s total; x 1 thread)", threads);
    std::printf("%-44s %10.1f %10.1f %8.2f %8.2f\n", label, orvane, mutexes, orvane / mutexes, orvane / one);
  }
  return 0;
}
