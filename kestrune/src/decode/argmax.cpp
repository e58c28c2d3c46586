/*
 * Two linear scans for the index of the greatest score, which differ only in how ties and NaN
 * scores are treated.
 */
#include "decode/argmax.hpp"

#include <algorithm>
#include <limits>

namespace kestrune::decode {

std::int64_t argmax_earlier_on_ties(std::span<const float> scores) {
    float best = -std::numeric_limits<float>::infinity();
    // For example, {1, 3, 3} gives 1, because the second 3 is not strictly greater than the first.
    std::int64_t chosen = 0;
    for (std::size_t index = 0; index < scores.size(); ++index) {
        // A strict comparison: ties keep the earlier index and NaN never wins.
        if (scores[index] > best) {
            best = scores[index];
            chosen = static_cast<std::int64_t>(index);
        }
    }
    return chosen;
}

std::optional<std::size_t> argmax_later_on_ties(std::span<const float> scores, std::size_t considered) {
    const std::size_t count = std::min(scores.size(), considered);
    if (count == 0) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < count; ++i)
        if (!(scores[best] > scores[i])) best = i;
    return best;
}

}  // namespace kestrune::decode
