#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace sorvantel {

// Owns the worker's speech engine. Only the worker thread uses it.
class EngineHost {
public:
    virtual ~EngineHost() = default;

    // Loads model `id` (from `model_dir` when given) completely, and only then
    // releases the engine in use and keeps the new one; on failure the engine
    // in use stays. `progress` receives download progress texts.
    virtual std::expected<void, std::string> load(const std::string& id,
                                                  const std::optional<std::filesystem::path>& model_dir,
                                                  std::function<void(std::string)> progress) = 0;

    // The trimmed transcript of 16 kHz mono samples, possibly empty; an
    // error's message begins "transcription failed: ".
    virtual std::expected<std::string, std::string> transcribe(std::span<const float> samples) = 0;

    // Releases the engine in use.
    virtual void release() = 0;
};

}  // namespace sorvantel
