// Browse listings of large address spaces: the leaves of one branch of
// 100,000 tags, and the flat listing of 1,000,000 tags (a three-level tree)
// with the filter "*"; each listing as the client gets it (the enumerator of
// copies) and then also iterated by the client, 1,000 names per Next.
//
// The baseline, measured in the same iteration on the same tree: the same
// names copied under the lock into a std::vector, the least any listing that
// hands out copies must do. Counters: time and peak heap of the listing and
// of the baseline, and their ratios. The peak counts every byte taken through
// operator new while the listing runs (this program counts them itself).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "bench_support.h"
#include "core/task_memory.h"
#include "orvane/opc.h"
#include "server/browse_position.h"
#include "server/browse_session.h"

namespace {

// --- Heap accounting: every operator new/delete of the program. -----------
std::atomic<size_t> gHeapInUse{0};
std::atomic<size_t> gHeapPeak{0};

void* Take(size_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  const size_t now =
      gHeapInUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) + malloc_usable_size(block);
  size_t peak = gHeapPeak.load(std::memory_order_relaxed);
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return block;
}

void Give(void* block) noexcept {
  if (block == nullptr) return;
  gHeapInUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

// The heap taken at the highest point of `work`, above what was in use before.
template <class Work>
size_t PeakHeapOf(Work&& work) {
  const size_t before = gHeapInUse.load();
  gHeapPeak.store(before);
  work();
  return gHeapPeak.load() - before;
}

}  // namespace

void* operator new(size_t bytes) {
  if (void* block = Take(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t bytes) {
  if (void* block = Take(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return Take(bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
  return Take(bytes);
}
void operator delete(void* block) noexcept {
  Give(block);
}
void operator delete[](void* block) noexcept {
  Give(block);
}
void operator delete(void* block, size_t) noexcept {
  Give(block);
}
void operator delete[](void* block, size_t) noexcept {
  Give(block);
}

namespace {

using namespace orv::bench;

constexpr int kBranchLeaves = 100000;
constexpr int kFlatTags = 1000000;
constexpr DWORD kLeaf = OPC_LEAF, kFlat = OPC_FLAT;

// The address space of one benchmark, built once per program and rebuilt
// when the other one is needed.
enum class Plant { kNone, kOneBranch, kLargeTree };

void Build(Plant wanted) {
  static Plant built = Plant::kNone;
  if (built == wanted) return;
  ClearLibrary();
  SetHashing(2000003);
  std::vector<WString> names;
  if (wanted == Plant::kOneBranch) {
    char text[64];
    for (int i = 0; i < kBranchLeaves; ++i) {
      std::snprintf(text, sizeof text, "Plant.Tank.Signal%06d", i);
      names.emplace_back(text, text + std::strlen(text));
    }
  } else {
    names = TreeNamesFor(kFlatTags);
  }
  for (const WString& name : names) CreateTagA(name.c_str(), R8(1.0), 0x00C0, FALSE);
  built = wanted;
}

// The baseline: the names below the position copied under the lock.
std::vector<WString> CopyNames(const orv::BrowsePosition& position, DWORD kind) {
  orv::LibraryState& state = orv::Library();
  orv::LockGuard hold(state.lock);
  const WCHAR qualifier = state.addressSpace.qualifierChar();
  std::vector<WString> names;
  const orv::CProcessTag* start = position.resolve(state.addressSpace.root(), qualifier);
  std::vector<const orv::CProcessTag*> pending{start};
  WString scratch;
  while (!pending.empty()) {
    const orv::CProcessTag* node = pending.back();
    pending.pop_back();
    for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) {
      if (!(*it)->children().empty()) {
        if (kind == kFlat) pending.push_back(it->get());
      } else {
        if (kind == kFlat) {
          names.push_back((*it)->itemId());
        } else {
          names.emplace_back(orv::ShortName(**it, qualifier, scratch));
        }
      }
    }
  }
  return names;
}

// The client reads every name, 1,000 per Next, and frees them.
size_t Iterate(IEnumString* names) {
  LPOLESTR chunk[1000];
  size_t total = 0;
  // The last, partial chunk comes with S_FALSE: its names count and are freed too.
  for (HRESULT hr = S_OK; hr == S_OK;) {
    ULONG fetched = 0;
    hr = names->Next(1000, chunk, &fetched);
    for (ULONG i = 0; i < fetched; ++i) orv::FreeTaskMemory(chunk[i]);
    total += fetched;
  }
  return total;
}

double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Args: the listing kind; whether the client iterates the names.
void BM_BrowseOPCItemIDs(benchmark::State& state) {
  const DWORD kind = static_cast<DWORD>(state.range(0));
  const bool iterate = state.range(1) != 0;
  Build(kind == kLeaf ? Plant::kOneBranch : Plant::kLargeTree);
  IMalloc* allocator = nullptr;
  CoGetMalloc(1, &allocator);
  orv::Library().taskAllocator = allocator;

  orv::BrowseSession session(orv::Library());
  orv::BrowsePosition position;
  if (kind == kLeaf) {
    session.changePosition(OPC_BROWSE_TO, OLESTR("Plant.Tank"));
    orv::LibraryState& library = orv::Library();
    orv::LockGuard hold(library.lock);
    position.moveTo(library.addressSpace.root(), OLESTR("Plant.Tank"), '.');
  }
  double browseSeconds = 0, baselineSeconds = 0;
  size_t browsePeak = 0, baselinePeak = 0, count = 0;
  for (auto _ : state) {
    baselinePeak = PeakHeapOf([&] {
      baselineSeconds += SecondsOf([&] {
        std::vector<WString> names = CopyNames(position, kind);
        benchmark::DoNotOptimize(names.data());
        count = names.size();
      });
    });
    double seconds = 0;
    browsePeak = PeakHeapOf([&] {
      seconds = SecondsOf([&] {
        IEnumString* names = nullptr;
        if (session.browseItemIds(kind, OLESTR("*"), VT_EMPTY, 0, &names) != S_OK)
          state.SkipWithError("browse");
        if (iterate && Iterate(names) != count) state.SkipWithError("count");
        names->Release();
      });
    });
    browseSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["names"] = static_cast<double>(count);
  state.counters["browse_ms"] = browseSeconds * 1e3 / n;
  state.counters["baseline_ms"] = baselineSeconds * 1e3 / n;
  state.counters["time_ratio"] = browseSeconds / baselineSeconds;
  state.counters["browse_peak_MiB"] = static_cast<double>(browsePeak) / (1 << 20);
  state.counters["baseline_peak_MiB"] = static_cast<double>(baselinePeak) / (1 << 20);
  state.counters["memory_ratio"] = static_cast<double>(browsePeak) / static_cast<double>(baselinePeak);
  orv::Library().taskAllocator = nullptr;
  allocator->Release();
}
BENCHMARK(BM_BrowseOPCItemIDs)
    ->ArgNames({"kind", "iterate"})
    ->Args({kLeaf, 0})
    ->Args({kLeaf, 1})
    ->Args({kFlat, 0})
    ->Args({kFlat, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
