// Alarms and events: events delivered per second to 10 subscribers (host
// messages and limit alarms, and host messages through a filter that drops
// 9 in 10 of them before they are queued), each beside the baseline of
// calling the same 10 sinks directly with the packed event on the raising
// thread; a Refresh of 100,000 active conditions to one subscriber; and what
// a tag's enabled limits add to UpdateTag when nobody subscribes, beside
// UpdateTag of a tag without limits.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/library_state.h"
#include "events/event_notification.h"
#include "events/event_service.h"
#include "orvane/opc.h"
#include "orvane/orvane.h"
#include "ratio_reporter.h"
#include "server/class_factory.h"

namespace {

constexpr CLSID kBenchClassId = {
    0x1F5D3A72, 0x6B0C, 0x4E29, {0x93, 0x4A, 0x7D, 0x2E, 0x81, 0x5C, 0x0B, 0x36}};
constexpr int kSubscribers = 10;
constexpr int kEventsPerRound = 1000;

VARIANT R8(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

// UpdateTag with no subscriber at all. Arg: 0 no limits (the baseline), 1
// limits enabled and the value in alarm (evaluated, no change of state), 2
// every update crossing a limit (a change of state each time).
void BM_UpdateTagWithoutSubscribers(benchmark::State& state) {
  // Registered first: the subscribers of the benchmarks below live on.
  if (orv::Events().delivery.anySubscription()) state.SkipWithError("subscribers exist");
  const DWORD tag = CreateTagA(OLESTR("Bench.Plain"), R8(0), 0x00C0, FALSE);
  const int mode = static_cast<int>(state.range(0));
  if (mode != 0) {
    SetItemLevelAlarm(tag, 1, 0.0f, 500, TRUE);
    SetItemLevelAlarm(tag, 2, 10.0f, 500, TRUE);
    SetItemLevelAlarm(tag, 3, 100.0f, 500, TRUE);
    SetItemLevelAlarm(tag, 4, 200.0f, 500, TRUE);
  }
  long i = 0;
  for (auto _ : state) {
    ++i;
    const double value = mode == 2 ? (i % 2 == 0 ? 150.0 : 50.0) : 150.0 + static_cast<double>(i % 7);
    if (!UpdateTag(tag, R8(value), 0x00C0)) state.SkipWithError("update");
  }
  state.SetItemsProcessed(state.iterations());
  RemoveTag(tag);
}
BENCHMARK(BM_UpdateTagWithoutSubscribers)->ArgNames({"limits"})->Arg(0)->Arg(1)->Arg(2);

// Counts every event of every sink; the bench waits for a round's total.
class Deliveries {
 public:
  void add(DWORD n) {
    if (count_.fetch_add(n) + n < target_.load()) return;
    std::lock_guard<std::mutex> hold(mutex_);
    reached_.notify_all();
  }
  void expect(long long more) { target_ += more; }
  bool wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    return reached_.wait_for(hold, std::chrono::seconds(30),
                             [this] { return count_.load() >= target_.load(); });
  }

 private:
  std::atomic<long long> count_{0};
  std::atomic<long long> target_{0};
  std::mutex mutex_;
  std::condition_variable reached_;
};

class CountingSink final : public IOPCEventSink {
 public:
  explicit CountingSink(Deliveries& deliveries) : deliveries_(deliveries) {}
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCEventSink)) {
      AddRef();
      *ppv = static_cast<IOPCEventSink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override { return --refs_; }
  STDMETHOD(OnEvent)(OPCHANDLE, BOOL, BOOL lastRefresh, DWORD count, ONEVENTSTRUCT* events) override {
    // Reads what a client reads, so the baseline pays for the same.
    for (DWORD i = 0; i < count; ++i) touched_ += events[i].dwSeverity + events[i].szMessage[0];
    deliveries_.add(count);
    if (lastRefresh) refreshEnded.store(true);
    return S_OK;
  }
  std::atomic<bool> refreshEnded{false};

 private:
  Deliveries& deliveries_;
  std::atomic<ULONG> refs_{0};
  std::atomic<unsigned> touched_{0};
};

