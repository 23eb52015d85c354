#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The console report that also keeps each benchmark's time (the median when runs are
// repeated), so a benchmark can print the ratios of its pairs afterwards.
class TimeRecorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || run.run_type == Run::RT_Iteration) {
        seconds_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
  }

  // The time of "name/argument", or nothing when that benchmark did not run.
  std::optional<double> time(const std::string& name, const std::string& argument) const {
    auto found = seconds_.find(name + "/" + argument);
    if (found == seconds_.end()) {
      return std::nullopt;
    }
    return found->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

// Runs the registered benchmarks with the recorder, then `summarise(recorder)`.
template <typename Summarise>
int run_benchmarks(int argc, char** argv, Summarise summarise) {
  benchmark::Initialize(&argc, argv);
  TimeRecorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  summarise(recorder);
  benchmark::Shutdown();
  return 0;
}
