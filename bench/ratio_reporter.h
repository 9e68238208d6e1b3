#pragma once

// Runs the registered benchmarks with the console output and keeps each one's time of
// every repetition, so that a program can print, at the end of the same run, each
// benchmark's median and range and the ratios between two of them: the ratio of each
// pair of repetitions (the n-th of one with the n-th of the other), as their median and
// range. The machine may be shared: the range shows how much that moved the figures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Median and range of a set of figures.
struct Spread {
  double median = 0, low = 0, high = 0;
  size_t count = 0;

  static Spread Of(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    s.count = n;
    return s;
  }
  // "median (range low-high, n runs)"
  void Print(const char* format) const {
    std::printf(format, median);
    std::printf(" (range ");
    std::printf(format, low);
    std::printf("-");
    std::printf(format, high);
    std::printf(", %zu run%s)", count, count == 1 ? "" : "s");
  }
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      m_seconds[run.run_name.function_name].push_back(seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Seconds per iteration of every repetition, in order; empty if it did not run.
  std::vector<double> Times(const std::string& name) const {
    const auto found = m_seconds.find(name);
    return found == m_seconds.end() ? std::vector<double>{} : found->second;
  }
  // Median seconds per iteration, or 0 if it did not run.
  double Seconds(const std::string& name) const { return Spread::Of(Times(name)).median; }
  // Prints "label: median (range, runs)" of numerator / denominator when both ran.
  void PrintRatio(const char* label, const std::string& numerator, const std::string& denominator) const {
    const std::vector<double> a = Times(numerator), b = Times(denominator);
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (b[i] > 0) ratios.push_back(a[i] / b[i]);
    if (ratios.empty()) return;
    std::printf("%-58s ", label);
    Spread::Of(ratios).Print("%.3f");
    std::printf("\n");
  }

 private:
  std::map<std::string, std::vector<double>> m_seconds;
};
