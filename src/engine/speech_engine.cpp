/*
 * Maps a model id to one of two kestrune model types held in a variant, and drives loading,
 * warm-up and recognition through it. load_engine finds the folder (given, or through the
 * catalogue and ensure_installed), calls open_engine and then warm_up, which runs speech_to_text
 * on one second of zero samples. If warm-up fails, the engine is dropped before the error is
 * returned. speech_to_text dispatches on the variant, gives Moonshine a token budget from
 * moonshine_max_length, and turns every engine error into a finished message.
 */
#include "engine/speech_engine.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "diagnostics/log.hpp"
#include "engine/elapsed.hpp"
#include "models/catalogue.hpp"
#include "models/download.hpp"
#include "base/unicode_text.hpp"
#include "base/saturating_cast.hpp"

namespace sorvantel {
namespace {

// Both Parakeet ids load the same way with int8 quantization, while Moonshine base loads
// unquantized; any other id is an unknown model.
constexpr std::string_view PARAKEET_V3 = "parakeet-v3";
constexpr std::string_view PARAKEET_V2 = "parakeet-v2";
constexpr std::string_view MOONSHINE_BASE = "moonshine-base";

// Token budget per second of audio, by Moonshine variant index.
constexpr std::array<float, 9> MOONSHINE_TOKENS_PER_SECOND = {6, 13, 13, 13, 13, 8, 13, 6, 6};

// Merges the lambdas into one visitor, so std::visit picks the call by the model's type.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

std::string unknown_model_error(std::string_view model_id) { return fmt::format("unknown model id: {}", model_id); }

std::string load_error(std::string_view model_id, const kestrune::EngineError& error) {
    return fmt::format("failed to load {}: {}", model_id, error.text());
}

std::string transcription_error(const kestrune::EngineError& error) {
    return fmt::format("transcription failed: {}", error.text());
}

}  // namespace

std::uint64_t moonshine_max_length(std::size_t sample_count, kestrune::MoonshineVariant variant) {
    // 32-bit float arithmetic throughout, as the budget was tuned with it:
    // 16,800 samples give 6.2999997 tokens, so 7.
    const float seconds = static_cast<float>(sample_count) / static_cast<float>(kestrune::TARGET_SAMPLE_RATE);
    // The variant's value indexes the table directly, so it must stay below the table's nine
    // entries.
    const float tokens = std::ceil(seconds * MOONSHINE_TOKENS_PER_SECOND[static_cast<std::size_t>(variant)]);
    // Zero samples give a zero-token budget, since ceil(0) is 0.
    return saturating_cast<std::uint64_t>(tokens);
}

std::expected<SpeechEngine, std::string> open_engine(std::string_view model_id, const std::filesystem::path& model_dir) {
    if (model_id == PARAKEET_V3 || model_id == PARAKEET_V2) {
        auto model = kestrune::ParakeetModel::load(model_dir, kestrune::Quantization::Int8);
        if (!model) return std::unexpected(load_error(model_id, model.error()));
        return SpeechEngine{std::move(*model)};
    }
    if (model_id == MOONSHINE_BASE) {
        auto model = kestrune::MoonshineModel::load(model_dir, kestrune::MoonshineVariant::Base,
                                                    kestrune::Quantization::None);
        if (!model) return std::unexpected(load_error(model_id, model.error()));
        return SpeechEngine{std::move(*model)};
    }
    return std::unexpected(unknown_model_error(model_id));
}

std::expected<SpeechEngine, std::string> load_engine(std::string_view model_id,
                                                     const std::optional<std::filesystem::path>& model_dir,
                                                     const ProgressFn& progress) {
    std::filesystem::path dir;
    // A given folder is used as it is, with no catalogue lookup, no download and no progress
    // reports.
    if (model_dir) {
        dir = *model_dir;
    } else {
        const ModelInfo* entry = find_model(model_id);
        // An id that is not in the catalogue fails here, before any download starts.
        if (entry == nullptr) return std::unexpected(unknown_model_error(model_id));
        auto installed = ensure_installed(*entry, progress);
        if (!installed) return std::unexpected(std::move(installed.error()));
        dir = std::move(*installed);
    }

    // The load time covers opening the model only, not finding or downloading it.
    const auto start = std::chrono::steady_clock::now();
    auto engine = open_engine(model_id, dir);
    if (!engine) return std::unexpected(std::move(engine.error()));
    log("{} loaded in {:.2f}s", model_id, seconds_since(start));

    auto warm = warm_up(*engine);
    if (!warm) {
        // The opened engine is released before the error goes back to the caller.
        drop_speech_engine(std::move(*engine));
        return std::unexpected(std::move(warm.error()));
    }
    log("warmed up in {:.2f}s", *warm);
    return engine;
}

std::expected<double, std::string> warm_up(const SpeechEngine& engine) {
    const auto start = std::chrono::steady_clock::now();
    {
        const std::vector<float> silence(kestrune::TARGET_SAMPLE_RATE, 0.0f);
        auto text = speech_to_text(engine, silence);
        // The recognised text is thrown away; only a failure matters here.
        if (!text) return std::unexpected(std::move(text.error()));
    }
    return seconds_since(start);
}

std::expected<std::string, std::string> speech_to_text(const SpeechEngine& engine, std::span<const float> samples) {
    auto result = std::visit(
        Overloaded{
            [&](const kestrune::ParakeetModel& model) { return model.recognize(samples); },
            [&](const kestrune::MoonshineModel& model) {
                // Moonshine gets a budget that grows with the utterance's length, and Parakeet
                // takes none.
                return model.recognize(samples, moonshine_max_length(samples.size(), model.variant()));
            },
        },
        engine.model);
    // Both lambdas must return the same type for std::visit, so one error path covers either
    // model.
    if (!result) return std::unexpected(transcription_error(result.error()));
    // The trimmed view points into result, so it is copied into a new string before result goes
    // away.
    return std::string(text::trim_white_space(result->text));
}

// Taking the engine by value means the caller's engine is moved in and destroyed at the closing
// brace.
void drop_speech_engine(SpeechEngine engine) {
    // The models release their sessions and tables as `engine` goes.
    (void)engine;
}

}  // namespace sorvantel
