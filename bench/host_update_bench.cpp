// The host's update path, tag creation and memory per tag, each figure next
// to a baseline measured in the same run and stated as a ratio.
//
// The address space: 1,000,000 tags with five-component names of 38
// characters ("Site01.Area042.Unit007.Group3.Sig00013"), VT_R8 values, hashing
// on. The baselines are what the same work costs without a tag database: a
// std::mutex and a plain array of records (update, read, threads, batch), a
// std::mutex with an unordered_map from UTF-16 name to record (by name,
// creation, memory).
//
// The table at the end lists, per figure: Orvane, the baseline, their ratio
// (Orvane / baseline for times and bytes, baseline / Orvane for throughput
// so that 1 means "as fast"), and the goal the figure is held to.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "group_bench_support.h"
#include "tagdb/tag_observers.h"

namespace {

using namespace orv::bench;

constexpr int kTags = 1000000;
constexpr DWORD kTable = 1500007;
constexpr size_t kStride = 7919;  // coprime with every tag count used here
constexpr int kBatch = 10000;

// "Site01.Area042.Unit007.Group3.Sig00013": 10 areas x 100 units x 10 groups
// x 100 signals, so each branch holds at most 100 children.
std::vector<WString> FewBranchNames(int count) {
  std::vector<WString> names;
  names.reserve(static_cast<size_t>(count));
  char text[64];
  for (int n = 0; n < count; ++n) {
    std::snprintf(text, sizeof text, "Site01.Area%03d.Unit%03d.Group%01d.Sig%05d", n / 100000, n / 1000 % 100,
                  n / 100 % 10, n);
    names.emplace_back(text, text + std::strlen(text));
  }
  return names;
}

// "Site01.Area042.Unit007.Group3.S0123456": every tag in one branch.
std::vector<WString> OneBranchNames(int count) {
  std::vector<WString> names;
  names.reserve(static_cast<size_t>(count));
  char text[64];
  for (int n = 0; n < count; ++n) {
    std::snprintf(text, sizeof text, "Site01.Area042.Unit007.Group3.S%07d", n);
    names.emplace_back(text, text + std::strlen(text));
  }
  return names;
}

size_t Heap() {
  return HeapInUse();
}

// --- The large tree and its baseline, built once ---------------------------

struct LargeTree {
  LargeTree() : names(FewBranchNames(kTags)) {
    ClearLibrary();
    const size_t before = Heap();
    SetHashing(kTable);  // the table counts: it is part of every tag's cost
    const size_t beforeHandles = Heap();
    handles.reserve(names.size());
    const size_t handlesBytes = Heap() - beforeHandles;  // the benchmark's own vector
    for (const WString& name : names) handles.push_back(CreateTagA(name.c_str(), R8(0), 0x00C0, FALSE));
    bytesPerTag = static_cast<double>(Heap() - before - handlesBytes) / kTags;
  }
  std::vector<WString> names;
  std::vector<DWORD> handles;
  double bytesPerTag = 0;
};

LargeTree& Tree() {
  static LargeTree tree;
  return tree;
}

struct PlainRecord {
  VARIANT value;
  FILETIME timestamp;
  WORD quality;
  DWORD accessRights;
};

// The plain store: one mutex, an array of records, and a map by name.
struct PlainStore {
  PlainStore() : records(kTags) {
    const size_t before = Heap();
    map = std::make_unique<PlainMap>();
    for (const WString& name : Tree().names) map->emplace(name, MapRecord{R8(0), {}, 0x00C0, 1});
    mapBytesPerTag = static_cast<double>(Heap() - before) / kTags;
  }
  std::mutex mutex;
  std::vector<PlainRecord> records;
  std::unique_ptr<PlainMap> map;
  double mapBytesPerTag = 0;
};

PlainStore& Plain() {
  static PlainStore store;
  return store;
}

// --- Results and the table ------------------------------------------------

// ns per operation, or operations per second for the thread figures.
std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}

void Record(benchmark::State& state, double operations) {
  state.SetItemsProcessed(static_cast<int64_t>(operations));
}

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      auto items = run.counters.find("items_per_second");
      if (items != run.counters.end() && items->second.value > 0) {
        Results()[name] = 1e9 / items->second.value;  // ns per operation, all threads together
      }
      for (const auto& [counter, value] : run.counters) Results()[name + ":" + counter] = value.value;
    }
  }
};

