#pragma once

// From emitted transducer tokens to the engine's result: the spaced text, a
// time for every token and timed segments.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/kestrune.hpp"

namespace kestrune::decode {

inline constexpr float PARAKEET_FRAME_SECONDS = 0.08f;
inline constexpr float LAST_TOKEN_SECONDS = 0.05f;
inline constexpr float PARAKEET_SEGMENT_SHIFT_SECONDS = 0.25f;

// The token texts joined and spaced: white space at the very start, or before
// a non-word character or the end, goes; before a word character it becomes
// one ordinary space.
std::string join_tokens(std::span<const std::string> tokens);

// Encoder frame indices as seconds.
std::vector<float> frames_to_seconds(std::span<const std::size_t> frames);

std::vector<TranscriptionSegment> build_segments(std::span<const std::string> tokens,
                                                 std::span<const float> timestamps,
                                                 TimestampGranularity granularity);

// Moves every segment PARAKEET_SEGMENT_SHIFT_SECONDS earlier, not below 0.
void shift_segments(TranscriptionResult& result);

}  // namespace kestrune::decode
