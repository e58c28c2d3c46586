#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

namespace kestrune::bench {

// CPU time of the calling thread: on a busy machine wall time is mostly
// waiting for a core, while this counts only the work itself.
inline double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A decoding loop timed back to back with bare runs of the same steps, once per
// iteration; the result is the median of the per-iteration overheads.
class LoopOverhead {
public:
    // `loop` and `bare` are the CPU seconds of one loop and of its bare runs.
    void add(double loop, double bare) { percents_.push_back((loop - bare) / bare * 100.0); }

    double median_percent() {
        if (percents_.empty()) return 0.0;
        std::nth_element(percents_.begin(), percents_.begin() + percents_.size() / 2, percents_.end());
        return percents_[percents_.size() / 2];
    }

private:
    std::vector<double> percents_;
};

}  // namespace kestrune::bench
