// The 2.0 data callbacks to in-process clients, through the real server
// objects, their workers and IOPCDataCallback::OnDataChange:
//   - throughput: 10 clients x 10 groups x 1,000 items, every item changing
//     at every tick, ticks as fast as the clients take them (the host
//     updates every tag in one batch, every worker scans and sends, the next
//     tick follows once every value has arrived). Item values delivered per
//     second, beside the host's own cost of the same updates (the batch that
//     puts the 100,000 item values into the items, with no scan) as the
//     baseline.
//   - latency from UpdateTag to OnDataChange at a 10 ms group and server
//     rate, median and 99th percentile, beside a plain thread that polls a
//     value every 10 ms (what any 10 ms tick costs at least) as the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "orvane/opc.h"
#include "ratio_reporter.h"
#include "server/class_factory.h"

namespace {

using namespace orv::bench;
using Clock = std::chrono::steady_clock;

constexpr CLSID kBenchClass = {0x2C5E7A91, 0x4D3B, 0x4F08, {0x9A, 0x61, 0x7E, 0x25, 0xC0, 0x3D, 0x58, 0x14}};
constexpr int kClients = 10;
constexpr int kGroupsPerClient = 10;
constexpr int kItemsPerGroup = 1000;
constexpr int kTags = kGroupsPerClient * kItemsPerGroup;
constexpr LONG kValuesPerTick = static_cast<LONG>(kClients) * kTags;
// The throughput ticks are the benchmark's own: the timer's period is long
// enough never to come between them.
constexpr DWORD kIdleServerRate = 3600000;
constexpr DWORD kLatencyRate = 10;

// An in-process client's sink: counts the values it receives and notes the
// time and value of the latest, nothing more.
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
  (DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT* values, WORD*, FILETIME*,
   HRESULT*) override {
    if (count > 0) {
      latestAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
      latest.store(values[count - 1].dblVal, std::memory_order_release);
    }
    received.fetch_add(count, std::memory_order_acq_rel);
    return S_OK;
  }
  STDMETHOD(OnReadComplete)
  (DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }

  std::atomic<LONG> received{0};
  std::atomic<double> latest{-1};
  std::atomic<Clock::rep> latestAt{0};
};

WString TagName(int group, int item) {
  char text[32];
  std::snprintf(text, sizeof text, "Bench.G%02d.T%04d", group, item);
  WString name;
  for (const char* c = text; *c != 0; ++c) name.push_back(static_cast<WCHAR>(*c));
  return name;
}

// One client connection whose groups each take every item of one tag group.
struct BenchClient {
  IOPCServer* server = nullptr;
  std::vector<IUnknown*> groups;

  bool Open(int groupCount, int itemsPerGroup, DWORD rate, CountingSink& sink) {
    void* object = nullptr;
    if (orv::Library().classFactory->CreateInstance(nullptr, IID_IOPCServer, &object) != S_OK) return false;
    server = static_cast<IOPCServer*>(object);
    for (int g = 0; g < groupCount; ++g) {
      OPCHANDLE handle = 0;
      DWORD revised = 0;
      IOPCItemMgt* items = nullptr;
      if (FAILED(server->AddGroup(OLESTR(""), TRUE, rate, 0, nullptr, nullptr, 0, &handle, &revised,
                                  IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(&items))))
        return false;
      groups.push_back(items);
      std::vector<WString> names;
      std::vector<OPCITEMDEF> defs(itemsPerGroup);
      for (int i = 0; i < itemsPerGroup; ++i) names.push_back(TagName(g, i));
      for (int i = 0; i < itemsPerGroup; ++i) {
        defs[i] = OPCITEMDEF{};
        defs[i].szItemID = const_cast<WCHAR*>(names[i].c_str());
        defs[i].bActive = TRUE;
        defs[i].hClient = static_cast<OPCHANDLE>(i);
      }
      OPCITEMRESULT* results = nullptr;
      HRESULT* errors = nullptr;
      if (FAILED(items->AddItems(itemsPerGroup, defs.data(), &results, &errors))) return false;
      CoTaskMemFree(results);
      CoTaskMemFree(errors);
      IConnectionPointContainer* container = nullptr;
      IConnectionPoint* point = nullptr;
      DWORD cookie = 0;
      if (items->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)) != S_OK)
        return false;
      const HRESULT found = container->FindConnectionPoint(IID_IOPCDataCallback, &point);
      container->Release();
      if (found != S_OK) return false;
      const HRESULT advised = point->Advise(&sink, &cookie);
      point->Release();
      if (advised != S_OK) return false;
    }
    return true;
  }
  void Close() {
    for (IUnknown* group : groups) group->Release();
    if (server != nullptr) server->Release();
    groups.clear();
    server = nullptr;
  }
};

