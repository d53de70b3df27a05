// Parsing the Linux registry store: one key with many values next to the same
// number of values spread over many keys (the baseline), at two sizes. The
// counter ns_per_value is the same for both shapes and both sizes when the
// parse is linear; a key whose every value is compared with those before it
// makes the one-key rows grow with the count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/linux/advapi32/registry_format.h"

namespace {

namespace reg = orv::platform::registry;

std::string ValueLines(int count, int first) {
  std::string lines;
  for (int i = first; i < first + count; ++i) {
    lines += "value \"Value number " + std::to_string(i) + "\" dword hex:01000000\n";
  }
  return lines;
}

// Args: number of values, values per key.
std::string Store(int values, int perKey) {
  std::string text = "orvane-registry 1\n";
  for (int first = 0, key = 0; first < values; first += perKey, ++key) {
    text += "key HKEY_CURRENT_USER \"Key " + std::to_string(key) + "\"\n" + ValueLines(perKey, first);
  }
  return text + "end\n";
}

void BM_ParseStore(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const std::string text = Store(values, static_cast<int>(state.range(1)));
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    reg::RegTree tree;
    if (reg::ParseStore(text, &tree) != reg::ParseStatus::ok) state.SkipWithError("parse");
    benchmark::DoNotOptimize(tree);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ns_per_value"] = seconds * 1e9 / (static_cast<double>(values) * state.iterations());
}

BENCHMARK(BM_ParseStore)
    ->Args({2000, 100})
    ->Args({2000, 2000})
    ->Args({20000, 100})
    ->Args({20000, 20000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
