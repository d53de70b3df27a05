// IOPCSyncIO2::ReadMaxAge of 1,000 items whose caches are young enough
// (max age 0xFFFFFFFF: every value from the cache), beside the baseline
// IOPCSyncIO::Read of the same items from OPC_DS_CACHE, through the group's
// interfaces as an in-process client calls them. Both read every item's
// cached value under the lock and hand out task memory; ReadMaxAge also
// takes the time once and compares each item's age.
#include <benchmark/benchmark.h>

#include <vector>

#include "group_bench_support.h"
#include "ratio_reporter.h"

namespace {

using namespace orv::bench;

constexpr int kItems = 1000;

struct CachedItems {
  CachedItems() {
    ClearLibrary();
    IMalloc* allocator = nullptr;
    CoGetMalloc(1, &allocator);
    orv::Library().taskAllocator = allocator;
    COPCGroup* group = owner.AddGroup(100);
    for (const WString& name : TreeNamesFor(kItems))
      Subscribe(group, CreateTagA(name.c_str(), R8(1.5), 0x00C0, FALSE));
    {
      orv::LockGuard guard(orv::Library().lock);
      for (COPCItem* item : group->items().inListOrder()) handles.push_back(item->serverHandle());
    }
    group->QueryInterface(IID_IOPCSyncIO2, reinterpret_cast<void**>(&io));
    maxAges.assign(handles.size(), 0xFFFFFFFF);
  }
  ~CachedItems() {
    io->Release();
    owner.Clear();
  }

  BenchOwner owner;
  IOPCSyncIO2* io = nullptr;
  std::vector<OPCHANDLE> handles;
  std::vector<DWORD> maxAges;
};

CachedItems& Items() {
  static CachedItems items;
  return items;
}

void BM_SyncIoReadFromCache(benchmark::State& state) {
  CachedItems& items = Items();
  const DWORD count = static_cast<DWORD>(items.handles.size());
  for (auto _ : state) {
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    items.io->Read(OPC_DS_CACHE, count, items.handles.data(), &states, &errors);
    benchmark::DoNotOptimize(states);
    for (DWORD i = 0; i < count; ++i) VariantClear(&states[i].vDataValue);
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SyncIoReadFromCache)->Unit(benchmark::kMicrosecond);

void BM_ReadMaxAgeFromCache(benchmark::State& state) {
  CachedItems& items = Items();
  const DWORD count = static_cast<DWORD>(items.handles.size());
  for (auto _ : state) {
    VARIANT* values = nullptr;
    WORD* qualities = nullptr;
    FILETIME* timestamps = nullptr;
    HRESULT* errors = nullptr;
    items.io->ReadMaxAge(count, items.handles.data(), items.maxAges.data(), &values, &qualities, &timestamps,
                         &errors);
    benchmark::DoNotOptimize(values);
    for (DWORD i = 0; i < count; ++i) VariantClear(&values[i]);
    CoTaskMemFree(values);
    CoTaskMemFree(qualities);
    CoTaskMemFree(timestamps);
    CoTaskMemFree(errors);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadMaxAgeFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_ReadMaxAgeFromCache", "BM_SyncIoReadFromCache");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