std::vector<DWORD>& Tags() {
  static std::vector<DWORD>* tags = new std::vector<DWORD>;
  if (tags->empty()) {
    SetHashing(20011);
    for (int g = 0; g < kGroupsPerClient; ++g) {
      for (int i = 0; i < kItemsPerGroup; ++i)
        tags->push_back(CreateTagA(TagName(g, i).c_str(), R8(0), 0x00C0, FALSE));
    }
  }
  return *tags;
}

bool Serve(DWORD rate) {
  SetThreadingModel(COINIT_MULTITHREADED);
  if (!InitOrvane(kBenchClass, rate)) return false;
  return true;
}

void EndServing(std::vector<BenchClient>& clients) {
  for (BenchClient& client : clients) client.Close();
  UninitOrvane();
}

// One tick's host updates: every tag, in one batch.
void UpdateEveryTag(double value) {
  StartUpdateTags();
  for (DWORD tag : Tags()) UpdateTagToList(tag, R8(value), 0x00C0);
  EndUpdateTags();
}

// Baseline: the batch alone. Its 10,000 updates put 100,000 item values
// into the clients' items (nothing is scanned, so the marks just stay).
void BM_HostUpdatesOfATick(benchmark::State& state) {
  Tags();
  if (!Serve(kIdleServerRate)) return state.SkipWithError("InitOrvane");
  std::vector<CountingSink> sinks(kClients);
  std::vector<BenchClient> clients(kClients);
  for (int c = 0; c < kClients; ++c) {
    if (!clients[c].Open(kGroupsPerClient, kItemsPerGroup, 10, sinks[c])) state.SkipWithError("client");
  }
  double value = 0;
  for (auto _ : state) UpdateEveryTag(value += 1);
  state.SetItemsProcessed(state.iterations() * kValuesPerTick);
  EndServing(clients);
}
BENCHMARK(BM_HostUpdatesOfATick)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tick as fast as the clients take it: the updates, a pulse that wakes
// every connection's worker, and every value received by its client.
void BM_DeliveredValues(benchmark::State& state) {
  Tags();
  orv::LibraryState& library = orv::Library();
  if (!Serve(kIdleServerRate)) return state.SkipWithError("InitOrvane");
  std::vector<CountingSink> sinks(kClients);
  std::vector<BenchClient> clients(kClients);
  for (int c = 0; c < kClients; ++c) {
    if (!clients[c].Open(kGroupsPerClient, kItemsPerGroup, 10, sinks[c])) state.SkipWithError("client");
  }
  auto received = [&] {
    LONG total = 0;
    for (const CountingSink& sink : sinks) total += sink.received.load(std::memory_order_acquire);
    return total;
  };
  auto workersWaiting = [&] { return library.tick.waiting() >= kClients; };
  // The items' first values, so that every tick from here sends exactly one
  // value per item.
  while (!workersWaiting()) std::this_thread::yield();
  library.tick.pulse();
  while (received() < kValuesPerTick) std::this_thread::yield();
  double value = 0;
  for (auto _ : state) {
    const LONG before = received();
    UpdateEveryTag(value += 1);
    // A worker still finishing its last cycle would miss the pulse.
    while (!workersWaiting()) std::this_thread::yield();
    library.tick.pulse();
    while (received() - before < kValuesPerTick) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kValuesPerTick);
  EndServing(clients);
}
BENCHMARK(BM_DeliveredValues)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Latency ---------------------------------------------------------------

