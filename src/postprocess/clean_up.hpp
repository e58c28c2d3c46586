#pragma once

#include <functional>
#include <optional>
#include <string>

#include "postprocess/app_class.hpp"
#include "postprocess/shared_vocabulary.hpp"
#include "settings/settings.hpp"

namespace sorvantel {

// What the clean-up steps need beyond the text and the settings.
struct CleanUpContext {
    // Learns from each text, is saved, and corrects the text.
    SharedVocabulary& vocabulary;
    // Asked once, after the vocabulary step: the application that will receive the text.
    std::function<AppClass()> foreground_app_class;
    // The language model's rewrite of a text, or nothing.
    std::function<std::optional<std::string>(const std::string& text, const std::string& model)> polish;
};

struct CleanedText {
    std::string text;
    // The receiving application's class, for the paste.
    AppClass app_class;
};

// The clean-up chain in its fixed order: scratch commands, fillers, voice
// commands, the vocabulary, the application's style, polish. Each step runs
// only when its setting is on; polish also needs a model.
CleanedText clean_up(std::string text, const Settings& settings, const CleanUpContext& context);

}  // namespace sorvantel
