#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace sorvantel::platform {

// What receives a paste. X terminals paste with Shift+Insert, from the
// PRIMARY selection or the CLIPBOARD, not with Ctrl+V.
enum class PasteTarget { Application, Terminal };

// The keys that make the focused application paste.
enum class PasteKeys { CtrlV, ShiftInsert };

// What was on the clipboard before a paste, kept to be put back; only the
// clipboard that saved it can put it back.
class SavedClipboard {
public:
    virtual ~SavedClipboard() = default;
};

// The system clipboard, shared with every other application.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Everything that set_text for `target` will replace, in every form its
    // owner offers, within the backend's size cap; nothing when nothing could
    // be saved.
    virtual std::unique_ptr<SavedClipboard> save(PasteTarget target) = 0;

    // Puts `text` where `target` pastes from, as the only content there.
    virtual std::expected<void, std::string> set_text(std::string_view text, PasteTarget target) = 0;

    // Puts back what save() kept, in all its forms.
    virtual std::expected<void, std::string> restore(std::unique_ptr<SavedClipboard> saved) = 0;

    // The keys with which `target` pastes what set_text put there.
    virtual PasteKeys paste_keys(PasteTarget target) const = 0;

    // How many times another application has fetched content set here; only
    // ever grows.
    virtual std::uint64_t fetch_count() = 0;

    // Waits until fetch_count() exceeds `count`, at most `limit`. On systems
    // where set_text hands the data over at once this returns immediately.
    virtual void wait_for_fetch(std::uint64_t count, std::chrono::milliseconds limit) = 0;

    // Before the program ends: where the clipboard's content lives only as
    // long as the program serves it, hands it to a running clipboard manager,
    // waiting at most `limit`. Returns at once when there is nothing to hand.
    virtual void hand_over(std::chrono::milliseconds limit) = 0;
};

}  // namespace sorvantel::platform
