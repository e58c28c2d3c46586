#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string_view>

namespace sorvantel::fuzz {

// A broken promise of the reader: says which and leaves the input to libFuzzer.
inline void require(bool kept, const char* promise) {
    if (kept) return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace sorvantel::fuzz
