#include "worker/live_engine_host.hpp"

#include <utility>

namespace sorvantel {

std::expected<void, std::string> LiveEngineHost::load(const std::string& id,
                                                      const std::optional<std::filesystem::path>& model_dir,
                                                      std::function<void(std::string)> progress) {
    // The new engine is complete before the old one goes, so a failed load
    // leaves the engine in use untouched.
    auto loaded = load_engine(id, model_dir, progress);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    release();
    engine_.emplace(std::move(*loaded));
    return {};
}

std::expected<std::string, std::string> LiveEngineHost::transcribe(std::span<const float> samples) {
    if (!engine_) return std::unexpected(std::string("transcription failed: no model is loaded"));
    return speech_to_text(*engine_, samples);
}

void LiveEngineHost::release() {
    if (!engine_) return;
    drop_speech_engine(std::move(*engine_));
    engine_.reset();
}

}  // namespace sorvantel
