#pragma once

#include <cstdint>

namespace sorvantel::testing {

// A loopback port that nothing listens on.
std::uint16_t closed_port();

}  // namespace sorvantel::testing
