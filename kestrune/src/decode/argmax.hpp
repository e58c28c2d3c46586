#pragma once

// The index of the greatest score, under the two tie rules the decoders keep:
// the models' texts depend on which index wins among equal scores and how a
// NaN score is passed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrune::decode {

// Ties keep the earlier index and a NaN score is never chosen; 0 when no
// score is above minus infinity, or there is none. Moonshine's greedy choice.
std::int64_t argmax_earlier_on_ties(std::span<const float> scores);

// Ties go to the later index: each score is taken unless the one held is
// greater, so a NaN is taken and the score after it takes over from it. Only
// the first `considered` scores count (a transducer's joint puts the duration
// scores after the tokens'); none when no score counts. Parakeet's token choice.
std::optional<std::size_t> argmax_later_on_ties(std::span<const float> scores, std::size_t considered);

}  // namespace kestrune::decode
