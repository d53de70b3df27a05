// What client sessions leave in the server process, with the client in
// another process, beside the same sessions with the client in the server's
// own process, in one run: 1,000 sessions of connect, AddGroup, AddItems (10
// items), Advise, release; then AddItems of 100,000 item IDs, 7 times, unknown
// IDs and known ones (removed again after each call). Figures of the server
// process: its working set, its private bytes, and the busy blocks and bytes
// of all its heaps (HeapWalk), which count what is allocated and not freed,
// whoever allocated it (the library, the COM run time, the C run time).
//
// One program plays both parts, as crossprocess_throughput does: run without
// arguments it measures, first with the server in its own process, then
// with the server COM starts as this program with -Embedding. The server
// publishes its figures as tags, which the client reads. Windows only;
// scripts/bench-crossprocess.sh runs it under Wine.
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_server.h"
#include "orvane/opc.h"
#include "orvane/orvane.h"

namespace {

using orv::bench::Pump;
using orv::bench::WString;

constexpr CLSID kInProcessClass = {
    0x3B8D2E61, 0x7C4F, 0x4A0E, {0x95, 0x1D, 0x2C, 0x6F, 0x80, 0x4B, 0x17, 0x01}};
constexpr CLSID kCrossProcessClass = {
    0x3B8D2E61, 0x7C4F, 0x4A0E, {0x95, 0x1D, 0x2C, 0x6F, 0x80, 0x4B, 0x17, 0x02}};
#define BENCH_PROGID OLESTR("Orvane.MemoryBench.1")

constexpr int kTags = 100000;
constexpr int kSessionItems = 10;
constexpr int kWarmUpSessions = 20;
constexpr int kSessions = 1000;
constexpr int kLargeCalls = 7;
constexpr DWORD kServerRateMs = 100;

// The figures the server publishes, in this order.
const WCHAR* const kFigureNames[] = {OLESTR("Memory.WorkingSetKiB"), OLESTR("Memory.PrivateKiB"),
                                     OLESTR("Memory.HeapBusyKiB"), OLESTR("Memory.HeapBusyBlocks")};
constexpr int kFigures = 4;

WString TagName(int index) {
  WCHAR name[32];
  swprintf(name, 32, OLESTR("Bench.T%06d"), index);
  return name;
}

// --- The server part. --------------------------------------------------------

DWORD figureTags[kFigures];

struct HeapFigures {
  double busyBytes = 0;
  double busyBlocks = 0;
};

HeapFigures WalkHeaps() {
  HeapFigures figures;
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  for (DWORD h = 0; h < count && h < 64; ++h) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[h], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) == 0) continue;
      figures.busyBytes += entry.cbData;
      figures.busyBlocks += 1;
    }
    HeapUnlock(heaps[h]);
  }
  return figures;
}

void PublishFigures() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof counters);
  const HeapFigures heap = WalkHeaps();
  const double values[kFigures] = {static_cast<double>(counters.WorkingSetSize) / 1024,
                                   static_cast<double>(counters.PrivateUsage) / 1024, heap.busyBytes / 1024,
                                   heap.busyBlocks};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  StartUpdateTags();
  for (int i = 0; i < kFigures; ++i) {
    v.dblVal = values[i];
    UpdateTagToList(figureTags[i], v, 0x00C0);
  }
  EndUpdateTags();
}

bool CreateTags() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 0;
  for (int i = 0; i < kTags; ++i) {
    if (CreateTagA(TagName(i).c_str(), v, 0x00C0, FALSE) == ORVANE_INVALID_HANDLE) return false;
  }
  for (int i = 0; i < kFigures; ++i) {
    figureTags[i] = CreateTagA(kFigureNames[i], v, 0x00C0, FALSE);
    if (figureTags[i] == ORVANE_INVALID_HANDLE) return false;
  }
  return true;
}

bool StartServing(const CLSID& classId) {
  static bool created = false;
  if (!created && !CreateTags()) return false;
  created = true;
  SetThreadingModel(COINIT_APARTMENTTHREADED);
  return InitOrvane(classId, kServerRateMs) != FALSE;
}

int ServeEmbedded() {
  if (!StartServing(kCrossProcessClass)) return 1;
  // The figures are taken again every 300 ms; the server ends a few seconds
  // after the measuring client has gone.
  orv::bench::ServeWhileClientsStay(PublishFigures, 300);
  UninitOrvane();
  return 0;
}

// --- The client part. --------------------------------------------------------

