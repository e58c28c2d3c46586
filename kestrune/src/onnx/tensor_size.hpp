#pragma once

// Sizes a model declares or gives are outside data: one is checked before it
// sizes an allocation, so a hostile or broken model gets an error, not an
// out-of-memory abort.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kestrune/kestrune.hpp"

namespace kestrune::onnx {

// Far above what any speech model's states or outputs take.
inline constexpr std::size_t MAX_TENSOR_BYTES = std::size_t{1} << 30;

// The number of values of a tensor `name` of `shape`, each `value_size` bytes.
// Inference "{name} of shape [...] is too large (more than 1024 MiB)" when the
// whole would pass MAX_TENSOR_BYTES, "... has an open size" for a negative size.
EngineResult<std::size_t> checked_value_count(std::string_view name, std::span<const std::int64_t> shape,
                                              std::size_t value_size);

}  // namespace kestrune::onnx
