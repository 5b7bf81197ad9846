#pragma once

// What the benchmark programs share: the median of rounds, the process's peak
// memory, and one output line per measure:
//   bench NAME MEASURE: ours=VALUE UNIT other=VALUE UNIT ratio=OURS/OTHER

#include <sys/resource.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace tidewell::bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median time of `rounds` runs of `work`, in milliseconds.
template <typename Work>
double medianMilliseconds(int rounds, Work work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  return median(std::move(times));
}

// The largest resident size the process has had, in megabytes.
inline double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

inline void printMeasure(const char* bench, const char* measure, double ours, double other, const char* unit) {
  std::printf("bench %s %s: ours=%.2f %s other=%.2f %s ratio=%.3f\n", bench, measure, ours, unit, other, unit,
              other > 0 ? ours / other : 0.0);
  std::fflush(stdout);
}

}  // namespace tidewell::bench
