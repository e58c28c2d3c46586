#pragma once

// Greedy decoding: at every step the most likely token, until the end token,
// a runaway repetition or the token budget stops it.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "decode/argmax.hpp"
#include "kestrune/kestrune.hpp"

namespace kestrune::decode {

struct GreedyLimits {
    std::int64_t start_token = 0;  // fed at step 0 and first in the result
    std::int64_t end_token = 0;    // chosen, it ends decoding and is not kept
    std::size_t max_repeats = 0;   // more choices of one token in a row end decoding
    std::size_t max_length = 0;    // at most this many tokens after the start token
};

// One decoder run per step: `scores(previous_token, step)` runs the model and
// gives the scores of the next token, valid until the next call; `advance(step)`
// is called once a token is kept, before the next step, to carry the model's
// state (such as a key/value cache) forward.
template <class Stepper>
concept GreedyStepper = requires(Stepper& stepper, std::int64_t token, std::size_t step) {
    { stepper.scores(token, step) } -> std::same_as<EngineResult<std::span<const float>>>;
    { stepper.advance(step) } -> std::same_as<EngineResult<void>>;
};

// The kept tokens, the start token first. Reaching max_length is not an error;
// a failing step discards everything chosen so far.
template <GreedyStepper Stepper>
EngineResult<std::vector<std::int64_t>> greedy_decode(Stepper& stepper, const GreedyLimits& limits) {
    std::vector<std::int64_t> tokens{limits.start_token};
    std::optional<std::int64_t> previous;
    std::size_t repeats = 0;
    for (std::size_t step = 0; step < limits.max_length; ++step) {
        auto scores = stepper.scores(tokens.back(), step);
        if (!scores) return std::unexpected(std::move(scores.error()));
        const std::int64_t token = argmax_earlier_on_ties(*scores);
        if (token == limits.end_token) break;
        repeats = token == previous ? repeats + 1 : 1;
        if (repeats > limits.max_repeats) break;
        previous = token;
        tokens.push_back(token);
        if (auto advanced = stepper.advance(step); !advanced) return std::unexpected(std::move(advanced.error()));
    }
    return tokens;
}

}  // namespace kestrune::decode
