// One scan tick over 100,000 subscribed items in 100 groups, every group
// due and advised to a sink, of which 1 percent changed since the last tick:
// the server's scan visits the marked items of each due group only and sends
// them through OnDataChange. Baseline: the same tick walking every item of
// every group and sending the changed ones the same way.
#include <benchmark/benchmark.h>

#include "group_bench_support.h"
#include "groups/data_callbacks.h"
#include "groups/group_scan.h"
#include "ratio_reporter.h"

namespace {

using namespace orv::bench;

constexpr int kItems = 100000;
constexpr int kGroups = 100;
constexpr DWORD kServerRate = 100;
constexpr size_t kStride = 7919;  // spreads the changed tags over the groups

// A client's sink that counts the items it is sent.
class CountingSink final : public IOPCDataCallback {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCDataCallback)) {
      *ppv = static_cast<IOPCDataCallback*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(OnDataChange)
  (DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
   HRESULT*) override {
    received += count;
    return S_OK;
  }
  STDMETHOD(OnReadComplete)
  (DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }

  size_t received = 0;
};

void Advise(COPCGroup* group, IOPCDataCallback* sink) {
  IConnectionPointContainer* container = nullptr;
  group->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  IConnectionPoint* point = nullptr;
  container->FindConnectionPoint(IID_IOPCDataCallback, &point);
  DWORD cookie = 0;
  point->Advise(sink, &cookie);
  point->Release();
  container->Release();
}

struct Subscriptions {
  Subscriptions() {
    ClearLibrary();
    SetHashing(200003);
    // OnDataChange's argument block is task memory.
    IMalloc* allocator = nullptr;
    CoGetMalloc(1, &allocator);
    orv::Library().taskAllocator = allocator;
    for (int g = 0; g < kGroups; ++g) Advise(owner.AddGroup(kServerRate), &sink);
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
  CountingSink sink;  // outlives the groups: never destroyed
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
void WalkEveryItem(const std::vector<COPCGroup*>& groups, IOPCDataCallback& sink) {
  for (COPCGroup* group : groups) {
    orv::CallbackBlock block;
    {
      orv::LockGuard guard(orv::Library().lock);
      std::vector<COPCItem*> changed;
      group->items().forEach([&](COPCItem& item) {
        if (item.changed()) changed.push_back(&item);
      });
      if (changed.empty() || !block.Allocate(changed.size())) continue;
      orv::FillCallbackBlock(block, changed);
      group->items().clearMarks();
    }
    orv::SendValues(*group, sink, orv::ValuesCallback::kDataChange, 0, 0, block);
  }
}

// Arg: percent of the items changed before each tick.
void BM_ScanTick(benchmark::State& state) {
  Subscriptions& s = TheSubscriptions();
  const int changed = static_cast<int>(kItems * state.range(0) / 100);
  const size_t before = s.sink.received;
  for (auto _ : state) {
    state.PauseTiming();
    s.Change(changed);
    state.ResumeTiming();
    for (COPCGroup* group : s.owner.groups) orv::ScanGroup(*group, false, kServerRate);
  }
  state.counters["sent_per_tick"] = static_cast<double>(s.sink.received - before) / state.iterations();
}
BENCHMARK(BM_ScanTick)->ArgNames({"changed_percent"})->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ScanTickWalkingEveryItem(benchmark::State& state) {
  Subscriptions& s = TheSubscriptions();
  const int changed = static_cast<int>(kItems * state.range(0) / 100);
  const size_t before = s.sink.received;
  for (auto _ : state) {
    state.PauseTiming();
    s.Change(changed);
    state.ResumeTiming();
    WalkEveryItem(s.owner.groups, s.sink);
  }
  state.counters["sent_per_tick"] = static_cast<double>(s.sink.received - before) / state.iterations();
}
BENCHMARK(BM_ScanTickWalkingEveryItem)->ArgNames({"changed_percent"})->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_ScanTick/", "BM_ScanTickWalkingEveryItem/changed_percent:1");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
