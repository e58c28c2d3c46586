#include "postprocess/app_class.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "base/unicode_text.hpp"
#include "platform/foreground_app.hpp"

namespace sorvantel {
namespace {

constexpr std::array<std::string_view, 20> CODE_APP_NAMES = {
    "terminal", "iterm",   "wezterm", "warp",  "alacritty", "kitty", "ghostty", "code", "cursor", "xcode",
    "intellij", "pycharm", "clion",   "rider", "goland",    "webstorm", "sublime", "zed", "nova", "fleet",
};

constexpr std::array<std::string_view, 10> CHAT_APP_NAMES = {
    "slack", "discord", "messages", "telegram", "signal", "whatsapp", "messenger", "element", "zulip", "mattermost",
};

// Linux executables of terminals and editors whose names hold none of the
// names above. Compared with the whole stem: "st" or "foot" as substrings
// would catch unrelated programs.
constexpr std::array<std::string_view, 14> LINUX_CODE_EXECUTABLES = {
    "konsole", "xterm", "uxterm", "rxvt", "urxvt", "terminator", "tilix",
    "foot",    "footclient", "st", "kgx", "ptyxis", "idea", "codium",
};

constexpr std::string_view OWN_NAME = "sorvantel";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last non-empty component of the path, or empty when there is none.
std::string_view last_component(std::string_view path) {
    while (!path.empty()) {
        while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
        const auto cut = std::find_if(path.rbegin(), path.rend(), is_separator).base();
        std::string_view name = path.substr(static_cast<std::size_t>(cut - path.begin()));
        if (name != ".") return name;
        path.remove_suffix(name.size());
    }
    return {};
}

// The name up to its last "."; ".." and names whose only "." comes first are whole.
std::string_view file_stem(std::string_view name) {
    if (name == "..") return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

bool contains_any(std::string_view haystack, std::span<const std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return haystack.find(needle) != std::string_view::npos; });
}

}  // namespace

AppClass classify_executable(std::string_view path) {
    const std::string_view name = last_component(path);
    if (name.empty()) return AppClass::Other;
    const std::string_view stem = file_stem(name);
    const std::string lowered = text::to_lower(stem);
    // Only ASCII letters lower to the letters of the own name, so this compares
    // the stem's ASCII letters without regard to case.
    if (lowered == OWN_NAME) return AppClass::Other;
    if (contains_any(lowered, CODE_APP_NAMES)) return AppClass::CodeOrTerminal;
    if (std::find(LINUX_CODE_EXECUTABLES.begin(), LINUX_CODE_EXECUTABLES.end(), lowered) !=
        LINUX_CODE_EXECUTABLES.end())
        return AppClass::CodeOrTerminal;
    if (contains_any(lowered, CHAT_APP_NAMES)) return AppClass::Chat;
    return AppClass::Other;
}

AppClass foreground_app_class(platform::ForegroundApp& foreground) {
    const auto path = foreground.executable_path();
    if (!path) return AppClass::Other;
    return classify_executable(*path);
}

}  // namespace sorvantel
