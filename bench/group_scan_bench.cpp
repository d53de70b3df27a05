// One scan tick over 100,000 subscribed items in 100 groups, every group
// due, of which 1 percent changed since the last tick: the scan visits the
// marked items of each due group only. Baseline: the same tick walking every
// item of every group and sending the changed ones.
#include <benchmark/benchmark.h>

#include "group_bench_support.h"
#include "groups/group_scan.h"
#include "ratio_reporter.h"

namespace {

using namespace orv::bench;

constexpr int kItems = 100000;
constexpr int kGroups = 100;
constexpr DWORD kServerRate = 100;
constexpr size_t kStride = 7919;  // spreads the changed tags over the groups

struct Subscriptions {
  Subscriptions() {
    ClearLibrary();
    SetHashing(200003);
    for (int g = 0; g < kGroups; ++g) owner.AddGroup(kServerRate);
    for (const WString& name : TreeNamesFor(kItems))
      tags.push_back(CreateTagA(name.c_str(), R8(0), 0x00C0, FALSE));
    for (int i = 0; i < kItems; ++i) Subscribe(owner.groups[i / (kItems / kGroups)], tags[i]);
    ClearMarks(owner.groups);
  }
  // Updates `count` tags, different ones each time.
  void Change(int count) {
    for (int k = 0; k < count; ++k) {
      next = (next + kStride) % tags.size();
      UpdateTag(tags[next], R8(value += 1.0), 0x00C0);
    }
  }
  BenchOwner owner;
  std::vector<DWORD> tags;
  size_t next = 0;
  double value = 0;
};

Subscriptions& TheSubscriptions() {
  static Subscriptions* subscriptions = new Subscriptions;
  return *subscriptions;
}

// The baseline's tick: every item of every group is visited; the changed
// ones are read and sent, their marks cleared.
size_t WalkEveryItem(const std::vector<COPCGroup*>& groups) {
  size_t sent = 0;
  for (COPCGroup* group : groups) {
    orv::DataChange change;
    orv::LockGuard guard(orv::Library().lock);
    group->items().forEach([&](COPCItem& item) {
      if (!item.changed()) return;
      orv::ItemSample sample;
      item.ReadValue(&sample.value, &sample.quality, &sample.timestamp);
      change.items.push_back(sample);
    });
    group->items().clearMarks();
    sent += change.items.size();
  }
  return sent;
}

// Arg: percent of the items changed before each tick.
void BM_ScanTick(benchmark::State& state) {
  Subscriptions& s = TheSubscriptions();
  const int changed = static_cast<int>(kItems * state.range(0) / 100);
  size_t sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Change(changed);
    state.ResumeTiming();
    for (COPCGroup* group : s.owner.groups) {
      if (auto change = orv::ScanGroup(*group, false, kServerRate)) sent += change->items.size();
    }
  }
  state.counters["sent_per_tick"] = static_cast<double>(sent) / state.iterations();
}
BENCHMARK(BM_ScanTick)->ArgNames({"changed_percent"})->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ScanTickWalkingEveryItem(benchmark::State& state) {
  Subscriptions& s = TheSubscriptions();
  const int changed = static_cast<int>(kItems * state.range(0) / 100);
  size_t sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.Change(changed);
    state.ResumeTiming();
    sent += WalkEveryItem(s.owner.groups);
  }
  state.counters["sent_per_tick"] = static_cast<double>(sent) / state.iterations();
}
BENCHMARK(BM_ScanTickWalkingEveryItem)->ArgNames({"changed_percent"})->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_ScanTick/", "BM_ScanTickWalkingEveryItem/changed_percent:1");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
