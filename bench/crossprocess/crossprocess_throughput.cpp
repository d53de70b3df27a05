// Throughput of the OPC interfaces for a client in another process, beside
// the same measurement in one process, in one run: item values per second
// through IOPCDataCallback::OnDataChange (1 client, and 10 clients at once,
// each with 10 groups of 1,000 items, every item changed by the host at
// every 10 ms server tick, update rate 10 ms) and round trips per second of
// a one-item IOPCSyncIO::Read; and the server process's working set while
// it serves one such client.
//
// One program plays both parts. Run without arguments it measures: first
// with the server in its own process (class kInProcessClass), then with the
// server COM starts as this same program with -Embedding (class
// kCrossProcessClass, which -RegServer registers). Windows only (COM
// marshalling); scripts/bench-crossprocess.sh runs it under Wine.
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

// The two ids differ in their last byte only. They must stay distinct so that activating one class
// cannot reach the server of the other, which would measure the same path twice.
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
constexpr int kManyClients = 10;
// A client that keeps up receives every change: 100 per item per second.
constexpr double kOneClientGoal = 1000000;
constexpr double kManyClientsGoal = 2500000;
// The same plant served by an open-source peer toolkit under Wine, through
// the same proxy/stub DLL, measured once on this kind of machine (it is
// not built here).
constexpr double kPeerOneClient = 482484;
constexpr double kPeerManyClients = 1176148;
constexpr double kPeerWorkingSetMiB = 21.0;
constexpr double kWorkingSetGoalMiB = 25.0;

// --- The server part: 10,000 tags, every one updated at every tick. -------

std::vector<DWORD> tags;
DWORD workingSetTag = 0;  // the server's working set in KiB, for the client
double step = 0;

DWORD WorkingSetKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return static_cast<DWORD>(counters.WorkingSetSize / 1024);
}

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
  v.vt = VT_I4;
  v.lVal = 0;
  workingSetTag = CreateTagA(OLESTR("Bench.WorkingSetKiB"), v, 0x00C0, FALSE);
  return workingSetTag != ORVANE_INVALID_HANDLE;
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
  if (static_cast<long long>(step) % 50 == 0) {
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(WorkingSetKiB());
    UpdateTag(workingSetTag, v, 0x00C0);
  }
}

// Starts serving `classId` on this thread (the apartment model): the tick
// and the updates run from this thread's messages.
bool StartServing(const CLSID& classId) {
  if (tags.empty() && !CreateTags()) return false;
  SetThreadingModel(COINIT_APARTMENTTHREADED);
  if (!InitOrvane(classId, kServerRateMs)) return false;
  // Without a window, the timer calls UpdateAll from DispatchMessageW on this thread, so the tags
  // change only while the thread dispatches messages, as Pump does.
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
    // The arrays belong to the caller and are neither kept nor freed here. One call can carry many
    // items, hence the addition of count rather than of 1.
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
  // Cuts the connections that proxies in other processes still have to this object, so that no
  // late call reaches it once its storage is gone.
  ~CountingSink() { CoDisconnectObject(this, 0); }
  std::atomic<unsigned long long> values{0};

 private:
  std::atomic<ULONG> references_{1};
};

struct Figures {
  double valuesPerSecond = 0;      // one client
  double manyValuesPerSecond = 0;  // kManyClients at once, summed
  double readsPerSecond = 0;
  double serverWorkingSetMiB = 0;  // across processes only
  bool ok = false;
};

// One group of kItemsPerGroup items, its sink advised.
struct Group {
  OPCHANDLE handle = 0;
  IOPCItemMgt* items = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
};

