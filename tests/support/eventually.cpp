/*
 * Polls a predicate until it holds or a steady-clock deadline passes, sleeping step between tries.
 */
#include "support/eventually.hpp"

#include <thread>

namespace sorvantel::testing {

bool eventually(const std::function<bool()>& probe, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The probe runs before the deadline check, so it is always asked at least once; a limit
        // of 0 gives exactly one try.
        if (probe()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace sorvantel::testing