// One connection with one subscription and its advised sink per subscriber,
// made once for the whole program.
struct Subscribers {
  Subscribers() {
    InitOrvane(kBenchClassId, 100);
    for (int i = 0; i < kSubscribers; ++i) {
      sinks.push_back(new CountingSink(deliveries));
      IOPCEventServer* server = nullptr;
      orv::Library().classFactory->CreateInstance(nullptr, IID_IOPCEventServer,
                                                  reinterpret_cast<void**>(&server));
      IOPCEventSubscriptionMgt* management = nullptr;
      DWORD time = 0, size = 0;
      server->CreateEventSubscription(TRUE, 0, 0, static_cast<OPCHANDLE>(i), IID_IOPCEventSubscriptionMgt,
                                      reinterpret_cast<IUnknown**>(&management), &time, &size);
      managements.push_back(management);  // the client keeps it (and so the subscription)
      IConnectionPointContainer* container = nullptr;
      management->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
      IConnectionPoint* point = nullptr;
      container->FindConnectionPoint(IID_IOPCEventSink, &point);
      DWORD cookie = 0;
      point->Advise(sinks.back(), &cookie);
      point->Release();
      container->Release();
      server->Release();
    }
  }
  // Every subscription takes severities from `low` on.
  void filterFrom(DWORD low) {
    for (IOPCEventSubscriptionMgt* management : managements)
      management->SetFilter(OPC_ALL_EVENTS, 0, nullptr, low, 1000, 0, nullptr, 0, nullptr);
  }
  Deliveries deliveries;
  std::vector<CountingSink*> sinks;
  std::vector<IOPCEventSubscriptionMgt*> managements;
};

Subscribers& TenSubscribers() {
  static Subscribers* subscribers = new Subscribers;
  return *subscribers;
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kEventsPerRound);
  state.counters["deliveries/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kEventsPerRound * kSubscribers, benchmark::Counter::kIsRate);
}

