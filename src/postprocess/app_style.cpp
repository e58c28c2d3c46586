#include "postprocess/app_style.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"

namespace sorvantel {
namespace {

// Dots first, then white space, once each: "done.\n" keeps its dot.
std::string without_final_dots(std::string_view text) {
    const std::size_t keep = text.find_last_not_of('.');
    text = keep == std::string_view::npos ? std::string_view() : text.substr(0, keep + 1);
    return std::string(text::trim_end_white_space(text));
}

}  // namespace

std::string apply_app_style(std::string_view text, AppClass app_class) {
    switch (app_class) {
        case AppClass::CodeOrTerminal:
            return without_final_dots(text);
        case AppClass::Chat: {
            // Sentence ends are ASCII, so counting bytes counts characters.
            const auto sentence_ends = std::count_if(text.begin(), text.end(), [](char c) {
                return text::is_sentence_end(static_cast<unsigned char>(c));
            });
            if (sentence_ends == 1 && text.ends_with('.')) return without_final_dots(text);
            return std::string(text);
        }
        case AppClass::Other:
            break;
    }
    return std::string(text);
}

}  // namespace sorvantel
