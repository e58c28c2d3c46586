/*
 * Builds the text of an error report from an AppError: the message, then its causes, with each
 * cause's later lines indented to sit under its first character.
 */
#include "main/app_error.hpp"

#include <string_view>

#include <fmt/format.h>

namespace sorvantel {
namespace {

// Appends `text` with every line after the first indented by `indent`.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        out.append(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        out += indent;
        start = end + 1;
    }
}

}  // namespace

std::string format_error_report(const AppError& error) {
    std::string out = "Error: " + error.message;
    if (!error.causes.empty()) {
        out += "\n\nCaused by:";
        if (error.causes.size() == 1) {
            out += "\n    ";
            append_indented(out, error.causes.front(), "    ");
        } else {
            for (std::size_t i = 0; i < error.causes.size(); ++i) {
                // The index is right-aligned in five columns, so with ": " each cause starts at
                // column seven, matching the seven-space indent; cause 0 begins "    0: ".
                out += fmt::format("\n{:>5}: ", i);
                append_indented(out, error.causes[i], "       ");
            }
        }
    }
    out += '\n';
    return out;
}

}  // namespace sorvantel
