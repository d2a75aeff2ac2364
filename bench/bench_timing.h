// Timing shared by the benchmarks: the best of a few runs, so that a busy
// machine disturbs the figure as little as possible.
#ifndef ZORVIK_BENCH_BENCH_TIMING_H_
#define ZORVIK_BENCH_BENCH_TIMING_H_

#include <chrono>
#include <type_traits>

namespace zorvik::bench {

inline constexpr int kRuns = 3;

// Seconds of the fastest of kRuns runs of run(). A run that returns a bool
// reports failure with false, and then the result is -1.
template <typename Run>
double BestSeconds(Run run) {
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if constexpr (std::is_void_v<std::invoke_result_t<Run&>>) {
      run();
    } else if (!run()) {
      return -1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace zorvik::bench

#endif  // ZORVIK_BENCH_BENCH_TIMING_H_
