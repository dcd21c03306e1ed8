// A console reporter that also prints, once every benchmark has run, how the times per iteration
// of chosen benchmarks compare: one line per ratio, "<label>: <numerator / denominator>".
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
      // With repetitions, the median aggregate stands for the benchmark ("..._median").
      // Keyed by the name without the aggregate's suffix: the median, reported after the
      // repetitions, replaces them.
      if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")) {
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

}  // namespace velmar::bench
