#pragma once

#include <chrono>

namespace sorvantel {

// Seconds from `start` until now on the monotonic clock; never negative.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() > 0 ? elapsed.count() : 0.0;
}

}  // namespace sorvantel
