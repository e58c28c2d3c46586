#include "paste/paste.hpp"

#include <array>
#include <memory>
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

// Where Ctrl+V does not paste (X terminals).
constexpr std::array<KeyStroke, 4> SHIFT_INSERT{{
    {platform::KEY_SHIFT, false},
    {platform::KEY_INSERT, false},
    {platform::KEY_INSERT, true},
    {platform::KEY_SHIFT, true},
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

std::expected<void, std::string> paste_text(std::string_view text, platform::PasteTarget target,
                                            platform::Clipboard& clipboard, platform::KeyInjector& keys,
                                            const SleepFn& sleep) {
    // A clipboard that could not be saved is simply not restored.
    std::unique_ptr<platform::SavedClipboard> saved = clipboard.save(target);

    if (auto set = clipboard.set_text(text, target); !set) return set;
    sleep(PASTE_SETTLE_MS);

    std::uint64_t fetched_before = clipboard.fetch_count();
    const bool shift_insert = clipboard.paste_keys(target) == platform::PasteKeys::ShiftInsert;
    if (auto sent = send_keys(keys, shift_insert ? std::span<const KeyStroke>(SHIFT_INSERT) : CTRL_V); !sent)
        return sent;
    sleep(PASTE_RESTORE_DELAY_MS);
    if (!saved) return {};

    // Where the target fetches the text on its own time, putting the old
    // content back before it did so would paste the old content instead.
    clipboard.wait_for_fetch(fetched_before, PASTE_FETCH_LIMIT_MS - PASTE_RESTORE_DELAY_MS);
    return clipboard.restore(std::move(saved));
}

std::expected<void, std::string> send_enter(platform::KeyInjector& keys, const SleepFn& sleep) {
    sleep(AUTO_SEND_DELAY_MS);
    return send_keys(keys, ENTER);
}

}  // namespace sorvantel