// Adds group `index` with its first `itemCount` items, or with the one item
// `onlyItem` when given.
bool AddGroup(IOPCServer* server, int index, int itemCount, CountingSink* sink, Group* group,
              std::vector<OPCHANDLE>* serverHandles, const WCHAR* onlyItem = nullptr) {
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
    names[static_cast<size_t>(i)] = onlyItem != nullptr ? onlyItem : reinterpret_cast<const WCHAR*>(name);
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

// Ends the subscription first, so that the sink gets no more data, then gives back the interfaces
// and finally removes the group by its handle. Each step is skipped if its part was never
// obtained.
void RemoveGroup(IOPCServer* server, Group& group) {
  if (group.point != nullptr) {
    group.point->Unadvise(group.cookie);
    group.point->Release();
  }
  if (group.items != nullptr) group.items->Release();
  if (group.handle != 0) server->RemoveGroup(group.handle, TRUE);
}

// One client: its server and its groups, every group advised to one sink.
struct Client {
  IOPCServer* server = nullptr;
  CountingSink sink;
  std::vector<Group> groups;

  bool Connect(const CLSID& classId) {
    if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                reinterpret_cast<void**>(&server))))
      return false;
    groups.resize(kGroups);
    for (int g = 0; g < kGroups; ++g)
      if (!AddGroup(server, g, kItemsPerGroup, &sink, &groups[static_cast<size_t>(g)], nullptr)) return false;
    return true;
  }
  void Disconnect() {
    for (Group& group : groups) RemoveGroup(server, group);
    groups.clear();
    if (server != nullptr) server->Release();
    server = nullptr;
  }
};

// The values one client receives per second once warmed up.
double ValuesPerSecond(Client& client) {
  Pump(kWarmUpMs);
  const unsigned long long before = client.sink.values.load();
  const ULONGLONG start = GetTickCount64();
  Pump(kMeasureMs);
  const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
  return static_cast<double>(client.sink.values.load() - before) / seconds;
}

// The working set the server publishes, read through a group of its own.
double ServerWorkingSetMiB(IOPCServer* server) {
  Group group;
  std::vector<OPCHANDLE> handles;
  IOPCSyncIO* io = nullptr;
  double mebibytes = 0;
  if (AddGroup(server, 0, 1, nullptr, &group, &handles, OLESTR("Bench.WorkingSetKiB")) &&
      SUCCEEDED(group.items->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io)))) {
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    if (io->Read(OPC_DS_CACHE, 1, handles.data(), &states, &errors) == S_OK) {
      if (states[0].vDataValue.vt == VT_I4) mebibytes = states[0].vDataValue.lVal / 1024.0;
      VariantClear(&states[0].vDataValue);
      CoTaskMemFree(states);
      CoTaskMemFree(errors);
    }
    io->Release();
  }
  RemoveGroup(server, group);
  return mebibytes;
}

// kManyClients clients at once, each on a thread (a single-threaded
// apartment) of its own; their values per second summed over one window.
struct ManyClients {
  const CLSID* classId = nullptr;
  HANDLE connected[kManyClients] = {};  // set by each client, connected or not
  HANDLE start = nullptr;               // set once every client is connected and warm
  HANDLE stop = nullptr;
  std::atomic<unsigned long long> values{0};
  std::atomic<int> failed{0};
};

struct ClientThread {
  ManyClients* all = nullptr;
  int index = 0;
};

// Pumps until `event` is set.
void PumpUntil(HANDLE event) {
  while (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

DWORD WINAPI RunClient(void* arg) {
  const ClientThread& self = *static_cast<ClientThread*>(arg);
  ManyClients& all = *self.all;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    all.failed.fetch_add(1);
    SetEvent(all.connected[self.index]);
    return 1;
  }
  {
    Client client;
    if (!client.Connect(*all.classId)) all.failed.fetch_add(1);
    SetEvent(all.connected[self.index]);
    PumpUntil(all.start);
    const unsigned long long before = client.sink.values.load();
    PumpUntil(all.stop);
    all.values.fetch_add(client.sink.values.load() - before);
    client.Disconnect();
  }
  CoUninitialize();
  return 0;
}

double ManyValuesPerSecond(const CLSID& classId, bool* ok) {
  ManyClients all;
  all.classId = &classId;
  all.start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  all.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ClientThread arguments[kManyClients];
  HANDLE threads[kManyClients] = {};
  for (int i = 0; i < kManyClients; ++i) {
    all.connected[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    arguments[i] = ClientThread{&all, i};
    threads[i] = CreateThread(nullptr, 0, RunClient, &arguments[i], 0, nullptr);
  }
  // This thread pumps while it waits: in one process it serves the clients.
  for (HANDLE connected : all.connected) PumpUntil(connected);
  Pump(kWarmUpMs);
  SetEvent(all.start);
  const ULONGLONG start = GetTickCount64();
  Pump(kMeasureMs);
  SetEvent(all.stop);
  const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
  for (HANDLE thread : threads) PumpUntil(thread);
  for (int i = 0; i < kManyClients; ++i) {
    CloseHandle(threads[i]);
    CloseHandle(all.connected[i]);
  }
  CloseHandle(all.start);
  CloseHandle(all.stop);
  if (all.failed.load() != 0) *ok = false;
  return static_cast<double>(all.values.load()) / seconds;
}

// One-item synchronous reads, one after the other, per second.
double ReadsPerSecond(IOPCServer* server, bool* ok) {
  Group single;
  std::vector<OPCHANDLE> handles;
  IOPCSyncIO* io = nullptr;
  double perSecond = 0;
  if (AddGroup(server, 0, 1, nullptr, &single, &handles) &&
      SUCCEEDED(single.items->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io)))) {
    unsigned long long reads = 0;
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < kReadMeasureMs) {
      OPCITEMSTATE* states = nullptr;
      HRESULT* errors = nullptr;
      if (io->Read(OPC_DS_CACHE, 1, handles.data(), &states, &errors) != S_OK) {
        *ok = false;
        break;
      }
      VariantClear(&states[0].vDataValue);
      CoTaskMemFree(states);
      CoTaskMemFree(errors);
      ++reads;
    }
    perSecond = static_cast<double>(reads) * 1000.0 / static_cast<double>(GetTickCount64() - start);
    io->Release();
  } else {
    *ok = false;
  }
  RemoveGroup(server, single);
  return perSecond;
}