class NullSink final : public IOPCDataCallback {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCDataCallback)) {
      *ppv = static_cast<IOPCDataCallback*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*,
                              FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }
  ~NullSink() { CoDisconnectObject(this, 0); }
};

IOPCItemMgt* AddGroup(IOPCServer* server) {
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  IOPCItemMgt* items = nullptr;
  if (FAILED(server->AddGroup(OLESTR(""), TRUE, kServerRateMs, 1, nullptr, nullptr, 0x409, &handle, &revised,
                              IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&items))))
    return nullptr;
  return items;
}

// AddItems of `ids`; the server handles of the items added.
std::vector<OPCHANDLE> AddItems(IOPCItemMgt* items, std::vector<WString>& ids, bool* ok) {
  std::vector<OPCITEMDEF> definitions(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    definitions[i] = OPCITEMDEF{};
    definitions[i].szItemID = &ids[i][0];
    definitions[i].bActive = TRUE;
    definitions[i].hClient = static_cast<OPCHANDLE>(i);
  }
  std::vector<OPCHANDLE> added;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  if (FAILED(items->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &results, &errors))) {
    *ok = false;
    return added;
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    if (errors[i] == S_OK) added.push_back(results[i].hServer);
    CoTaskMemFree(results[i].pBlob);
  }
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return added;
}

void RemoveItems(IOPCItemMgt* items, std::vector<OPCHANDLE>& handles) {
  if (handles.empty()) return;
  HRESULT* errors = nullptr;
  if (SUCCEEDED(items->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors)))
    CoTaskMemFree(errors);
}

// One session; with `sink` null, one that advises nothing.
bool RunSession(const CLSID& classId, std::vector<WString>& ids, NullSink* sink) {
  IOPCServer* server = nullptr;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                              reinterpret_cast<void**>(&server))))
    return false;
  bool ok = true;
  IOPCItemMgt* items = AddGroup(server);
  if (items != nullptr) AddItems(items, ids, &ok);
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  ok = ok && items != nullptr;
  if (ok && sink != nullptr) {
    ok = SUCCEEDED(
             items->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
         SUCCEEDED(container->FindConnectionPoint(IID_IOPCDataCallback, &point)) &&
         SUCCEEDED(point->Advise(sink, &cookie));
  }
  if (point != nullptr) point->Release();
  if (container != nullptr) container->Release();
  if (items != nullptr) items->Release();
  server->Release();
  return ok;
}

// The figures, read through a group of the measuring connection after the
// server has taken them again.
struct Sample {
  double values[kFigures] = {};
};

class Meter {
 public:
  bool Open(IOPCServer* server) {
    IOPCItemMgt* items = AddGroup(server);
    if (items == nullptr) return false;
    std::vector<WString> names(kFigureNames, kFigureNames + kFigures);
    bool ok = true;
    handles_ = AddItems(items, names, &ok);
    ok = ok && handles_.size() == kFigures &&
         SUCCEEDED(items->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io_)));
    items->Release();
    return ok;
  }
  ~Meter() {
    if (io_ != nullptr) io_->Release();
  }
  // The in-process server takes the figures when asked (after the ended
  // sessions' workers have had time to go); the other one every 300 ms, so
  // its next figures are waited for.
  Sample Take(bool inProcess) {
    Pump(700);
    if (inProcess) PublishFigures();
    Sample sample;
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    if (io_->Read(OPC_DS_CACHE, kFigures, handles_.data(), &states, &errors) != S_OK) return sample;
    for (int i = 0; i < kFigures; ++i) {
      sample.values[i] = states[i].vDataValue.dblVal;
      VariantClear(&states[i].vDataValue);
    }
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    return sample;
  }

 private:
  IOPCSyncIO* io_ = nullptr;
  std::vector<OPCHANDLE> handles_;
};

void PrintGrowth(const char* what, const Sample& before, const Sample& after, double divisor) {
  std::printf("  %-44s", what);
  for (int i = 0; i < kFigures; ++i) {
    const double perUnit = (after.values[i] - before.values[i]) / divisor;
    // KiB figures per session are shown in bytes.
    std::printf("  %12.1f", i < 3 ? perUnit * 1024 : perUnit);
  }
  std::printf("\n");
}

struct Growth {
  Sample afterWarmUp, afterSessions, afterPlainSessions;
  Sample unknownFirst, unknownLast, knownFirst, knownLast;
  bool ok = false;
};

