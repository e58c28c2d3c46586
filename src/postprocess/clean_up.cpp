/*
 * Runs dictated text through the clean-up steps whose settings are on, in a fixed order, and
 * returns it with the receiving application's class, which is asked for even when the style step
 * is off.
 */
#include "postprocess/clean_up.hpp"

#include <mutex>
#include <utility>

#include "postprocess/app_style.hpp"
#include "postprocess/filler_words.hpp"
#include "postprocess/scratch_commands.hpp"
#include "postprocess/vocabulary_file.hpp"
#include "postprocess/voice_commands.hpp"

namespace sorvantel {

CleanedText clean_up(std::string text, const Settings& settings, const CleanUpContext& context) {
    if (settings.voice_commands) text = apply_scratch_commands(text);
    if (settings.remove_fillers) text = drop_fillers(text);
    if (settings.voice_commands) text = apply_voice_commands(text);
    if (settings.learn_vocabulary) {
        // Held across learning, saving and applying, so no other holder of this mutex can change
        // the vocabulary between those steps.
        std::lock_guard lock(context.vocabulary.mutex);
        learn_spellings(context.vocabulary.value, text);
        save_vocabulary(context.vocabulary.value);
        text = apply_vocabulary(context.vocabulary.value, text);
    }
    const AppClass app_class = context.foreground_app_class();
    if (settings.context_aware) text = apply_app_style(text, app_class);
    if (settings.polish && !settings.polish_model.empty()) {
        // A failed or rejected polish leaves the text as the earlier steps made it.
        if (auto polished = context.polish(text, settings.polish_model)) text = std::move(*polished);
    }
    return {std::move(text), app_class};
}

}  // namespace sorvantel
