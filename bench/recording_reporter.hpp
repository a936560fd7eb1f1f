#pragma once
// The console report of Google Benchmark, keeping each run's counters (the median's, when a run
// is repeated) so that a benchmark program can print ratios between runs once they have all
// finished.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesper::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        counters_[run.benchmark_name()] = run.counters;
      } else if (run.aggregate_name == "median") {
        // With repetitions the median, reported after them, stands for the run.
        counters_[run.run_name.str()] = run.counters;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A counter's final value (rates already divided by time) from the first run whose name starts
  // with `run`, so that suffixes such as "/real_time" need not be spelled out.
  std::optional<double> counter(const std::string& run, const std::string& name) const {
    for (const auto& [run_name, counters] : counters_) {
      if (run_name.compare(0, run.size(), run) != 0) continue;
      const auto value = counters.find(name);
      if (value == counters.end()) return std::nullopt;
      return value->second.value;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, benchmark::UserCounters> counters_;
};

}  // namespace vesper::bench
