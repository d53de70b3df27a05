// A console reporter that also states each measured run as a ratio to its
// baseline, measured in the same run of the program: absolute figures vary
// from machine to machine, ratios much less.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Every run whose name starts with `prefix` is stated as a ratio to the
  // first run whose name starts with `baseline`, by the counter `counter`
  // (empty: real time per iteration).
  void Compare(std::string prefix, std::string baseline, std::string counter = std::string()) {
    comparisons_.push_back(Comparison{std::move(prefix), std::move(baseline), std::move(counter)});
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Measured& measured = measured_[run.benchmark_name()];
      measured.realTime = run.GetAdjustedRealTime();
      for (const auto& counter : run.counters) measured.counters[counter.first] = counter.second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios to the baseline of the same run:\n");
    for (const Comparison& c : comparisons_) {
      auto base = measured_.lower_bound(c.baseline);
      if (base == measured_.end() || base->first.compare(0, c.baseline.size(), c.baseline) != 0) continue;
      const double baseValue = ValueOf(base->second, c.counter);
      for (const auto& [name, measured] : measured_) {
        if (name.compare(0, c.prefix.size(), c.prefix) != 0 || baseValue == 0) continue;
        std::printf("  %-60s %8.3f x %s%s%s\n", name.c_str(), ValueOf(measured, c.counter) / baseValue,
                    c.baseline.c_str(), c.counter.empty() ? "" : " by ", c.counter.c_str());
      }
    }
    std::fflush(stdout);
  }

 private:
  struct Comparison {
    std::string prefix;
    std::string baseline;
    std::string counter;
  };
  struct Measured {
    double realTime = 0;
    std::map<std::string, double> counters;
  };

  static double ValueOf(const Measured& measured, const std::string& counter) {
    if (counter.empty()) return measured.realTime;
    auto it = measured.counters.find(counter);
    return it == measured.counters.end() ? 0 : it->second;
  }

  std::vector<Comparison> comparisons_;
  std::map<std::string, Measured> measured_;
};

// Runs the benchmarks of the program with `reporter`.
inline int RunWithRatios(int argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace orv::bench