// The baseline: what synchronous delivery on the raising thread costs at
// least: for each sink, pack the event (into one reused buffer, as a
// delivery thread does) and call it.
void BM_DirectOnEventTo10Sinks(benchmark::State& state) {
  Subscribers& subscribers = TenSubscribers();
  COPCEventNotification record;
  record.source = OLESTR("User Message");
  record.message = OLESTR("Pump 3 started");
  record.eventType = OPC_SIMPLE_EVENT;
  record.category = 1;
  orv::EventBuffer buffer;
  for (auto _ : state) {
    subscribers.deliveries.expect(static_cast<long long>(kEventsPerRound) * kSubscribers);
    for (int e = 0; e < kEventsPerRound; ++e) {
      for (CountingSink* sink : subscribers.sinks) {
        const orv::EventBlock block = orv::PackEvent(record, buffer);
        sink->OnEvent(0, FALSE, FALSE, 1, block.event());
      }
    }
    if (!subscribers.deliveries.wait()) state.SkipWithError("lost events");
  }
  Finish(state);
}
BENCHMARK(BM_DirectOnEventTo10Sinks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UserAEMessageTo10Subscribers(benchmark::State& state) {
  Subscribers& subscribers = TenSubscribers();
  for (auto _ : state) {
    subscribers.deliveries.expect(static_cast<long long>(kEventsPerRound) * kSubscribers);
    for (int e = 0; e < kEventsPerRound; ++e) UserAEMessage(OLESTR("Pump 3 started"), 500);
    if (!subscribers.deliveries.wait()) state.SkipWithError("lost events");
  }
  Finish(state);
}
BENCHMARK(BM_UserAEMessageTo10Subscribers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LimitAlarmsTo10Subscribers(benchmark::State& state) {
  Subscribers& subscribers = TenSubscribers();
  const DWORD tag = CreateTagA(OLESTR("Bench.Alarmed"), R8(0), 0x00C0, FALSE);
  SetItemLevelAlarm(tag, 3, 100.0f, 500, TRUE);
  for (auto _ : state) {
    subscribers.deliveries.expect(static_cast<long long>(kEventsPerRound) * kSubscribers);
    // Every update crosses the limit: one alarm event each.
    for (int e = 0; e < kEventsPerRound; ++e) UpdateTag(tag, R8(e % 2 == 0 ? 150 : 50), 0x00C0);
    if (!subscribers.deliveries.wait()) state.SkipWithError("lost events");
  }
  Finish(state);
  RemoveTag(tag);
}
BENCHMARK(BM_LimitAlarmsTo10Subscribers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Host messages through a filter that drops 9 in 10 of them: the 10 sinks
// receive kEventsPerRound events each, out of ten times as many raised.
void BM_FilteredUserAEMessageTo10Subscribers(benchmark::State& state) {
  Subscribers& subscribers = TenSubscribers();
  subscribers.filterFrom(500);
  for (auto _ : state) {
    subscribers.deliveries.expect(static_cast<long long>(kEventsPerRound) * kSubscribers);
    for (int e = 0; e < kEventsPerRound * 10; ++e)
      UserAEMessage(OLESTR("Pump 3 started"), e % 10 == 0 ? 500 : 100);
    if (!subscribers.deliveries.wait()) state.SkipWithError("lost events");
  }
  subscribers.filterFrom(0);
  Finish(state);
  state.counters["raised/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kEventsPerRound * 10, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilteredUserAEMessageTo10Subscribers)->Unit(benchmark::kMillisecond)->UseRealTime();

// One subscriber's Refresh of 100,000 active conditions, from the call to the
// last refresh event, beside the baseline of calling its sink directly with
// as many packed events.
constexpr int kRefreshConditions = 100'000;

struct RefreshSetup {
  RefreshSetup() {
    InitOrvane(kBenchClassId, 100);
    sink = new CountingSink(deliveries);
    IOPCEventServer* server = nullptr;
    orv::Library().classFactory->CreateInstance(nullptr, IID_IOPCEventServer,
                                                reinterpret_cast<void**>(&server));
    DWORD time = 0, size = 0;
    server->CreateEventSubscription(TRUE, 0, 0, 1, IID_IOPCEventSubscriptionMgt,
                                    reinterpret_cast<IUnknown**>(&management), &time, &size);
    // Only the refreshes reach it: no live event passes this filter.
    management->SetFilter(OPC_ALL_EVENTS, 0, nullptr, 0, 1000, 1, areas, 0, nullptr);
    IConnectionPointContainer* container = nullptr;
    management->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    container->FindConnectionPoint(IID_IOPCEventSink, &point);
    point->Advise(sink, &cookie);
    point->Release();
    container->Release();
    server->Release();
    for (int i = 0; i < kRefreshConditions; ++i) {
      WCHAR name[32];
      int n = 0;
      for (const char* c = "Refresh.T"; *c != 0; ++c) name[n++] = static_cast<WCHAR>(*c);
      for (int d = 100000; d > 0; d /= 10) name[n++] = static_cast<WCHAR>('0' + (i / d) % 10);
      name[n] = 0;
      const DWORD tag = CreateTagA(name, R8(0), 0x00C0, FALSE);
      SetItemLevelAlarm(tag, 3, 100.0f, 500, TRUE);
      tags.push_back(tag);
    }
    // In alarm now: the subscription's filter keeps these from it.
    for (DWORD tag : tags) UpdateTag(tag, R8(150), 0x00C0);
    orv::Events().delivery.waitIdle(30000);
  }
  LPWSTR areas[1] = {const_cast<LPWSTR>(OLESTR("Refresh"))};
  Deliveries deliveries;
  CountingSink* sink = nullptr;
  IOPCEventSubscriptionMgt* management = nullptr;
  DWORD cookie = 0;
  std::vector<DWORD> tags;
};

RefreshSetup& HundredThousandConditions() {
  static RefreshSetup* setup = new RefreshSetup;
  return *setup;
}

void FinishRefresh(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kRefreshConditions);
}

void BM_DirectOnEventOf100kConditions(benchmark::State& state) {
  RefreshSetup& setup = HundredThousandConditions();
  COPCEventNotification record;
  record.source = OLESTR("Refresh.T000001");
  record.message = OLESTR("High Limit Exceeded");
  record.conditionName = OLESTR("Level");
  record.subconditionName = OLESTR("High Limit");
  record.eventType = OPC_CONDITION_EVENT;
  record.category = 2;
  orv::EventBuffer buffer;
  for (auto _ : state) {
    setup.deliveries.expect(kRefreshConditions);
    for (int e = 0; e < kRefreshConditions; ++e) {
      const orv::EventBlock block = orv::PackEvent(record, buffer);
      setup.sink->OnEvent(1, TRUE, e + 1 == kRefreshConditions, 1, block.event());
    }
    if (!setup.deliveries.wait()) state.SkipWithError("lost events");
  }
  FinishRefresh(state);
}
BENCHMARK(BM_DirectOnEventOf100kConditions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshOf100kConditions(benchmark::State& state) {
  RefreshSetup& setup = HundredThousandConditions();
  for (auto _ : state) {
    setup.deliveries.expect(kRefreshConditions);
    if (FAILED(setup.management->Refresh(setup.cookie))) state.SkipWithError("refresh");
    if (!setup.deliveries.wait()) state.SkipWithError("lost events");
    orv::Events().delivery.waitIdle(30000);  // its last call has returned
  }
  FinishRefresh(state);
}
BENCHMARK(BM_RefreshOf100kConditions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_UserAEMessageTo10Subscribers", "BM_DirectOnEventTo10Sinks", "deliveries/s");
  reporter.Compare("BM_FilteredUserAEMessageTo10Subscribers", "BM_DirectOnEventTo10Sinks", "deliveries/s");
  reporter.Compare("BM_LimitAlarmsTo10Subscribers", "BM_DirectOnEventTo10Sinks", "deliveries/s");
  reporter.Compare("BM_RefreshOf100kConditions", "BM_DirectOnEventOf100kConditions", "items_per_second");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
