// What a whole client session leaves behind: connect, AddGroup, AddItems,
// Advise an IOPCDataCallback, then release everything, many times over, and
// AddItems of 100,000 item IDs (known tags and unknown IDs) repeated in one
// group. Counted with mallinfo2 (heap bytes in use, a Linux fact) after each
// run of cycles, and the resident set size from /proc/self/statm beside it.
// Baseline: the same cycles' heap growth with nothing done but connect and
// release (BM_ConnectOnly); the ratios say how much the session adds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/library_state.h"
#include "core/task_memory.h"
#include "orvane/opc.h"
#include "orvane/orvane.h"
#include "ratio_reporter.h"
#include "server/class_factory.h"

namespace {

using namespace orv::bench;

constexpr CLSID kBenchClassId = {
    0x2F61C0A7, 0x8E3D, 0x4B19, {0x9A, 0x52, 0x6D, 0x0E, 0x71, 0xB4, 0x3C, 0x88}};
constexpr int kItemsPerCycle = 10;

double ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024;
}

// A data callback that takes every call and keeps nothing.
class NullDataCallback final : public IOPCDataCallback {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCDataCallback)) {
      AddRef();
      *ppv = static_cast<IOPCDataCallback*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(OnDataChange)
  (DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnReadComplete)
  (DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }
};

bool AllServersEnded() {
  for (int i = 0; i < 10000; ++i) {
    if (orv::Library().liveServerCount.load() == 0) return true;
    Sleep(1);
  }
  return false;
}

IOPCServer* Connect() {
  void* object = nullptr;
  if (orv::Library().classFactory->CreateInstance(nullptr, IID_IOPCServer, &object) != S_OK) return nullptr;
  return static_cast<IOPCServer*>(object);
}

IOPCItemMgt* AddGroup(IOPCServer* server) {
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  FLOAT deadband = 0;
  LONG bias = 0;
  void* object = nullptr;
  if (FAILED(server->AddGroup(OLESTR("cycle"), TRUE, 100, 1, &bias, &deadband, 0, &handle, &revised,
                              IID_IOPCItemMgt, reinterpret_cast<LPUNKNOWN*>(&object))))
    return nullptr;
  return static_cast<IOPCItemMgt*>(object);
}

// AddItems of `ids`; the results are freed as a client frees them, the server
// handles of the items added are appended to `added` when it is given.
bool AddItems(IOPCItemMgt* items, const std::vector<WString>& ids, std::vector<OPCHANDLE>* added = nullptr) {
  std::vector<OPCITEMDEF> defs(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    defs[i].szItemID = const_cast<WCHAR*>(ids[i].c_str());
    defs[i].bActive = TRUE;
    defs[i].hClient = static_cast<OPCHANDLE>(i);
  }
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr = items->AddItems(static_cast<DWORD>(defs.size()), defs.data(), &results, &errors);
  if (FAILED(hr)) return false;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (added != nullptr && errors[i] == S_OK) added->push_back(results[i].hServer);
    orv::FreeTaskMemory(results[i].pBlob);
  }
  orv::FreeTaskMemory(results);
  orv::FreeTaskMemory(errors);
  return true;
}

void RemoveItems(IOPCItemMgt* items, std::vector<OPCHANDLE>& handles) {
  HRESULT* errors = nullptr;
  if (SUCCEEDED(items->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors)))
    orv::FreeTaskMemory(errors);
}

DWORD Advise(IOPCItemMgt* items, IUnknown* sink, IConnectionPoint** point) {
  IConnectionPointContainer* container = nullptr;
  if (items->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)) != S_OK)
    return 0;
  DWORD cookie = 0;
  if (container->FindConnectionPoint(IID_IOPCDataCallback, point) == S_OK) (*point)->Advise(sink, &cookie);
  container->Release();
  return cookie;
}

