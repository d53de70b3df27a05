// Updates on a large tree (1,000,000 tags): UpdateTag by handle, UpdateTagByName
// with hashing on and off, and a batch of 10,000 UpdateTagToList calls; next
// to the same work on a plain std::unordered_map from name to record.
#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace {

using namespace orv::bench;

constexpr int kTags = 1000000;
constexpr DWORD kTable = 2000003;

// The tree and its handles, built once for the whole program.
struct LargeTree {
  LargeTree() : names(TreeNamesFor(kTags)) {
    ClearLibrary();
    SetHashing(kTable);
    handles.reserve(names.size());
    for (const WString& name : names) handles.push_back(CreateTagA(name.c_str(), R8(0), 0x00C0, FALSE));
  }
  std::vector<WString> names;
  std::vector<DWORD> handles;
};

LargeTree& Tree() {
  static LargeTree tree;
  return tree;
}

// A stride through the tags so that consecutive updates touch different parts
// of the tree (a prime step, coprime with the tag count).
constexpr size_t kStride = 7919;

void BM_UpdateTag(benchmark::State& state) {
  LargeTree& tree = Tree();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % tree.handles.size();
    if (!UpdateTag(tree.handles[i], R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateTag);

// Arg: hash table size (0: hashing off, every level a walk of 100 children).
void BM_UpdateTagByName(benchmark::State& state) {
  LargeTree& tree = Tree();
  SetHashing(static_cast<DWORD>(state.range(0)));
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % tree.names.size();
    if (!UpdateTagByNameA(tree.names[i].c_str(), R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  state.SetItemsProcessed(state.iterations());
  SetHashing(kTable);
}
BENCHMARK(BM_UpdateTagByName)->ArgNames({"table"})->Arg(0)->Arg(kTable);

void BM_UpdateBatchOf10000(benchmark::State& state) {
  LargeTree& tree = Tree();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    StartUpdateTags();
    for (int k = 0; k < 10000; ++k) {
      i = (i + kStride) % tree.handles.size();
      UpdateTagToList(tree.handles[i], R8(x += 1.0), 0x00C0);
    }
    if (!EndUpdateTags()) state.SkipWithError("batch");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_UpdateBatchOf10000)->Unit(benchmark::kMicrosecond);

// The plain map: find the record by name, store value, quality and time.
PlainMap& Map() {
  static PlainMap map = [] {
    PlainMap m;
    for (const WString& name : Tree().names) m.emplace(name, MapRecord{R8(0), {}, 0x00C0, 1});
    return m;
  }();
  return map;
}

void StoreInRecord(MapRecord& record, double x) {
  VARIANT value = R8(x);
  VariantClear(&record.value);
  VariantCopy(&record.value, &value);
  record.quality = 0x00C0;
  CoFileTimeNow(&record.timestamp);
}

void BM_PlainMapUpdateByName(benchmark::State& state) {
  LargeTree& tree = Tree();
  PlainMap& map = Map();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % tree.names.size();
    auto it = map.find(tree.names[i]);
    if (it == map.end()) state.SkipWithError("find");
    StoreInRecord(it->second, x += 1.0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainMapUpdateByName);

void BM_PlainMapBatchOf10000(benchmark::State& state) {
  LargeTree& tree = Tree();
  PlainMap& map = Map();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    for (int k = 0; k < 10000; ++k) {
      i = (i + kStride) % tree.names.size();
      StoreInRecord(map.find(tree.names[i])->second, x += 1.0);
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PlainMapBatchOf10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