struct Figure {
  const char* label;
  std::string measured;
  std::string baseline;
  const char* goal;
};

double Find(const std::string& prefix) {
  for (const auto& [name, value] : Results()) {
    if (name.compare(0, prefix.size(), prefix) == 0 && name.find(':') == std::string::npos) return value;
  }
  auto exact = Results().find(prefix);
  return exact != Results().end() ? exact->second : 0;
}

void PrintTable() {
  const std::vector<Figure> figures = {
      {"UpdateTag (ns)", "BM_UpdateTag/", "BM_PlainUpdate/", "<= 3"},
      {"UpdateTag, 10k tags in cache (ns)", "BM_UpdateTagHot", "BM_PlainUpdateHot", "-"},
      {"UpdateTagWithTimeStamp (ns)", "BM_UpdateTagWithTimeStamp", "BM_PlainUpdate/", "<= 3"},
      {"UpdateTag, 100k items on other tags (ns)", "BM_UpdateTagBesideItems", "BM_UpdateTag/", "~1"},
      {"UpdateTagByName, hashing on (ns)", "BM_UpdateTagByName/table:1500007", "BM_PlainUpdateByName",
       "<= 1.5"},
      {"UpdateTagByName, hashing off (ns)", "BM_UpdateTagByName/table:0", "BM_PlainUpdateByName", "<= 1.5"},
      {"UpdateTagToList, batch of 10k (ns/update)", "BM_UpdateBatch", "BM_PlainBatch", "<= 2"},
      {"ReadTag (ns)", "BM_ReadTag", "BM_PlainRead", "-"},
      {"UpdateTag 1 thread (ns/update, all threads)", "BM_UpdateTagThreads/real_time/threads:1",
       "BM_PlainUpdateThreads/real_time/threads:1", "-"},
      {"UpdateTag 2 threads", "BM_UpdateTagThreads/real_time/threads:2",
       "BM_PlainUpdateThreads/real_time/threads:2", "-"},
      {"UpdateTag 4 threads", "BM_UpdateTagThreads/real_time/threads:4",
       "BM_PlainUpdateThreads/real_time/threads:4", "-"},
      {"UpdateTag 8 threads", "BM_UpdateTagThreads/real_time/threads:8",
       "BM_PlainUpdateThreads/real_time/threads:8", "-"},
      {"UpdateTag 2 threads / 1 thread", "BM_UpdateTagThreads/real_time/threads:2",
       "BM_UpdateTagThreads/real_time/threads:1", "<= 1"},
      {"UpdateTag 4 threads / 1 thread", "BM_UpdateTagThreads/real_time/threads:4",
       "BM_UpdateTagThreads/real_time/threads:1", "<= 1"},
      {"UpdateTag 8 threads / 1 thread", "BM_UpdateTagThreads/real_time/threads:8",
       "BM_UpdateTagThreads/real_time/threads:1", "<= 0.25"},
      {"UpdateTag, random order, 1M tags (ns)", "BM_UpdateTagRandom/1000000", "BM_PlainStrideRandom/1000000",
       "<= 1.5"},
      {"UpdateTag, random order, 10M tags (ns)", "BM_UpdateTagRandom10M/10000000",
       "BM_PlainStrideRandom/10000000", "<= 1.5"},
      {"UpdateTag, tag with an item / without (ns)", "BM_UpdateTagSubscribed", "BM_UpdateTagUnsubscribed",
       "<= 3"},
  };
  std::printf("\n%-46s %12s %12s %8s %8s\n", "figure", "Orvane", "baseline", "ratio", "goal");
  for (const Figure& f : figures) {
    const double measured = Find(f.measured), baseline = Find(f.baseline);
    if (measured == 0 || baseline == 0) continue;
    std::printf("%-46s %12.1f %12.1f %8.2f %8s\n", f.label, measured, baseline, measured / baseline, f.goal);
  }
  // Throughput from 1, 2, 4 and 8 threads on disjoint tags, in total, beside
  // threads that each lock a mutex of their own.
  std::printf("\n%-46s %12s %12s %8s %8s\n", "UpdateTag threads (M/s, all threads)", "Orvane", "own mutex",
              "ratio", "x 1 thr");
  const double one = Find("BM_UpdateTagThreads/real_time/threads:1");
  for (int threads : {1, 2, 4, 8}) {
    const std::string suffix = "/real_time/threads:" + std::to_string(threads);
    const double orvane = Find("BM_UpdateTagThreads" + suffix), own = Find("BM_PlainUpdateOwnMutex" + suffix);
    if (orvane == 0 || own == 0 || one == 0) continue;
    std::printf("%-46d %12.1f %12.1f %8.2f %8.2f\n", threads, 1e3 / orvane, 1e3 / own, own / orvane,
                one / orvane);
  }
  const double tagBytes = Tree().bytesPerTag, mapBytes = Plain().mapBytesPerTag;
  std::printf("%-46s %12.1f %12.1f %8.2f %8s\n", "bytes per tag, 1M tags, hashing on", tagBytes, mapBytes,
              tagBytes / mapBytes, "<=150B");
  for (const auto& [name, value] : Results()) {
    const size_t colon = name.find(":ns_per_tag");
    if (name.compare(0, 12, "BM_CreateTag") != 0 || colon == std::string::npos) continue;
    const std::string args = name.substr(12, colon - 12);
    auto base = Results().find("BM_CreatePlainMap" + args.substr(0, args.find("/table")) +
                               "/iterations:1:ns_per_tag");
    if (base == Results().end()) continue;
    std::printf("CreateTag%-37s %12.1f %12.1f %8.2f %8s\n", args.c_str(), value, base->second,
                value / base->second, "O(1)");
  }
  std::fflush(stdout);
}

