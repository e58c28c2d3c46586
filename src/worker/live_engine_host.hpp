/*
 * Declares the live EngineHost, which keeps at most one speech engine and replaces it only after a
 * new load succeeds.
 */
#pragma once

#include <optional>

#include "engine/speech_engine.hpp"
#include "worker/engine_host.hpp"

namespace sorvantel {

// The worker's engine over the engine front.
class LiveEngineHost : public EngineHost {
public:
    std::expected<void, std::string> load(const std::string& id, const std::optional<std::filesystem::path>& model_dir,
                                          std::function<void(std::string)> progress) override;
    std::expected<std::string, std::string> transcribe(std::span<const float> samples) override;
    void release() override;

private:
    // Empty before the first successful load and after release.
    std::optional<SpeechEngine> engine_;
};

}  // namespace sorvantel