// One client session; `full` false: connect and release only.
bool RunCycle(bool full, const std::vector<WString>& ids) {
  static NullDataCallback sink;
  IOPCServer* server = Connect();
  if (server == nullptr) return false;
  bool ok = true;
  if (full) {
    IOPCItemMgt* items = AddGroup(server);
    ok = items != nullptr && AddItems(items, ids);
    IConnectionPoint* point = nullptr;
    if (ok) ok = Advise(items, &sink, &point) != 0;
    if (point != nullptr) point->Release();
    if (items != nullptr) items->Release();
  }
  server->Release();
  return ok;
}

void InitForBench(int tagCount) {
  SetThreadingModel(0);
  InitOrvane(kBenchClassId, 10);
  ClearLibrary();
  for (const WString& name : TreeNamesFor(tagCount)) CreateTagA(name.c_str(), R8(0), 0x00C0, FALSE);
}

// state.range(0) cycles after a warm-up cycle; the heap growth per cycle.
void CycleBench(benchmark::State& state, bool full) {
  InitForBench(kItemsPerCycle);
  const std::vector<WString> ids = TreeNamesFor(kItemsPerCycle);
  for (int i = 0; i < 10; ++i) RunCycle(full, ids);
  AllServersEnded();
  malloc_trim(0);
  const double heapBefore = static_cast<double>(HeapInUse());
  const double rssBefore = ResidentKiB();
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      if (!RunCycle(full, ids)) {
        state.SkipWithError("a cycle failed");
        return;
      }
    }
    if (!AllServersEnded()) state.SkipWithError("workers did not end");
  }
  malloc_trim(0);
  const double heapAfter = static_cast<double>(HeapInUse());
  const double rssAfter = ResidentKiB();
  state.counters["heap_bytes_per_cycle"] = (heapAfter - heapBefore) / static_cast<double>(state.range(0));
  state.counters["rss_kib_before"] = rssBefore;
  state.counters["rss_kib_after"] = rssAfter;
  UninitOrvane();
}

void BM_ConnectOnly(benchmark::State& state) {
  CycleBench(state, false);
}
BENCHMARK(BM_ConnectOnly)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClientCycle(benchmark::State& state) {
  CycleBench(state, true);
}
BENCHMARK(BM_ClientCycle)->Arg(1000)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Seven AddItems of 100,000 IDs into one group of one connection, the IDs
// tags of the address space (Arg 1, each call's items removed again before
// the next) or unknown to it (Arg 0); heap in use after the last call,
// compared with after the first.
void BM_LargeAddItems(benchmark::State& state) {
  constexpr int kIds = 100000;
  const bool known = state.range(0) != 0;
  InitForBench(known ? kIds : 0);
  std::vector<WString> ids = TreeNamesFor(kIds);
  if (!known) {
    for (WString& id : ids) id.insert(0, 1, static_cast<WCHAR>('X'));
  }
  IOPCServer* server = Connect();
  IOPCItemMgt* items = server != nullptr ? AddGroup(server) : nullptr;
  if (items == nullptr) {
    state.SkipWithError("no group");
    return;
  }
  double heapAfterFirst = 0;
  double rssAfterFirst = 0;
  for (auto _ : state) {
    for (int call = 0; call < 7; ++call) {
      std::vector<OPCHANDLE> added;
      if (!AddItems(items, ids, &added)) state.SkipWithError("AddItems failed");
      if (!added.empty()) RemoveItems(items, added);
      if (call == 0) {
        heapAfterFirst = static_cast<double>(HeapInUse());
        rssAfterFirst = ResidentKiB();
      }
    }
  }
  state.counters["heap_bytes_per_call"] = (static_cast<double>(HeapInUse()) - heapAfterFirst) / 6;
  state.counters["rss_kib_after_first"] = rssAfterFirst;
  state.counters["rss_kib_after_last"] = ResidentKiB();
  items->Release();
  server->Release();
  AllServersEnded();
  UninitOrvane();
}
BENCHMARK(BM_LargeAddItems)
    ->ArgNames({"known"})
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  orv::bench::RatioReporter reporter;
  reporter.Compare("BM_ClientCycle/", "BM_ConnectOnly", "heap_bytes_per_cycle");
  return orv::bench::RunWithRatios(argc, argv, reporter);
}
