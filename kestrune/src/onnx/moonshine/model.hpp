#pragma once

// What a loaded Moonshine model holds, for its decoding.

#include <cstddef>
#include <cstdint>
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

}  // namespace onnx::moonshine

}  // namespace kestrune
