#pragma once

#include <chrono>
#include <functional>

namespace sorvantel::testing {

// Asks `probe` until it holds, `step` apart, for at most `limit`; true when it held.
bool eventually(const std::function<bool()>& probe, std::chrono::milliseconds limit, std::chrono::milliseconds step);

}  // namespace sorvantel::testing
