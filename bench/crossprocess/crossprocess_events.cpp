// An alarms-and-events Refresh of 100,000 active conditions for a client in
// another process, beside the same Refresh with the client in the server's
// own process, in one run: the time from the Refresh call to the OnEvent
// call marked bLastRefresh, the events received, and the OnEvent calls they
// came in. The server has 100,000 tags, each with its high limit enabled and
// a value past it, so each has an active, unacknowledged condition.
//
// One program plays both parts (bench_server.h): first with the server in
// its own process, then with the server COM starts as this program with
// -Embedding. Both parts are free-threaded: the sink's calls reach the
// client straight from the server's delivery threads in one process, and on
// COM's RPC threads from the other one, with no message loop between.
// Windows only; scripts/bench-crossprocess.sh runs it under Wine.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "bench_server.h"
#include "orvane/opc.h"
#include "orvane/orvane.h"

namespace {

using orv::bench::WString;

constexpr CLSID kInProcessClass = {
    0x9C27E4B5, 0x1A6D, 0x4F83, {0xB0, 0x5E, 0x3D, 0x71, 0xC8, 0x2A, 0x64, 0x01}};
constexpr CLSID kCrossProcessClass = {
    0x9C27E4B5, 0x1A6D, 0x4F83, {0xB0, 0x5E, 0x3D, 0x71, 0xC8, 0x2A, 0x64, 0x02}};

constexpr int kConditions = 100000;
// Repetitions (medians taken): a refresh across processes takes tens of
// seconds under Wine, so fewer of those.
constexpr int kInProcessRepetitions = 5;
constexpr int kCrossProcessRepetitions = 3;
// Bare round trips timed beside the refresh: what one call costs at least.
constexpr int kRoundTrips = 2000;
constexpr DWORD kServerRateMs = 100;
constexpr DWORD kRefreshTimeoutMs = 600000;

// --- The server part: 100,000 tags in alarm. ---------------------------------

bool CreateAlarmedTags() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 0;
  std::vector<DWORD> tags;
  tags.reserve(kConditions);
  for (int i = 0; i < kConditions; ++i) {
    WCHAR name[32];
    swprintf(name, 32, OLESTR("Bench.T%06d"), i);
    const DWORD tag = CreateTagA(name, v, 0x00C0, FALSE);
    if (tag == ORVANE_INVALID_HANDLE || !SetItemLevelAlarm(tag, ORVANE_ALARM_HIGH, 100.0f, 500, TRUE))
      return false;
    tags.push_back(tag);
  }
  // Past the limit: each update makes its tag's condition active. Nobody
  // subscribes yet, so no event goes anywhere.
  v.dblVal = 150;
  for (DWORD tag : tags) {
    if (!UpdateTag(tag, v, 0x00C0)) return false;
  }
  return true;
}

bool StartServing(const CLSID& classId) {
  static bool created = false;
  if (!created && !CreateAlarmedTags()) return false;
  created = true;
  SetThreadingModel(COINIT_MULTITHREADED);
  return InitOrvane(classId, kServerRateMs) != FALSE;
}

int ServeEmbedded() {
  if (!StartServing(kCrossProcessClass)) return 1;
  orv::bench::ServeWhileClientsStay(nullptr, 200);
  UninitOrvane();
  return 0;
}

// --- The client part. --------------------------------------------------------

// Counts what a refresh brings; its calls come one after the other (one
// delivery thread serves a subscription at a time), from any thread.
class RefreshSink final : public IOPCEventSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCEventSink)) {
      *ppv = static_cast<IOPCEventSink*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP OnEvent(OPCHANDLE, BOOL refresh, BOOL lastRefresh, DWORD count,
                       ONEVENTSTRUCT* events) override {
    // Reads what a client reads, in both parts alike.
    for (DWORD i = 0; i < count; ++i) touched_ += events[i].dwSeverity + events[i].szSource[0];
    if (refresh) {
      calls_ += 1;
      events_ += count;
    }
    if (refresh && lastRefresh) {
      endedAt_ = Now();
      SetEvent(ended_);
    }
    return S_OK;
  }
  ~RefreshSink() {
    CoDisconnectObject(this, 0);
    CloseHandle(ended_);
  }

  static double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
  }
  void reset() {
    calls_ = 0;
    events_ = 0;
    ResetEvent(ended_);
  }
  bool waitForEnd() { return WaitForSingleObject(ended_, kRefreshTimeoutMs) == WAIT_OBJECT_0; }
  unsigned long long calls() const { return calls_.load(); }
  unsigned long long events() const { return events_.load(); }
  double endedAt() const { return endedAt_.load(); }

 private:
  std::atomic<ULONG> references_{1};
  std::atomic<unsigned> touched_{0};
  std::atomic<unsigned long long> calls_{0};
  std::atomic<unsigned long long> events_{0};
  std::atomic<double> endedAt_{0};
  HANDLE ended_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

// One repetition's figures, in seconds.
struct Run {
  double refreshReturned = 0;  // the Refresh call itself
  double lastRefresh = 0;      // until the call marked bLastRefresh
  unsigned long long events = 0;
  unsigned long long calls = 0;
};

struct Figures {
  std::vector<Run> runs;
  double roundTrip = 0;  // seconds per GetState call of the subscription
  bool ok = false;
};

