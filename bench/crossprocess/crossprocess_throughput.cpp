// Throughput of the OPC interfaces for a client in another process, beside
// the same measurement in one process, in one run: item values per second
// through IOPCDataCallback::OnDataChange (1 client, 10 groups of 1,000
// items, every item changing every server tick) and round trips per second
// of a one-item IOPCSyncIO::Read.
//
// One program plays both parts. Run without arguments it measures: first
// with the server in its own process (class kInProcessClass), then with the
// server COM starts as this same program with -Embedding (class
// kCrossProcessClass, which -RegServer registers). Windows only (COM
// marshalling); scripts/bench-crossprocess.sh runs it under Wine.
#include <windows.h>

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
    0x6E1F5C3A, 0x2B7D, 0x4C19, {0x8E, 0x40, 0x91, 0x3A, 0x5D, 0x7C, 0x22, 0x01}};
constexpr CLSID kCrossProcessClass = {
    0x6E1F5C3A, 0x2B7D, 0x4C19, {0x8E, 0x40, 0x91, 0x3A, 0x5D, 0x7C, 0x22, 0x02}};
#define BENCH_PROGID OLESTR("Orvane.ThroughputBench.1")

constexpr int kGroups = 10;
constexpr int kItemsPerGroup = 1000;
constexpr int kTags = kGroups * kItemsPerGroup;
constexpr DWORD kServerRateMs = 10;
constexpr DWORD kWarmUpMs = 1000;
constexpr DWORD kMeasureMs = 5000;
constexpr DWORD kReadMeasureMs = 2000;

// --- The server part: 10,000 tags, every one updated at every tick. -------

std::vector<DWORD> tags;
double step = 0;

bool CreateTags() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 0;
  for (int i = 0; i < kTags; ++i) {
    WCHAR name[32];
    swprintf(name, 32, OLESTR("Bench.G%02d.T%04d"), i / kItemsPerGroup, i % kItemsPerGroup);
    const DWORD handle = CreateTagA(name, v, 0x00C0, FALSE);
    if (handle == ORVANE_INVALID_HANDLE) return false;
    tags.push_back(handle);
  }
  return true;
}

void CALLBACK UpdateAll(HWND, UINT, UINT_PTR, DWORD) {
  step += 1;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  StartUpdateTags();
  for (size_t i = 0; i < tags.size(); ++i) {
    v.dblVal = step + static_cast<double>(i);
    UpdateTagToList(tags[i], v, 0x00C0);
  }
  EndUpdateTags();
}

// Starts serving `classId` on this thread (the apartment model): the tick
// and the updates run from this thread's messages.
bool StartServing(const CLSID& classId) {
  if (tags.empty() && !CreateTags()) return false;
  SetThreadingModel(COINIT_APARTMENTTHREADED);
  if (!InitOrvane(classId, kServerRateMs)) return false;
  SetTimer(nullptr, 0, kServerRateMs, UpdateAll);
  return true;
}

std::atomic<LONG> clients{0};
void CALLBACK OnDisconnect(DWORD remaining) {
  clients = static_cast<LONG>(remaining);
}

int ServeEmbedded() {
  EnableDisconnectNotification(OnDisconnect);
  if (!StartServing(kCrossProcessClass)) return 1;
  // Ends a few seconds after the measuring client has gone.
  orv::bench::ServeWhileClientsStay(nullptr, 200);
  UninitOrvane();
  return 0;
}

// --- The client part. --------------------------------------------------------

class CountingSink final : public IOPCDataCallback {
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
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE*, VARIANT*, WORD*,
                            FILETIME*, HRESULT*) override {
    values += count;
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
  ~CountingSink() { CoDisconnectObject(this, 0); }
  std::atomic<unsigned long long> values{0};

 private:
  std::atomic<ULONG> references_{1};
};

struct Figures {
  double valuesPerSecond = 0;
  double readsPerSecond = 0;
  bool ok = false;
};

// One group of kItemsPerGroup items, its sink advised.
struct Group {
  OPCHANDLE handle = 0;
  IOPCItemMgt* items = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
};