Figures Measure(const CLSID& classId, bool crossProcess) {
  Figures figures;
  bool ok = true;
  {
    Client client;
    ok = client.Connect(classId);
    if (ok) {
      figures.valuesPerSecond = ValuesPerSecond(client);
      if (crossProcess) figures.serverWorkingSetMiB = ServerWorkingSetMiB(client.server);
    }
    if (ok) figures.readsPerSecond = ReadsPerSecond(client.server, &ok);
    client.Disconnect();
  }
  if (ok) figures.manyValuesPerSecond = ManyValuesPerSecond(classId, &ok);
  figures.ok = ok;
  return figures;
}

void PrintBesideGoal(const char* what, double measured, double goal, double peer) {
  std::printf("%-34s %10.0f   goal %10.0f (%s, %.3g of it)   peer %10.0f (ratio %.3g)\n", what, measured,
              goal, measured >= goal ? "met" : "missed", measured / goal, peer, measured / peer);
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
  const Figures inProcess = Measure(kInProcessClass, false);
  UninitOrvane();
  // Across processes: COM starts this program with -Embedding.
  const Figures crossProcess = Measure(kCrossProcessClass, true);
  Pump(100);
  CoUninitialize();
  if (!inProcess.ok || !crossProcess.ok) {
    std::printf("measuring failed (in-process %s, cross-process %s; is %s registered?)\n",
                inProcess.ok ? "ok" : "failed", crossProcess.ok ? "ok" : "failed",
                "Orvane.ThroughputBench.1");
    return 1;
  }
  std::printf("%d groups x %d items per client, every item changing every %lu ms tick, update rate %lu ms\n",
              kGroups, kItemsPerGroup, static_cast<unsigned long>(kServerRateMs),
              static_cast<unsigned long>(kServerRateMs));
  std::printf("OnDataChange values/s, in-process: 1 client %.0f, %d clients %.0f\n",
              inProcess.valuesPerSecond, kManyClients, inProcess.manyValuesPerSecond);
  std::printf("across processes (peer: the same plant served by a peer toolkit under Wine):\n");
  PrintBesideGoal("OnDataChange values/s, 1 client", crossProcess.valuesPerSecond, kOneClientGoal,
                  kPeerOneClient);
  char label[64];
  std::snprintf(label, sizeof(label), "OnDataChange values/s, %d clients", kManyClients);
  PrintBesideGoal(label, crossProcess.manyValuesPerSecond, kManyClientsGoal, kPeerManyClients);
  std::printf("%-34s %10.1f   goal %10.1f (%s)               peer %10.1f (ratio %.3g)\n",
              "server working set, MiB", crossProcess.serverWorkingSetMiB, kWorkingSetGoalMiB,
              crossProcess.serverWorkingSetMiB <= kWorkingSetGoalMiB ? "met" : "missed", kPeerWorkingSetMiB,
              crossProcess.serverWorkingSetMiB / kPeerWorkingSetMiB);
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
