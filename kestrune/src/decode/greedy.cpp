#include "decode/greedy.hpp"

#include <limits>

namespace kestrune::decode {

std::int64_t greedy_choice(std::span<const float> scores) {
    float best = -std::numeric_limits<float>::infinity();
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

}  // namespace kestrune::decode
