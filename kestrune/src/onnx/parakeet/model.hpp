#pragma once

// The Parakeet TDT transducer: its loaded networks and the greedy search.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kestrune/kestrune.hpp"
#include "onnx/session.hpp"

namespace kestrune {

struct ParakeetModel::Parts {
    onnx::OnnxSession encoder;
    onnx::OnnxSession decoder_joint;
    onnx::OnnxSession preprocessor;
    std::vector<std::string> vocab;
    std::size_t vocab_size = 0;
    std::int32_t blank_idx = 0;
};

namespace onnx::parakeet {

// Zero samples (0.25 s) put before the audio.
inline constexpr std::size_t PARAKEET_LEAD_IN_SAMPLES = 4000;
// The most tokens emitted while the search stays on one encoder frame.
inline constexpr std::size_t MAX_SYMBOLS_PER_FRAME = 10;

struct ParakeetBatchResult {
    std::string text;
    std::vector<float> timestamps;
    std::vector<std::string> tokens;
};

// Runs the three networks on a batch: `waveforms` holds lengths.size() rows
// of equal length, `lengths` each row's sample count.
EngineResult<std::vector<ParakeetBatchResult>> infer(const ParakeetModel::Parts& model, std::vector<float> waveforms,
                                                     std::vector<std::int64_t> lengths);

struct GreedyTokens {
    std::vector<std::int32_t> ids;
    std::vector<std::size_t> frames;  // the encoder frame of each id
};

// The greedy transducer search over one row's encoder frames, laid out as
// `frame_count` rows of `width` values.
EngineResult<GreedyTokens> greedy_search(const ParakeetModel::Parts& model, std::span<const float> frames,
                                         std::size_t width, std::size_t frame_count);

}  // namespace onnx::parakeet
}  // namespace kestrune
