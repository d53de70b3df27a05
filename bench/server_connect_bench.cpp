// Connecting and releasing clients: the cost of one connection (object,
// worker thread, list entry, disconnect) and what 10,000 of them leave
// behind. Threads are counted in /proc/self/task and the heap with mallinfo2,
// both Linux facts; the resident set size comes from /proc/self/statm.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/library_state.h"
#include "orvane/orvane.h"
#include "server/class_factory.h"

namespace {

constexpr CLSID kBenchClassId = {
    0x6C2B9E14, 0x3F7A, 0x4D58, {0x8B, 0x90, 0x1E, 0x4C, 0x6A, 0x2D, 0x5F, 0x73}};

long ThreadCount() {
  long n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

double HeapBytesInUse() {
  return static_cast<double>(mallinfo2().uordblks);
}

double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

bool AllServersEnded() {
  for (int i = 0; i < 10000; ++i) {
    if (orv::Library().liveServerCount.load() == 0) return true;
    Sleep(1);
  }
  return false;
}

// The free-threaded model, so the timer thread is part of the baseline.
void InitForBench() {
  SetThreadingModel(0);
  InitOrvane(kBenchClassId, 10);
}

IUnknown* ConnectOnce() {
  void* object = nullptr;
  if (orv::Library().classFactory->CreateInstance(nullptr, IID_IUnknown, &object) != S_OK) return nullptr;
  return static_cast<IUnknown*>(object);
}

void BM_ConnectAndRelease(benchmark::State& state) {
  InitForBench();
  for (auto _ : state) {
    IUnknown* client = ConnectOnce();
    if (client == nullptr) {
      state.SkipWithError("CreateInstance failed");
      break;
    }
    client->Release();
  }
  AllServersEnded();
  UninitOrvane();
}
BENCHMARK(BM_ConnectAndRelease);

// state.range(0) connections (10,000, and 30,000 to show that what is left
// does not grow with the count), one after another; what is left once their
// workers have ended.
void BM_SequentialConnections(benchmark::State& state) {
  InitForBench();
  // One connection first, so that one-time allocations are in the baseline.
  if (IUnknown* warm = ConnectOnce()) warm->Release();
  AllServersEnded();
  const long threadsBefore = ThreadCount();
  const double heapBefore = HeapBytesInUse();
  const double rssBefore = ResidentBytes();
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      IUnknown* client = ConnectOnce();
      if (client == nullptr) {
        state.SkipWithError("CreateInstance failed");
        return;
      }
      client->Release();
    }
    if (!AllServersEnded()) state.SkipWithError("workers did not end");
  }
  // A worker lowers liveServerCount just before its thread ends; give the
  // last one a moment to be gone (bounded) so its thread is not counted.
  for (int i = 0; i < 1000 && ThreadCount() > threadsBefore; ++i) Sleep(1);
  // Measured before the counters are filled in, which allocates.
  const long threadsAfter = ThreadCount();
  const double heapAfter = HeapBytesInUse();
  const double rssAfter = ResidentBytes();
  state.counters["threads_before"] = static_cast<double>(threadsBefore);
  state.counters["threads_after"] = static_cast<double>(threadsAfter);
  state.counters["heap_bytes_before"] = heapBefore;
  state.counters["heap_bytes_after"] = heapAfter;
  state.counters["rss_kib_before"] = rssBefore / 1024;
  state.counters["rss_kib_after"] = rssAfter / 1024;
  state.counters["live_servers_after"] = orv::Library().liveServerCount.load();
  UninitOrvane();
}
BENCHMARK(BM_SequentialConnections)->Arg(10000)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
