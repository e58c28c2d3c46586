/*
 * Counts a tensor's values from its shape before anything is allocated. Open sizes and totals past
 * the byte cap are rejected with an inference error that names the tensor and its shape.
 */
#include "onnx/tensor_size.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "error.hpp"

namespace kestrune::onnx {

EngineResult<std::size_t> checked_value_count(std::string_view name, std::span<const std::int64_t> shape,
                                              std::size_t value_size) {
    if (std::ranges::any_of(shape, [](std::int64_t size) { return size < 0; }))
        return std::unexpected(
            inference_error(fmt::format("{} of shape [{}] has an open size", name, fmt::join(shape, ", "))));
    // A zero size makes the whole count zero, whatever the other sizes are. Returning here also
    // keeps `n` from being zero in the division below.
    if (std::ranges::find(shape, 0) != shape.end()) return 0;

    const std::size_t max_values = MAX_TENSOR_BYTES / value_size;
    std::size_t count = 1;
    for (const std::int64_t size : shape) {
        const auto n = static_cast<std::size_t>(size);
        // Dividing instead of multiplying keeps the check itself from overflowing. With value_size
        // 4, max_values is 268435456, so for shape [65536, 8192] the count is 65536 after the
        // first size, and 65536 > 268435456 / 8192 = 32768 stops it at the second.
        if (count > max_values / n)
            return std::unexpected(inference_error(fmt::format("{} of shape [{}] is too large (more than {} MiB)", name,
                                                               fmt::join(shape, ", "), MAX_TENSOR_BYTES >> 20)));
        count *= n;
    }
    return count;
}

}  // namespace kestrune::onnx
