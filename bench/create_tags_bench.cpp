// CreateTag over a three-level tree (areas, units, signals), with hashing off
// and on, next to the same names inserted into a plain std::unordered_map.
// Counters: ns_per_tag (time per creation) and bytes_per_tag (heap growth per
// tag, the tree, handles and hash table included).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_support.h"

namespace {

using namespace orv::bench;

// Args: number of tags, hash table size requested (0: hashing off).
void BM_CreateTag(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const DWORD table = static_cast<DWORD>(state.range(1));
  const std::vector<WString> names = TreeNamesFor(count);
  const VARIANT value = R8(1.0);
  double seconds = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClearLibrary();
    // The heap is read after the clearing and before SetHashing, so memory that the hash table
    // takes counts towards bytes_per_tag, while the names prepared above do not.
    const size_t heapBefore = HeapInUse();
    SetHashing(table);
    state.ResumeTiming();
    // This clock covers the creation loop alone, which keeps the cost of PauseTiming and
    // ResumeTiming out of ns_per_tag.
    const auto start = std::chrono::steady_clock::now();
    for (const WString& name : names) {
      if (CreateTagA(name.c_str(), value, 0x00C0, FALSE) == ORVANE_INVALID_HANDLE)
        state.SkipWithError("create");
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // Assigned, not summed, so the last iteration's growth is reported. It must be read before
    // ClearLibrary empties the tree again.
    bytes = HeapInUse() - heapBefore;
    ClearLibrary();
    state.ResumeTiming();
  }
  // 1.5 s in total over 3 iterations of 1,000,000 tags gives 1.5e9 / 3,000,000 = 500 ns per tag.
  state.counters["ns_per_tag"] = seconds * 1e9 / (static_cast<double>(count) * state.iterations());
  state.counters["bytes_per_tag"] = static_cast<double>(bytes) / count;
}
BENCHMARK(BM_CreateTag)
    ->ArgNames({"tags", "table"})
    ->Args({10000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 20011})
    ->Args({10000, 2000003})
    ->Args({1000000, 2000003})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_CreatePlainMap(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<WString> names = TreeNamesFor(count);
  double seconds = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto map = std::make_unique<PlainMap>();
    // The map object already exists here and is not counted, but the nodes and buckets it takes
    // while inserting are.
    const size_t heapBefore = HeapInUse();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (const WString& name : names) {
      MapRecord record{R8(1.0), {}, 0x00C0, 1};
      // The time is read for each record, inside the measured loop, so its cost is part of
      // ns_per_tag.
      CoFileTimeNow(&record.timestamp);
      // The second member is false for a name already present; the tree names are distinct, so
      // that means a broken run.
      if (!map->emplace(name, record).second) state.SkipWithError("insert");
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    bytes = HeapInUse() - heapBefore;
    map.reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_tag"] = seconds * 1e9 / (static_cast<double>(count) * state.iterations());
  state.counters["bytes_per_tag"] = static_cast<double>(bytes) / count;
}
BENCHMARK(BM_CreatePlainMap)
    ->ArgNames({"tags"})
    ->Arg(10000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
