// A console reporter that also prints, once every benchmark has run, how the times per iteration
// of chosen benchmarks compare: one line per ratio, "<label>: <numerator / denominator>"; and
// RunBenchmarks, the main of a benchmark program whose only addition to Google Benchmark's is its
// ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmar::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    std::string numerator;    // benchmark names as reported ("BM_X/real_time")
    std::string denominator;
    std::string label;
  };

  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      // With repetitions, the median stands for the benchmark under both names ("..._median" and
      // the plain one); it is reported after the repetitions, so it replaces the last of them.
      if (run.aggregate_name == "median") {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Ratio& ratio : ratios_) {
      auto numerator = times_.find(ratio.numerator);
      auto denominator = times_.find(ratio.denominator);
      if (numerator == times_.end() || denominator == times_.end() || denominator->second <= 0) continue;
      std::printf("%s: %.3f\n", ratio.label.c_str(), numerator->second / denominator->second);
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> times_;
};

// Reads Google Benchmark's flags from the command line, runs the benchmarks they select with the
// ratios' reporter and shuts the library down.
inline void RunBenchmarks(int* argc, char** argv, std::vector<RatioReporter::Ratio> ratios) {
  benchmark::Initialize(argc, argv);
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

}  // namespace velmar::bench
