#pragma once

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kestrune::bench {

// CPU time of the calling thread: on a busy machine wall time is mostly
// waiting for a core, while this counts only the work itself.
inline double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times a decoding loop and bare runs of the same steps back to back in every
// iteration, so that a busy machine slows them alike, and reports the median of
// the per-iteration overheads in percent as the counter "overhead_pct".
// `loop` returns the decoder's result (an expected); `bare` returns an error
// text, empty when the runs succeeded.
template <typename Loop, typename Bare>
void measure_loop_over_bare(benchmark::State& state, Loop&& loop, Bare&& bare) {
    std::vector<double> percents;
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        auto result = loop();
        const double between = thread_cpu_seconds();
        const std::string error = bare();
        const double end = thread_cpu_seconds();
        if (!result || !error.empty()) {
            state.SkipWithError(result ? error.c_str() : result.error().text().c_str());
            return;
        }
        const double loop_seconds = between - start, bare_seconds = end - between;
        percents.push_back((loop_seconds - bare_seconds) / bare_seconds * 100.0);
    }
    double median = 0.0;
    if (!percents.empty()) {
        std::nth_element(percents.begin(), percents.begin() + percents.size() / 2, percents.end());
        median = percents[percents.size() / 2];
    }
    state.counters["overhead_pct"] = median;
}

}  // namespace kestrune::bench