constexpr int kLatencySamples = 300;

struct Percentiles {
  double median = 0;
  double p99 = 0;
};

Percentiles PercentilesOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  Percentiles p;
  p.median = samples[samples.size() / 2];
  p.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  return p;
}

// Samples the delay from `publish(value)` to `latest` showing that value,
// starting each sample at a random moment of the 10 ms period.
template <typename Publish, typename Latest>
Percentiles SampleLatency(Publish publish, Latest latestAt) {
  std::mt19937 random(7);
  std::vector<double> samples;
  for (int i = 1; i <= kLatencySamples; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
    const Clock::time_point start = Clock::now();
    publish(static_cast<double>(i));
    Clock::rep arrived = 0;
    while ((arrived = latestAt(static_cast<double>(i))) == 0) std::this_thread::yield();
    samples.push_back(
        std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(arrived)) - start)
            .count());
  }
  return PercentilesOf(samples);
}

void Report(benchmark::State& state, const Percentiles& p) {
  state.counters["median_ms"] = p.median;
  state.counters["p99_ms"] = p.p99;
}

// UpdateTag to OnDataChange: one client, one group of one item, group and
// server rate 10 ms, the free-threaded tick.
void BM_Latency_UpdateTagToOnDataChange(benchmark::State& state) {
  Tags();
  if (!Serve(kLatencyRate)) return state.SkipWithError("InitOrvane");
  CountingSink sink;
  std::vector<BenchClient> clients(1);
  if (!clients[0].Open(1, 1, kLatencyRate, sink)) state.SkipWithError("client");
  const DWORD tag = Tags()[0];
  for (auto _ : state) {
    Report(state, SampleLatency([&](double v) { UpdateTag(tag, R8(v), 0x00C0); },
                                [&](double v) -> Clock::rep {
                                  return sink.latest.load(std::memory_order_acquire) == v
                                             ? sink.latestAt.load(std::memory_order_relaxed)
                                             : 0;
                                }));
  }
  EndServing(clients);
}
BENCHMARK(BM_Latency_UpdateTagToOnDataChange)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: a thread that looks at a published value every 10 ms and notes
// when it first sees a new one.
void BM_Latency_PlainTenMillisecondPoll(benchmark::State& state) {
  std::atomic<double> published{-1};
  std::atomic<double> seen{-1};
  std::atomic<Clock::rep> seenAt{0};
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    Clock::time_point next = Clock::now();
    while (!stop.load()) {
      next += std::chrono::milliseconds(kLatencyRate);
      std::this_thread::sleep_until(next);
      const double value = published.load(std::memory_order_acquire);
      if (value != seen.load(std::memory_order_relaxed)) {
        seenAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        seen.store(value, std::memory_order_release);
      }
    }
  });
  for (auto _ : state) {
    Report(state, SampleLatency([&](double v) { published.store(v, std::memory_order_release); },
                                [&](double v) -> Clock::rep {
                                  return seen.load(std::memory_order_acquire) == v
                                             ? seenAt.load(std::memory_order_relaxed)
                                             : 0;
                                }));
  }
  stop = true;
  poller.join();
}
BENCHMARK(BM_Latency_PlainTenMillisecondPoll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_DeliveredValues", "BM_HostUpdatesOfATick", "items_per_second");
  reporter.Compare("BM_Latency_UpdateTagToOnDataChange", "BM_Latency_PlainTenMillisecondPoll", "median_ms");
  reporter.Compare("BM_Latency_UpdateTagToOnDataChange", "BM_Latency_PlainTenMillisecondPoll", "p99_ms");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
