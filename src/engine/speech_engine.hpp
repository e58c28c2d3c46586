#pragma once

// The program's one door to the speech engine: load a model by id (or from a
// folder), warm it up, and turn 16 kHz mono samples into trimmed text.
// Every error is a finished message for the user; it carries no cause.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kestrune/kestrune.hpp"
#include "models/progress.hpp"

namespace sorvantel {

// A loaded, warmed-up model. It has one owner at a time (moved, never
// copied) and is used by its owner's thread only.
struct SpeechEngine {
    std::variant<kestrune::ParakeetModel, kestrune::MoonshineModel> model;
};

// Finds the model (the catalogue and, when it is not installed, a download
// reported through `progress`) unless `model_dir` is given, then opens it
// from that folder and runs one warm-up. Logs "{id} loaded in {:.2f}s" and
// "warmed up in {:.2f}s".
std::expected<SpeechEngine, std::string> load_engine(std::string_view model_id,
                                                     const std::optional<std::filesystem::path>& model_dir,
                                                     const ProgressFn& progress);

// Loads the model named by `model_id` from `model_dir`, without warm-up.
std::expected<SpeechEngine, std::string> open_engine(std::string_view model_id, const std::filesystem::path& model_dir);

// Recognises one second of silence once; gives the seconds it took.
std::expected<double, std::string> warm_up(const SpeechEngine& engine);

// One utterance of mono samples at kestrune::TARGET_SAMPLE_RATE to text,
// trimmed of Unicode white space at both ends; possibly empty.
std::expected<std::string, std::string> speech_to_text(const SpeechEngine& engine, std::span<const float> samples);

// Releases the engine's networks and tables.
void drop_speech_engine(SpeechEngine engine);

// The Moonshine token budget for `sample_count` samples: seconds of audio
// times the variant's tokens per second, rounded up.
std::uint64_t moonshine_max_length(std::size_t sample_count, kestrune::MoonshineVariant variant);

}  // namespace sorvantel