// --- Updates by handle ----------------------------------------------------

void BM_UpdateTag(benchmark::State& state) {
  LargeTree& tree = Tree();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % tree.handles.size();
    if (!UpdateTag(tree.handles[i], R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateTag)->Arg(0);

// The same on the first 10,000 tags only, which stay in the cache: the cost
// of the update path itself, without the memory latency of a large tree.
constexpr size_t kHotTags = 10000;

void BM_UpdateTagHot(benchmark::State& state) {
  LargeTree& tree = Tree();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % kHotTags;
    if (!UpdateTag(tree.handles[i], R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateTagHot);

void BM_PlainUpdateHot(benchmark::State& state) {
  PlainStore& plain = Plain();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % kHotTags;
    const VARIANT value = R8(x += 1.0);
    std::lock_guard<std::mutex> hold(plain.mutex);
    plain.records[i].value = value;
    plain.records[i].quality = 0x00C0;
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlainUpdateHot);

void BM_UpdateTagWithTimeStamp(benchmark::State& state) {
  LargeTree& tree = Tree();
  size_t i = 0;
  double x = 0;
  FILETIME when{};
  CoFileTimeNow(&when);
  for (auto _ : state) {
    i = (i + kStride) % tree.handles.size();
    if (!UpdateTagWithTimeStamp(tree.handles[i], R8(x += 1.0), 0x00C0, when)) state.SkipWithError("update");
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateTagWithTimeStamp);

void BM_PlainUpdate(benchmark::State& state) {
  PlainStore& plain = Plain();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % plain.records.size();
    const VARIANT value = R8(x += 1.0);
    std::lock_guard<std::mutex> hold(plain.mutex);
    plain.records[i].value = value;
    plain.records[i].quality = 0x00C0;
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlainUpdate)->Arg(0);

// An item that only counts the updates it is offered.
class CountingObserver final : public orv::TagObserver {
 public:
  void OnTagUpdated(const orv::CProcessTag&) noexcept override { ++updates; }
  void OnTagRemoved(const orv::CProcessTag&) noexcept override {}
  long updates = 0;
};

// UpdateTag on tags nobody follows while 100,000 items follow other tags:
// an update costs what its own tag's items cost, whatever the others.
void BM_UpdateTagBesideItems(benchmark::State& state) {
  LargeTree& tree = Tree();
  constexpr size_t kFollowed = 100000;
  std::vector<CountingObserver> observers(kFollowed);
  {
    orv::LockGuard guard(orv::Library().lock);
    for (size_t k = 0; k < kFollowed; ++k)
      orv::Library().addressSpace.resolve(tree.handles[k])->observers.attach(observers[k]);
  }
  const size_t others = tree.handles.size() - kFollowed;
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % others;
    if (!UpdateTag(tree.handles[kFollowed + i], R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  {
    orv::LockGuard guard(orv::Library().lock);
    for (size_t k = 0; k < kFollowed; ++k)
      orv::Library().addressSpace.resolve(tree.handles[k])->observers.detach(observers[k]);
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateTagBesideItems);

// --- Reads ---------------------------------------------------------------

void BM_ReadTag(benchmark::State& state) {
  LargeTree& tree = Tree();
  size_t i = 0;
  VARIANT value;
  VariantInit(&value);
  for (auto _ : state) {
    i = (i + kStride) % tree.handles.size();
    if (!ReadTag(tree.handles[i], &value)) state.SkipWithError("read");
  }
  VariantClear(&value);
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ReadTag);

void BM_PlainRead(benchmark::State& state) {
  PlainStore& plain = Plain();
  size_t i = 0;
  VARIANT value;
  for (auto _ : state) {
    i = (i + kStride) % plain.records.size();
    {
      std::lock_guard<std::mutex> hold(plain.mutex);
      value = plain.records[i].value;
    }
    benchmark::DoNotOptimize(value);
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlainRead);

// --- By name ---------------------------------------------------------------

// Arg: hash table size (0: hashing off).
void BM_UpdateTagByName(benchmark::State& state) {
  LargeTree& tree = Tree();
  SetHashing(static_cast<DWORD>(state.range(0)));
  // With hashing off, each large branch is indexed when a search first meets
  // it; that happens once, as the tree is built for a host that never hashes.
  static bool everyBranchMet = false;
  if (state.range(0) == 0 && !everyBranchMet) {
    for (const WString& name : tree.names) UpdateTagByNameA(name.c_str(), R8(0), 0x00C0);
    everyBranchMet = true;
  }
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % tree.names.size();
    if (!UpdateTagByNameA(tree.names[i].c_str(), R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  SetHashing(kTable);
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateTagByName)->ArgNames({"table"})->Arg(kTable)->Arg(0);

void BM_PlainUpdateByName(benchmark::State& state) {
  PlainStore& plain = Plain();
  const std::vector<WString>& names = Tree().names;
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % names.size();
    const VARIANT value = R8(x += 1.0);
    std::lock_guard<std::mutex> hold(plain.mutex);
    auto it = plain.map->find(names[i]);
    if (it == plain.map->end()) state.SkipWithError("find");
    it->second.value = value;
    it->second.quality = 0x00C0;
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlainUpdateByName);

// --- Batches ---------------------------------------------------------------

void BM_UpdateBatch(benchmark::State& state) {
  LargeTree& tree = Tree();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    StartUpdateTags();
    for (int k = 0; k < kBatch; ++k) {
      i = (i + kStride) % tree.handles.size();
      UpdateTagToList(tree.handles[i], R8(x += 1.0), 0x00C0);
    }
    if (!EndUpdateTags()) state.SkipWithError("batch");
  }
  Record(state, static_cast<double>(state.iterations()) * kBatch);
}
BENCHMARK(BM_UpdateBatch)->Unit(benchmark::kMicrosecond);

void BM_PlainBatch(benchmark::State& state) {
  PlainStore& plain = Plain();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    std::lock_guard<std::mutex> hold(plain.mutex);
    for (int k = 0; k < kBatch; ++k) {
      i = (i + kStride) % plain.records.size();
      plain.records[i].value = R8(x += 1.0);
      plain.records[i].quality = 0x00C0;
    }
    benchmark::ClobberMemory();
  }
  Record(state, static_cast<double>(state.iterations()) * kBatch);
}
BENCHMARK(BM_PlainBatch)->Unit(benchmark::kMicrosecond);

// --- Threads on disjoint tags ---------------------------------------------

void BM_UpdateTagThreads(benchmark::State& state) {
  LargeTree& tree = Tree();
  const size_t threads = static_cast<size_t>(state.threads());
  const size_t share = tree.handles.size() / threads;
  const size_t first = share * static_cast<size_t>(state.thread_index());
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % share;
    if (!UpdateTag(tree.handles[first + i], R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateTagThreads)->ThreadRange(1, 8)->UseRealTime();

void BM_PlainUpdateThreads(benchmark::State& state) {
  PlainStore& plain = Plain();
  const size_t threads = static_cast<size_t>(state.threads());
  const size_t share = plain.records.size() / threads;
  const size_t first = share * static_cast<size_t>(state.thread_index());
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % share;
    const VARIANT value = R8(x += 1.0);
    std::lock_guard<std::mutex> hold(plain.mutex);
    plain.records[first + i].value = value;
    plain.records[first + i].quality = 0x00C0;
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlainUpdateThreads)->ThreadRange(1, 8)->UseRealTime();

// The same from threads that each lock a mutex of their own: the ceiling
// for updates that share nothing.
struct alignas(64) OwnMutex {
  std::mutex mutex;
};

void BM_PlainUpdateOwnMutex(benchmark::State& state) {
  PlainStore& plain = Plain();
  static OwnMutex mutexes[8];
  const size_t threads = static_cast<size_t>(state.threads());
  const size_t share = plain.records.size() / threads;
  const size_t first = share * static_cast<size_t>(state.thread_index());
  std::mutex& mine = mutexes[state.thread_index() % 8].mutex;
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % share;
    const VARIANT value = R8(x += 1.0);
    std::lock_guard<std::mutex> hold(mine);
    plain.records[first + i].value = value;
    plain.records[first + i].quality = 0x00C0;
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlainUpdateOwnMutex)->ThreadRange(1, 8)->UseRealTime();

// --- Random order ----------------------------------------------------------

// Every index of `count` once, in random order (the same for a given count).
std::vector<uint32_t> RandomOrder(size_t count) {
  std::vector<uint32_t> order(count);
  for (size_t n = 0; n < count; ++n) order[n] = static_cast<uint32_t>(n);
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  return order;
}

void BM_UpdateTagRandom(benchmark::State& state) {
  LargeTree& tree = Tree();
  static const std::vector<uint32_t> order = RandomOrder(tree.handles.size());
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    if (++i == order.size()) i = 0;
    if (!UpdateTag(tree.handles[order[i]], R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateTagRandom)->Arg(kTags);

// The baseline of the random orders: a mutex and the same 24-byte copy into
// records laid out at the stride of Orvane's (a tag's slot), in the same order.
void BM_PlainStrideRandom(benchmark::State& state) {
  constexpr size_t kSlotBytes = 104;
  const size_t count = static_cast<size_t>(state.range(0));
  const std::vector<uint32_t> order = RandomOrder(count);
  std::vector<unsigned char> slots(count * kSlotBytes);
  std::mutex mutex;
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    if (++i == order.size()) i = 0;
    const VARIANT value = R8(x += 1.0);
    std::lock_guard<std::mutex> hold(mutex);
    unsigned char* record = &slots[order[i] * kSlotBytes + 8];
    std::memcpy(record, &value, sizeof value);
    record[sizeof value] = 0xC0;
  }
  benchmark::DoNotOptimize(slots.data());
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlainStrideRandom)->Arg(kTags)->Arg(10 * kTags);

// --- A subscribed tag --------------------------------------------------------

// UpdateTag on 100,000 tags, first with no item and then with one client
// item each (in 100 groups, never scanned): what an item adds to an update.
constexpr size_t kSubscribedTags = 100000;

void UpdateFirstTags(benchmark::State& state) {
  LargeTree& tree = Tree();
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    i = (i + kStride) % kSubscribedTags;
    if (!UpdateTag(tree.handles[i], R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  Record(state, static_cast<double>(state.iterations()));
}

void BM_UpdateTagUnsubscribed(benchmark::State& state) {
  UpdateFirstTags(state);
}
BENCHMARK(BM_UpdateTagUnsubscribed);

void BM_UpdateTagSubscribed(benchmark::State& state) {
  LargeTree& tree = Tree();
  static orv::bench::BenchOwner* owner = nullptr;
  if (owner == nullptr) {
    owner = new orv::bench::BenchOwner;  // kept to the end of the program
    for (int g = 0; g < 100; ++g) owner->AddGroup(100);
    for (size_t n = 0; n < kSubscribedTags; ++n)
      orv::bench::Subscribe(owner->groups[n % 100], tree.handles[n]);
  }
  UpdateFirstTags(state);
  orv::bench::ClearMarks(owner->groups);
}
BENCHMARK(BM_UpdateTagSubscribed);

// Random order over 10,000,000 tags, in a tree of its own (short names:
// what is measured is the record's memory, not the names'). It replaces the
// large tree and takes a few GB, so it runs only with ORVANE_BENCH_10M=1.
void BM_UpdateTagRandom10M(benchmark::State& state) {
  if (std::getenv("ORVANE_BENCH_10M") == nullptr) {
    state.SkipWithError("set ORVANE_BENCH_10M=1 to run it");
    return;
  }
  const size_t count = static_cast<size_t>(state.range(0));
  ClearLibrary();
  SetHashing(0);
  std::vector<DWORD> handles;
  handles.reserve(count);
  char text[32];
  WCHAR name[32];
  for (size_t n = 0; n < count; ++n) {
    std::snprintf(text, sizeof text, "B%03zu.T%05zu", n / 100000, n % 100000);
    for (size_t c = 0; c <= std::strlen(text); ++c) name[c] = static_cast<WCHAR>(text[c]);
    handles.push_back(CreateTagA(name, R8(0), 0x00C0, FALSE));
  }
  const std::vector<uint32_t> order = RandomOrder(count);
  size_t i = 0;
  double x = 0;
  for (auto _ : state) {
    if (++i == order.size()) i = 0;
    if (!UpdateTag(handles[order[i]], R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  ClearLibrary();
  Record(state, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateTagRandom10M)->Arg(10 * kTags)->Iterations(20000000);

// --- Creation (last: it replaces the large tree) ----------------------------

// Creation stops after this long and reports the cost per tag so far, so
// that a quadratic creation still ends.
constexpr double kCreationBudgetSeconds = 20;

// Args: number of tags, one branch (1) or few (0), hash table size (0: off).
void BM_CreateTag(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<WString> names = state.range(1) != 0 ? OneBranchNames(count) : FewBranchNames(count);
  const DWORD table = static_cast<DWORD>(state.range(2));
  double seconds = 0;
  size_t created = 0;
  for (auto _ : state) {
    ClearLibrary();
    malloc_trim(0);  // the heap the last tree left is consolidated now, not inside the timing
    SetHashing(table);
    const auto start = std::chrono::steady_clock::now();
    for (const WString& name : names) {
      if (CreateTagA(name.c_str(), R8(1.0), 0x00C0, FALSE) == ORVANE_INVALID_HANDLE)
        state.SkipWithError("create");
      if (++created % 1000 == 0 &&
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
              kCreationBudgetSeconds)
        break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ClearLibrary();
  state.counters["ns_per_tag"] = seconds * 1e9 / static_cast<double>(created);
  state.counters["created"] = static_cast<double>(created) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CreateTag)
    ->ArgNames({"tags", "one_branch", "table"})
    ->Args({1000, 0, 0})
    ->Args({100000, 0, 0})
    ->Args({1000000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({100000, 1, 0})
    ->Args({1000000, 1, 0})
    ->Args({1000, 0, 1009})
    ->Args({100000, 0, 150001})
    ->Args({1000000, 0, kTable})
    ->Args({1000000, 1, kTable})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CreatePlainMap(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<WString> names = state.range(1) != 0 ? OneBranchNames(count) : FewBranchNames(count);
  double seconds = 0;
  for (auto _ : state) {
    PlainMap map;
    std::mutex mutex;
    const auto start = std::chrono::steady_clock::now();
    for (const WString& name : names) {
      std::lock_guard<std::mutex> hold(mutex);
      MapRecord record{R8(1.0), {}, 0x00C0, 1};
      CoFileTimeNow(&record.timestamp);
      if (!map.emplace(name, record).second) state.SkipWithError("insert");
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ns_per_tag"] = seconds * 1e9 / (static_cast<double>(count) * state.iterations());
}
BENCHMARK(BM_CreatePlainMap)
    ->ArgNames({"tags", "one_branch"})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Tree();  // built first, so its heap is measured alone
  Plain();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable();
  benchmark::Shutdown();
  return 0;
}
