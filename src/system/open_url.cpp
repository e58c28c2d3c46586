/*
 * Hands a link to the shell only when it begins with a URL scheme: a letter, then letters, digits,
 * '+', '-' or '.', then a colon.
 */
#include "system/open_url.hpp"

namespace sorvantel {
namespace {

// scheme = letter *( letter / digit / "+" / "-" / "." ) ":"
bool starts_with_scheme(std::string_view link) {
    auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto colon = link.find(':');
    // Example: "mailto:a" passes, while "-x:y" fails on its first character and "abc" fails for
    // want of a colon.
    if (colon == std::string_view::npos || colon == 0 || !is_letter(link[0])) return false;
    for (char c : link.substr(1, colon - 1)) {
        if (!is_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

void open_url(std::string_view link, platform::Shell& shell) {
    if (starts_with_scheme(link)) shell.open_url(link);
}

}  // namespace sorvantel
