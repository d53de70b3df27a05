// A branch of 100,000 tags listed to the end in pages of 1,000 elements
// through IOPCBrowse's Browse (continuation point to continuation point,
// every element's strings freed by the client), beside the baseline measured
// in the same iteration on the same tree: the same listing through
// IOPCBrowseServerAddressSpace (BrowseOPCItemIDs of the branch's leaves,
// then read 1,000 names per Next and freed). Counters: both times per
// listing and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "core/task_memory.h"
#include "orvane/opc.h"
#include "server/browse_session.h"
#include "server/element_browse.h"

namespace {

using namespace orv::bench;

constexpr int kLeaves = 100000;
constexpr DWORD kPage = 1000;

void BuildBranch() {
  ClearLibrary();
  SetHashing(200003);
  char text[64];
  for (int i = 0; i < kLeaves; ++i) {
    std::snprintf(text, sizeof text, "Plant.Tank.Signal%06d", i);
    const orv::WString name(text, text + std::strlen(text));
    CreateTagA(name.c_str(), R8(1.0), 0x00C0, FALSE);
  }
}

double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The baseline: the leaves through the 2.0 browse, every name read and freed.
size_t ListThroughAddressSpace(orv::BrowseSession& session) {
  IEnumString* names = nullptr;
  if (session.browseItemIds(OPC_LEAF, OLESTR(""), VT_EMPTY, 0, &names) != S_OK) return 0;
  LPOLESTR chunk[kPage];
  size_t total = 0;
  for (HRESULT hr = S_OK; hr == S_OK;) {
    ULONG fetched = 0;
    hr = names->Next(kPage, chunk, &fetched);
    for (ULONG i = 0; i < fetched; ++i) orv::FreeTaskMemory(chunk[i]);
    total += fetched;
  }
  names->Release();
  return total;
}

// The same elements page by page, every element's strings freed.
size_t ListThroughElements(orv::ElementBrowser& browser) {
  WCHAR* point = nullptr;
  size_t total = 0;
  const orv::ElementProperties none;
  do {
    BOOL more = FALSE;
    DWORD count = 0;
    OPCBROWSEELEMENT* elements = nullptr;
    if (browser.browse(OLESTR("Plant.Tank"), &point, kPage, OPC_BROWSE_FILTER_ITEMS, nullptr, nullptr, none,
                       &more, &count, &elements) != S_OK)
      return 0;
    orv::FreeBrowseElements(elements, count);
    total += count;
  } while (point != nullptr && point[0] != 0);
  orv::FreeTaskMemory(point);
  return total;
}

void BM_BrowseInPages(benchmark::State& state) {
  BuildBranch();
  IMalloc* allocator = nullptr;
  CoGetMalloc(1, &allocator);
  orv::Library().taskAllocator = allocator;
  orv::BrowseSession session(orv::Library());
  session.changePosition(OPC_BROWSE_TO, OLESTR("Plant.Tank"));
  orv::ElementBrowser browser(orv::Library());

  double elementSeconds = 0, baselineSeconds = 0;
  for (auto _ : state) {
    size_t baselineCount = 0, elementCount = 0;
    baselineSeconds += SecondsOf([&] { baselineCount = ListThroughAddressSpace(session); });
    const double seconds = SecondsOf([&] { elementCount = ListThroughElements(browser); });
    if (baselineCount != kLeaves || elementCount != kLeaves) state.SkipWithError("a listing came short");
    elementSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["elements"] = kLeaves;
  state.counters["browse_ms"] = elementSeconds * 1e3 / n;
  state.counters["baseline_ms"] = baselineSeconds * 1e3 / n;
  state.counters["time_ratio"] = elementSeconds / baselineSeconds;
  orv::Library().taskAllocator = nullptr;
  allocator->Release();
}
BENCHMARK(BM_BrowseInPages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