bool AddGroup(IOPCServer* server, int index, int itemCount, CountingSink* sink, Group* group,
              std::vector<OPCHANDLE>* serverHandles) {
  DWORD revised = 0;
  if (FAILED(server->AddGroup(OLESTR(""), TRUE, kServerRateMs, static_cast<OPCHANDLE>(index), nullptr,
                              nullptr, 0x409, &group->handle, &revised, IID_IOPCItemMgt,
                              reinterpret_cast<IUnknown**>(&group->items))))
    return false;
  std::vector<WString> names(static_cast<size_t>(itemCount));
  std::vector<OPCITEMDEF> definitions(static_cast<size_t>(itemCount));
  for (int i = 0; i < itemCount; ++i) {
    WCHAR name[32];
    swprintf(name, 32, OLESTR("Bench.G%02d.T%04d"), index, i);
    names[static_cast<size_t>(i)] = reinterpret_cast<const WCHAR*>(name);
    definitions[static_cast<size_t>(i)] = OPCITEMDEF{};
    definitions[static_cast<size_t>(i)].szItemID = &names[static_cast<size_t>(i)][0];
    definitions[static_cast<size_t>(i)].bActive = TRUE;
    definitions[static_cast<size_t>(i)].hClient = static_cast<OPCHANDLE>(i);
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  if (group->items->AddItems(static_cast<DWORD>(itemCount), definitions.data(), &results, &errors) != S_OK)
    return false;
  for (int i = 0; i < itemCount && serverHandles != nullptr; ++i)
    serverHandles->push_back(results[i].hServer);
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  if (sink == nullptr) return true;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(
          group->items->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
    return false;
  const HRESULT found = container->FindConnectionPoint(IID_IOPCDataCallback, &group->point);
  container->Release();
  return SUCCEEDED(found) && SUCCEEDED(group->point->Advise(sink, &group->cookie));
}

void RemoveGroup(IOPCServer* server, Group& group) {
  if (group.point != nullptr) {
    group.point->Unadvise(group.cookie);
    group.point->Release();
  }
  if (group.items != nullptr) group.items->Release();
  if (group.handle != 0) server->RemoveGroup(group.handle, TRUE);
}

Figures Measure(const CLSID& classId) {
  Figures figures;
  IOPCServer* server = nullptr;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                              reinterpret_cast<void**>(&server))))
    return figures;
  CountingSink sink;
  std::vector<Group> groups(kGroups);
  bool ok = true;
  for (int g = 0; g < kGroups && ok; ++g)
    ok = AddGroup(server, g, kItemsPerGroup, &sink, &groups[g], nullptr);
  if (ok) {
    Pump(kWarmUpMs);
    const unsigned long long before = sink.values.load();
    const ULONGLONG start = GetTickCount64();
    Pump(kMeasureMs);
    const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
    figures.valuesPerSecond = static_cast<double>(sink.values.load() - before) / seconds;
  }
  for (Group& group : groups) RemoveGroup(server, group);

  // One-item synchronous reads, one after the other.
  Group single;
  std::vector<OPCHANDLE> handles;
  IOPCSyncIO* io = nullptr;
  if (ok && AddGroup(server, 0, 1, nullptr, &single, &handles) &&
      SUCCEEDED(single.items->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io)))) {
    unsigned long long reads = 0;
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < kReadMeasureMs) {
      OPCITEMSTATE* states = nullptr;
      HRESULT* errors = nullptr;
      if (io->Read(OPC_DS_CACHE, 1, handles.data(), &states, &errors) != S_OK) {
        ok = false;
        break;
      }
      VariantClear(&states[0].vDataValue);
      CoTaskMemFree(states);
      CoTaskMemFree(errors);
      ++reads;
    }
    figures.readsPerSecond =
        static_cast<double>(reads) * 1000.0 / static_cast<double>(GetTickCount64() - start);
    io->Release();
  }
  RemoveGroup(server, single);
  server->Release();
  figures.ok = ok;
  return figures;
}

int MeasureBoth() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY,
                       nullptr, EOAC_NONE, nullptr);
  // In one process: this program serves, and connects to itself.
  if (!StartServing(kInProcessClass)) {
    std::printf("starting the in-process server failed\n");
    return 1;
  }
  const Figures inProcess = Measure(kInProcessClass);
  UninitOrvane();
  // Across processes: COM starts this program with -Embedding.
  const Figures crossProcess = Measure(kCrossProcessClass);
  Pump(100);
  CoUninitialize();
  if (!inProcess.ok || !crossProcess.ok) {
    std::printf("measuring failed (in-process %s, cross-process %s; is %s registered?)\n",
                inProcess.ok ? "ok" : "failed", crossProcess.ok ? "ok" : "failed",
                "Orvane.ThroughputBench.1");
    return 1;
  }
  std::printf("%d groups x %d items, every item changing every %lu ms tick\n", kGroups, kItemsPerGroup,
              static_cast<unsigned long>(kServerRateMs));
  std::printf(
      "OnDataChange values/s   in-process %10.0f   cross-process %10.0f   ratio %.4g   (goal %s 200000)\n",
      inProcess.valuesPerSecond, crossProcess.valuesPerSecond,
      crossProcess.valuesPerSecond / inProcess.valuesPerSecond,
      crossProcess.valuesPerSecond >= 200000 ? "met: >=" : "missed: <");
  std::printf("SyncIO Read round trips/s in-process %8.0f   cross-process %10.0f   ratio %.4g\n",
              inProcess.readsPerSecond, crossProcess.readsPerSecond,
              crossProcess.readsPerSecond / inProcess.readsPerSecond);
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  static const orv::bench::BenchProgram kProgram = {"crossprocess_throughput",
                                                    kCrossProcessClass,
                                                    BENCH_PROGID,
                                                    OLESTR("Orvane throughput benchmark"),
                                                    ServeEmbedded,
                                                    MeasureBoth};
  return orv::bench::RunBenchProgram(kProgram, argc, argv);
}
