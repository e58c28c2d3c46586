#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sorvantel {

// What the command line sets for the worker, over the settings.
struct WorkerOptions {
    // Loads the model from this folder in place of the catalogue's.
    std::optional<std::filesystem::path> model_dir;
    // The hold key whose name the ready text shows.
    std::optional<std::string> key;
    // No cue is played, whatever the settings say.
    bool no_sound = false;
};

}  // namespace sorvantel
