/*
 * Builds a mailto link that opens a prefilled bug report. The body gathers the user's problem
 * text, the program version, the operating system with the processor architecture fixed at compile
 * time, the chosen settings and the recent events. Subject and body are percent-encoded separately
 * before being placed in the query.
 */
#include "diagnostics/bug_report.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace sorvantel {
namespace {

constexpr std::string_view SUPPORT_ADDRESS = SORVANTEL_SUPPORT_ADDRESS;
constexpr std::string_view SUBJECT = "Sorvantel " SORVANTEL_VERSION " bug report";
constexpr std::string_view UNKNOWN_OS = "unknown";
constexpr std::string_view NO_EVENTS = "none recorded";
constexpr std::string_view EVENT_SEPARATOR = "\n  ";

#if defined(__x86_64__)
constexpr std::string_view ARCHITECTURE = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view ARCHITECTURE = "aarch64";
#else
#error "unknown processor architecture"
#endif

// Trims ASCII white space only; an all-space or empty text gives an empty view.
std::string_view trim_spaces(std::string_view text) {
    constexpr std::string_view spaces = " \t\n\v\f\r";
    auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

std::string os_text(platform::Shell& shell) {
    auto version = shell.os_version();
    // A missing, non-UTF-8 or blank version string is reported as "unknown".
    if (!version || !is_valid_utf8(*version)) return std::string(UNKNOWN_OS);
    auto trimmed = trim_spaces(*version);
    return trimmed.empty() ? std::string(UNKNOWN_OS) : std::string(trimmed);
}

std::string joined_events(const RecentEvents& events) {
    auto messages = events.snapshot();
    if (messages.empty()) return std::string(NO_EVENTS);
    std::string out;
    for (const auto& message : messages) {
        // The separator, a line break and two spaces, matches the indent before the first event in
        // the body's format, so every event line is indented alike.
        if (!out.empty()) out += EVENT_SEPARATOR;
        out += message;
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Only a capacity hint: each byte that needs encoding takes three characters, so a space
    // becomes "%20" and the two-byte "é" becomes "%C3%A9".
    out.reserve(text.size() * 2);
    for (unsigned char byte : text) {
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += static_cast<char>(byte);
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string bug_report_url(std::string_view problem, const Settings& settings, platform::Shell& shell,
                           const RecentEvents& events) {
    std::string body = fmt::format(
        "What happened:\n{}\n\n---\nSorvantel {}\nOS: {} ({})\nModel: {}\nHold key: {}\n"
        "Options: fillers={} commands={} context={} autosend={} polish={}\nRecent events:\n  {}\n",
        problem, SORVANTEL_VERSION, os_text(shell), ARCHITECTURE, settings.model, settings.key,
        settings.remove_fillers, settings.voice_commands, settings.context_aware, settings.auto_send,
        settings.polish, joined_events(events));
    // Encoding the body keeps a '&' or '#' typed in the problem text from cutting the body
    // parameter short.
    return fmt::format("mailto:{}?subject={}&body={}", SUPPORT_ADDRESS, percent_encode(SUBJECT),
                       percent_encode(body));
}

}  // namespace sorvantel
