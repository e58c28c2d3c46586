#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clipboard.hpp"
#include "platform/key_injector.hpp"

namespace sorvantel {

// Wait between setting the clipboard and sending Ctrl+V.
inline constexpr std::chrono::milliseconds PASTE_SETTLE_MS{20};
// Wait after Ctrl+V before the previous clipboard text is put back.
inline constexpr std::chrono::milliseconds PASTE_RESTORE_DELAY_MS{150};
// Where the target application fetches the text itself after Ctrl+V, the
// longest the restore waits for that fetch, counted from the Ctrl+V.
inline constexpr std::chrono::milliseconds PASTE_FETCH_LIMIT_MS{1000};
// Wait before Enter is pressed.
inline constexpr std::chrono::milliseconds AUTO_SEND_DELAY_MS{60};

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// std::this_thread::sleep_for.
void real_sleep(std::chrono::milliseconds duration);

// Injects the strokes in one go; "{mechanism} injected {} of {} events" when
// not all of them were accepted.
std::expected<void, std::string> send_keys(platform::KeyInjector& keys, std::span<const platform::KeyStroke> strokes);

// Pastes `text` exactly as given into the focused application through the
// clipboard and Ctrl+V (or the keys the clipboard names for `target`), then
// puts back what the clipboard held before, in every form it was saved in.
// Blocks for at least 170 ms when it succeeds.
std::expected<void, std::string> paste_text(std::string_view text, platform::PasteTarget target,
                                            platform::Clipboard& clipboard, platform::KeyInjector& keys,
                                            const SleepFn& sleep = real_sleep);

// Waits AUTO_SEND_DELAY_MS, then presses and releases Enter.
std::expected<void, std::string> send_enter(platform::KeyInjector& keys, const SleepFn& sleep = real_sleep);

}  // namespace sorvantel
