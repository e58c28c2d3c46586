/*
 * Repairs the UTF-8 first, so counting and cutting work on whole characters, and doubles
 * underscores last, so a cut never splits a character or a doubled pair.
 */
#include "platform/linux/gtk/menu_label.hpp"

#include <memory>

#include <glib.h>

namespace sorvantel::platform::gtk {
namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

}  // namespace

std::string menu_label(std::string_view text) {
    const std::unique_ptr<gchar, decltype(&g_free)> valid(
        g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), &g_free);
    std::string_view shown(valid.get());
    const bool shortened = g_utf8_strlen(shown.data(), -1) > MENU_LABEL_MAX_CHARS;
    if (shortened) {
        // One character fewer than the limit is kept, so the ellipsis brings it to the limit: 59
        // characters plus "…" make 60.
        const gchar* end = g_utf8_offset_to_pointer(shown.data(), MENU_LABEL_MAX_CHARS - 1);
        shown = shown.substr(0, static_cast<std::size_t>(end - shown.data()));
    }
    std::string label;
    label.reserve(shown.size() + ELLIPSIS.size());
    for (const char c : shown) {
        if (c == '_') label += '_';
        label += c;
    }
    if (shortened) label += ELLIPSIS;
    return label;
}

}  // namespace sorvantel::platform::gtk
