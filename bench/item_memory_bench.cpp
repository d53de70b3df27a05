// Memory per client item at 100,000 items in 100 groups: the heap growth of
// subscribing them, divided by their number, everything an item costs
// included (its record, its slot in the group's table and marked list, its
// place in its tag's observer list). Two shapes: every item on a tag of its
// own, and 1,000 tags that each of the 100 groups subscribes. Baseline: the
// items' cached values alone, 100,000 VARIANTs in an array; the counter
// beyond_value_bytes is what an item costs beyond its cached value.
#include <benchmark/benchmark.h>

#include "group_bench_support.h"
#include "ratio_reporter.h"

namespace {

using namespace orv::bench;

constexpr int kItems = 100000;
constexpr int kGroups = 100;

// Arg: number of distinct tags the items follow.
void BM_ItemMemory(benchmark::State& state) {
  const int tagCount = static_cast<int>(state.range(0));
  double bytesPerItem = 0;
  for (auto _ : state) {
    ClearLibrary();
    SetHashing(200003);
    std::vector<DWORD> tags;
    for (const WString& name : TreeNamesFor(tagCount))
      tags.push_back(CreateTagA(name.c_str(), R8(0), 0x00C0, FALSE));
    BenchOwner owner;
    for (int g = 0; g < kGroups; ++g) owner.AddGroup(100);
    const size_t before = HeapInUse();
    for (int i = 0; i < kItems; ++i) Subscribe(owner.groups[i % kGroups], tags[i % tagCount]);
    bytesPerItem = static_cast<double>(HeapInUse() - before) / kItems;
  }
  state.counters["bytes_per_item"] = bytesPerItem;
  state.counters["beyond_value_bytes"] = bytesPerItem - static_cast<double>(sizeof(VARIANT));
}
BENCHMARK(BM_ItemMemory)
    ->ArgNames({"tags"})
    ->Arg(kItems)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CachedValuesAlone(benchmark::State& state) {
  double bytesPerItem = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    std::vector<VARIANT> values(kItems, R8(0));
    bytesPerItem = static_cast<double>(HeapInUse() - before) / kItems;
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["bytes_per_item"] = bytesPerItem;
}
BENCHMARK(BM_CachedValuesAlone)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_ItemMemory/", "BM_CachedValuesAlone", "bytes_per_item");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
