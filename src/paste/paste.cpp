#include "paste/paste.hpp"

#include <array>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace sorvantel {
namespace {

using platform::KeyStroke;

// The generic Control key, not the left or right one.
constexpr std::array<KeyStroke, 4> CTRL_V{{
    {platform::KEY_CONTROL, false},
    {platform::KEY_V, false},
    {platform::KEY_V, true},
    {platform::KEY_CONTROL, true},
}};

constexpr std::array<KeyStroke, 2> ENTER{{
    {platform::KEY_RETURN, false},
    {platform::KEY_RETURN, true},
}};

}  // namespace

void real_sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::expected<void, std::string> send_keys(platform::KeyInjector& keys, std::span<const KeyStroke> strokes) {
    std::size_t injected = keys.inject(strokes);
    if (injected == strokes.size()) return {};
    return std::unexpected(fmt::format("{} injected {} of {} events", keys.mechanism(), injected, strokes.size()));
}

std::expected<void, std::string> paste_text(std::string_view text, platform::Clipboard& clipboard,
                                            platform::KeyInjector& keys, const SleepFn& sleep) {
    // Only text is kept; an unreadable or non-text clipboard is simply not restored.
    std::optional<std::string> saved;
    if (auto old = clipboard.read_text()) saved = std::move(*old);

    if (auto set = clipboard.set_text(text); !set) return set;
    sleep(PASTE_SETTLE_MS);

    std::uint64_t fetched_before = clipboard.fetch_count();
    if (auto sent = send_keys(keys, CTRL_V); !sent) return sent;
    sleep(PASTE_RESTORE_DELAY_MS);
    if (!saved) return {};

    // Where the target fetches the text on its own time, putting the old text
    // back before it did so would paste the old text instead.
    clipboard.wait_for_fetch(fetched_before, PASTE_FETCH_LIMIT_MS - PASTE_RESTORE_DELAY_MS);
    return clipboard.set_text(*saved);
}

std::expected<void, std::string> send_enter(platform::KeyInjector& keys, const SleepFn& sleep) {
    sleep(AUTO_SEND_DELAY_MS);
    return send_keys(keys, ENTER);
}

}  // namespace sorvantel
