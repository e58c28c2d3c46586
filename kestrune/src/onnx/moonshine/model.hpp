#pragma once

// What a loaded Moonshine model holds, for its decoding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kestrune/kestrune.hpp"
#include "onnx/moonshine/tokenizer.hpp"
#include "onnx/session.hpp"

namespace kestrune {

struct MoonshineModel::Parts {
    onnx::OnnxSession encoder;
    onnx::OnnxSession decoder;  // merged: the first step and, through its cache branch, every later one
    onnx::moonshine::MoonshineTokenizer tokenizer;
    std::vector<std::string> encoder_inputs;  // declared input names, in order
    std::vector<std::string> decoder_inputs;
    MoonshineVariant variant;
};

namespace onnx::moonshine {

struct DecoderGeometry {
    std::size_t layers;
    std::int64_t head_size;  // the last axis of every cache tensor
};

DecoderGeometry decoder_geometry(MoonshineVariant variant);

// The encoder's states ("last_hidden_state") for 16 kHz samples.
EngineResult<Tensor> encode(const MoonshineModel::Parts& model, std::span<const float> samples);

// Greedy decoding over the encoder's states of `sample_count` samples: the
// start token, then at most `max_length` chosen tokens.
EngineResult<std::vector<std::int64_t>> decode(const MoonshineModel::Parts& model, const Tensor& encoder_states,
                                               std::size_t sample_count, std::size_t max_length);

}  // namespace onnx::moonshine

}  // namespace kestrune