Growth Measure(const CLSID& classId, bool inProcess) {
  Growth growth;
  IOPCServer* server = nullptr;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                              reinterpret_cast<void**>(&server))))
    return growth;
  Meter meter;
  bool ok = meter.Open(server);
  NullSink sink;
  std::vector<WString> sessionIds;
  for (int i = 0; i < kSessionItems; ++i) sessionIds.push_back(TagName(i));
  for (int i = 0; i < kWarmUpSessions && ok; ++i) ok = RunSession(classId, sessionIds, &sink);
  growth.afterWarmUp = meter.Take(inProcess);
  for (int i = 0; i < kSessions && ok; ++i) ok = RunSession(classId, sessionIds, &sink);
  growth.afterSessions = meter.Take(inProcess);
  for (int i = 0; i < kSessions && ok; ++i) ok = RunSession(classId, sessionIds, nullptr);
  growth.afterPlainSessions = meter.Take(inProcess);

  IOPCItemMgt* items = ok ? AddGroup(server) : nullptr;
  ok = items != nullptr;
  std::vector<WString> unknown;
  std::vector<WString> known;
  for (int i = 0; i < kTags; ++i) {
    known.push_back(TagName(i));
    unknown.push_back(OLESTR("Nowhere.") + TagName(i));
  }
  for (int call = 0; call < kLargeCalls && ok; ++call) {
    AddItems(items, unknown, &ok);
    if (call == 0) growth.unknownFirst = meter.Take(inProcess);
  }
  growth.unknownLast = meter.Take(inProcess);
  for (int call = 0; call < kLargeCalls && ok; ++call) {
    std::vector<OPCHANDLE> added = AddItems(items, known, &ok);
    ok = ok && added.size() == known.size();
    RemoveItems(items, added);
    if (call == 0) growth.knownFirst = meter.Take(inProcess);
  }
  growth.knownLast = meter.Take(inProcess);
  if (items != nullptr) items->Release();
  server->Release();
  growth.ok = ok;
  return growth;
}

void Report(const char* where, const Growth& g) {
  std::printf("%s:\n", where);
  std::printf("  %-44s  %12s  %12s  %12s  %12s\n", "", "working set", "private", "heap busy", "heap blocks");
  std::printf("  %-44s", "after the warm-up (KiB, KiB, KiB, blocks)");
  for (double v : g.afterWarmUp.values) std::printf("  %12.0f", v);
  std::printf("\n");
  PrintGrowth("per session (bytes, bytes, bytes, blocks)", g.afterWarmUp, g.afterSessions, kSessions);
  PrintGrowth("per session without Advise", g.afterSessions, g.afterPlainSessions, kSessions);
  PrintGrowth("per 100k unknown AddItems after the 1st", g.unknownFirst, g.unknownLast, kLargeCalls - 1);
  PrintGrowth("per 100k known AddItems+RemoveItems after 1st", g.knownFirst, g.knownLast, kLargeCalls - 1);
}

int MeasureBoth() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                       nullptr, EOAC_NONE, nullptr);
  if (!StartServing(kInProcessClass)) {
    std::printf("starting the in-process server failed\n");
    return 1;
  }
  const Growth inProcess = Measure(kInProcessClass, true);
  UninitOrvane();
  const Growth crossProcess = Measure(kCrossProcessClass, false);
  Pump(100);
  CoUninitialize();
  if (!inProcess.ok || !crossProcess.ok) {
    std::printf("measuring failed (in-process %s, cross-process %s; is %s registered?)\n",
                inProcess.ok ? "ok" : "failed", crossProcess.ok ? "ok" : "failed", "Orvane.MemoryBench.1");
    return 1;
  }
  std::printf("Growth of the server process (per unit, in bytes except heap blocks):\n");
  Report("client in the server's process (baseline)", inProcess);
  Report("client in another process", crossProcess);
  const double inSession = (inProcess.afterSessions.values[2] - inProcess.afterWarmUp.values[2]) * 1024;
  const double crossSession =
      (crossProcess.afterSessions.values[2] - crossProcess.afterWarmUp.values[2]) * 1024;
  std::printf("heap busy bytes per session, cross-process / in-process: %.4g / %.4g bytes\n",
              crossSession / kSessions, inSession / kSessions);
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  static const orv::bench::BenchProgram kProgram = {"crossprocess_memory", kCrossProcessClass,
                                                    BENCH_PROGID,          OLESTR("Orvane memory benchmark"),
                                                    ServeEmbedded,         MeasureBoth};
  return orv::bench::RunBenchProgram(kProgram, argc, argv);
}
