#pragma once

// Runs the registered benchmarks with the console output and keeps each one's best time
// over its repetitions (the machine may be shared: the best run shows what the code
// can do), so that a program can print ratios between them at the end of the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration) {
        const auto [entry, added] = m_best.emplace(name, seconds);
        if (!added && seconds < entry->second) entry->second = seconds;
      } else if (run.aggregate_name == "median") {
        m_median[name] = seconds;  // all there is with --benchmark_report_aggregates_only
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Best seconds per iteration, or 0 if it did not run.
  double Seconds(const std::string& name) const {
    if (const auto found = m_best.find(name); found != m_best.end()) return found->second;
    const auto found = m_median.find(name);
    return found == m_median.end() ? 0 : found->second;
  }
  // Prints "label: a / b" when both ran.
  void PrintRatio(const char* label, const std::string& numerator, const std::string& denominator) const {
    const double a = Seconds(numerator), b = Seconds(denominator);
    if (a > 0 && b > 0) std::printf("%-58s %.3f\n", label, a / b);
  }

 private:
  std::map<std::string, double> m_best;
  std::map<std::string, double> m_median;
};
