// The cost of one UpdateTag as clients subscribe items: with 0, 10,000,
// 100,000 and 1,000,000 items of other tags subscribed (in 100 groups), and
// with 1, 10 and 100 items on the updated tag itself. Each update reaches
// the items that follow the updated tag and nothing else, so the first
// series should stay flat. Baseline: the updated tag with one item and no
// other item subscribed.
#include <benchmark/benchmark.h>

#include "group_bench_support.h"
#include "ratio_reporter.h"

namespace {

using namespace orv::bench;

constexpr int kGroups = 100;
constexpr int kMaxOtherTags = 100000;

// The subscriptions of one configuration, built once and kept while the
// benchmarks of that configuration run.
class World {
 public:
  void Build(int otherItems, int ownItems) {
    if (built_ && otherItems == otherItems_ && ownItems == ownItems_) return;
    owner_.Clear();
    ClearLibrary();
    SetHashing(200003);
    for (int g = 0; g < kGroups; ++g) owner_.AddGroup(100);
    const int otherTags = otherItems < kMaxOtherTags ? otherItems : kMaxOtherTags;
    const std::vector<WString> names = TreeNamesFor(otherTags);
    std::vector<DWORD> others;
    others.reserve(names.size());
    for (const WString& name : names) others.push_back(CreateTagA(name.c_str(), R8(0), 0x00C0, FALSE));
    for (int i = 0; i < otherItems; ++i) Subscribe(owner_.groups[i % kGroups], others[i % otherTags]);
    target_ = CreateTagA(OLESTR("Target.Tag"), R8(0), 0x00C0, FALSE);
    for (int i = 0; i < ownItems; ++i) Subscribe(owner_.groups[i % kGroups], target_);
    ClearMarks(owner_.groups);
    built_ = true;
    otherItems_ = otherItems;
    ownItems_ = ownItems;
  }
  DWORD target() const { return target_; }

 private:
  BenchOwner owner_;
  bool built_ = false;
  int otherItems_ = 0;
  int ownItems_ = 0;
  DWORD target_ = 0;
};

World& TheWorld() {
  static World* world = new World;  // lives to the end of the program
  return *world;
}

// Args: items of other tags, items on the updated tag.
void BM_UpdateTag(benchmark::State& state) {
  World& world = TheWorld();
  world.Build(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double x = 0;
  for (auto _ : state) {
    if (!UpdateTag(world.target(), R8(x += 1.0), 0x00C0)) state.SkipWithError("update");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateTag)
    ->ArgNames({"others", "own"})
    ->Args({0, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({0, 10})
    ->Args({0, 100})
    ->Args({1000000, 100});

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_UpdateTag/", "BM_UpdateTag/others:0/own:1");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