// A subscription with the sink advised, for one client connection.
class Subscription {
 public:
  bool Open(IOPCEventServer* events, RefreshSink* sink) {
    DWORD revisedBufferTime = 0, revisedMaxSize = 0;
    if (FAILED(events->CreateEventSubscription(TRUE, 0, 0, 1, IID_IOPCEventSubscriptionMgt,
                                               reinterpret_cast<IUnknown**>(&management_), &revisedBufferTime,
                                               &revisedMaxSize)))
      return false;
    IConnectionPointContainer* container = nullptr;
    if (FAILED(
            management_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
      return false;
    const HRESULT found = container->FindConnectionPoint(IID_IOPCEventSink, &point_);
    container->Release();
    return SUCCEEDED(found) && SUCCEEDED(point_->Advise(sink, &cookie_));
  }
  ~Subscription() {
    if (point_ != nullptr) {
      point_->Unadvise(cookie_);
      point_->Release();
    }
    if (management_ != nullptr) management_->Release();
  }
  // The last call of the previous refresh may still be returning: the
  // server answers OPC_E_BUSY until it has.
  // One call that carries next to nothing: a round trip's floor.
  bool GetState() {
    BOOL active = FALSE;
    DWORD bufferTime = 0, maxSize = 0;
    OPCHANDLE handle = 0;
    return management_->GetState(&active, &bufferTime, &maxSize, &handle) == S_OK;
  }
  HRESULT Refresh() {
    HRESULT result = OPC_E_BUSY;
    for (int attempt = 0; attempt < 100 && result == OPC_E_BUSY; ++attempt) {
      result = management_->Refresh(cookie_);
      if (result == OPC_E_BUSY) Sleep(10);
    }
    return result;
  }

 private:
  IOPCEventSubscriptionMgt* management_ = nullptr;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
};

Figures Measure(const CLSID& classId, int repetitions) {
  Figures figures;
  IOPCEventServer* events = nullptr;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCEventServer,
                              reinterpret_cast<void**>(&events))))
    return figures;
  RefreshSink sink;
  bool ok = false;
  {
    Subscription subscription;
    ok = subscription.Open(events, &sink);
    for (int r = 0; r < repetitions && ok; ++r) {
      sink.reset();
      const double start = RefreshSink::Now();
      ok = subscription.Refresh() == S_OK;
      Run run;
      run.refreshReturned = RefreshSink::Now() - start;
      ok = ok && sink.waitForEnd();
      run.lastRefresh = sink.endedAt() - start;
      run.events = sink.events();
      run.calls = sink.calls();
      ok = ok && run.events == kConditions;
      figures.runs.push_back(run);
    }
    const double start = RefreshSink::Now();
    for (int i = 0; i < kRoundTrips && ok; ++i) ok = subscription.GetState();
    figures.roundTrip = (RefreshSink::Now() - start) / kRoundTrips;
  }
  events->Release();
  figures.ok = ok;
  return figures;
}

template <typename Field>
double Median(const std::vector<Run>& runs, Field field) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(static_cast<double>(run.*field));
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Report(const char* where, const Figures& figures) {
  std::printf("%s:\n", where);
  for (const Run& run : figures.runs)
    std::printf(
        "  Refresh returned %8.3f ms, last refresh call %10.1f ms, %llu events in %llu OnEvent calls\n",
        run.refreshReturned * 1000, run.lastRefresh * 1000, run.events, run.calls);
}

int MeasureBoth() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                       nullptr, EOAC_NONE, nullptr);
  // In one process: this program serves, and connects to itself.
  if (!StartServing(kInProcessClass)) {
    std::printf("starting the in-process server failed\n");
    return 1;
  }
  const Figures inProcess = Measure(kInProcessClass, kInProcessRepetitions);
  UninitOrvane();
  // Across processes: COM starts this program with -Embedding.
  const Figures crossProcess = Measure(kCrossProcessClass, kCrossProcessRepetitions);
  CoUninitialize();
  Report("client in the server's process (baseline)", inProcess);
  Report("client in another process", crossProcess);
  if (!inProcess.ok || !crossProcess.ok) {
    std::printf("measuring failed (in-process %s, cross-process %s; is %s registered?)\n",
                inProcess.ok ? "ok" : "failed", crossProcess.ok ? "ok" : "failed", "Orvane.EventsBench.1");
    return 1;
  }
  const double inSeconds = Median(inProcess.runs, &Run::lastRefresh);
  const double crossSeconds = Median(crossProcess.runs, &Run::lastRefresh);
  const double callsPerRefresh = Median(crossProcess.runs, &Run::calls);
  std::printf("Refresh of %d active conditions, median of %d and %d, until the call marked bLastRefresh:\n",
              kConditions, kInProcessRepetitions, kCrossProcessRepetitions);
  std::printf(
      "  in-process %10.1f ms (%10.0f events/s)   cross-process %10.1f ms (%10.0f events/s)   ratio %.4g\n",
      inSeconds * 1000, kConditions / inSeconds, crossSeconds * 1000, kConditions / crossSeconds,
      crossSeconds / inSeconds);
  std::printf(
      "  cross-process: %.0f OnEvent calls per refresh, %.1f us per call; a bare GetState round trip %.1f "
      "us\n",
      callsPerRefresh, crossSeconds * 1e6 / callsPerRefresh, crossProcess.roundTrip * 1e6);
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  static const orv::bench::BenchProgram kProgram = {"crossprocess_events",
                                                    kCrossProcessClass,
                                                    OLESTR("Orvane.EventsBench.1"),
                                                    OLESTR("Orvane alarms and events benchmark"),
                                                    ServeEmbedded,
                                                    MeasureBoth};
  return orv::bench::RunBenchProgram(kProgram, argc, argv);
}
