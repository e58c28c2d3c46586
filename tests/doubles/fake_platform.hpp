/*
 * Test doubles for the platform interfaces. The clipboard and key injector write one text line per
 * call into a Journal the test owns and that they hold by reference, so the Journal must outlive
 * them. The shell, autostart and keyboard monitor are driven only through public fields that a
 * test presets before a call and reads afterwards.
 */
#pragma once

// Recording stand-ins for the platform interfaces. Each call is appended to a
// shared Journal, so a test can check the order of clipboard, key and sleep
// operations across doubles.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/autostart.hpp"
#include "platform/clipboard.hpp"
#include "platform/key_injector.hpp"
#include "platform/keyboard_monitor.hpp"
#include "platform/shell.hpp"

namespace sorvantel::testing {

using Journal = std::vector<std::string>;

class FakeClipboard : public platform::Clipboard {
public:
    explicit FakeClipboard(Journal& journal) : journal_(journal) {}

    // This is the object save hands out; restore casts back to it, so only objects from this
    // fake's save may be passed to restore.
    struct Saved : platform::SavedClipboard {
        explicit Saved(std::string content) : content(std::move(content)) {}
        std::string content;
    };

    std::optional<std::string> content;  // nothing: nothing on the clipboard
    bool unsaveable = false;             // the content cannot be saved (a busy owner, say)
    // Each store pops the front entry: an empty optional lets that call succeed, while a message
    // makes it fail and leaves content as it was. With {nullopt, "busy"} the first set succeeds
    // and the second fails; once the list is empty every call succeeds.
    std::vector<std::optional<std::string>> set_errors;  // consumed one per set_text or restore
    // fetch_count returns this as it is; the fake never changes it itself.
    std::uint64_t fetches = 0;

    std::unique_ptr<platform::SavedClipboard> save(platform::PasteTarget target) override {
        journal_.push_back("save" + suffix(target));
        // Returns no saved object both when saving is refused and when the clipboard is empty.
        if (unsaveable || !content) return nullptr;
        return std::make_unique<Saved>(*content);
    }
    std::expected<void, std::string> set_text(std::string_view value, platform::PasteTarget target) override {
        // Journals a line such as "set hi for a terminal" before the value is stored, so failed
        // sets appear too.
        journal_.push_back(fmt::format("set {}{}", value, suffix(target)));
        return store(std::string(value));
    }
    std::expected<void, std::string> restore(std::unique_ptr<platform::SavedClipboard> saved) override {
        auto& old = dynamic_cast<Saved&>(*saved);
        journal_.push_back("restore " + old.content);
        return store(std::move(old.content));
    }
    platform::PasteKeys paste_keys(platform::PasteTarget target) const override {
        return target == platform::PasteTarget::Terminal ? platform::PasteKeys::ShiftInsert : platform::PasteKeys::CtrlV;
    }
    std::uint64_t fetch_count() override { return fetches; }
    // Only journals the request and returns at once without waiting.
    void wait_for_fetch(std::uint64_t count, std::chrono::milliseconds limit) override {
        journal_.push_back(fmt::format("wait fetch after {} up to {}ms", count, limit.count()));
    }
    void hand_over(std::chrono::milliseconds) override {}

private:
    static std::string suffix(platform::PasteTarget target) {
        return target == platform::PasteTarget::Terminal ? " for a terminal" : "";
    }
    std::expected<void, std::string> store(std::string value) {
        if (!set_errors.empty()) {
            auto error = set_errors.front();
            set_errors.erase(set_errors.begin());
            if (error) return std::unexpected(*error);
        }
        content = std::move(value);
        return {};
    }

    Journal& journal_;
};

class FakeKeyInjector : public platform::KeyInjector {
public:
    explicit FakeKeyInjector(Journal& journal) : journal_(journal) {}

    // When set, inject reports this many strokes accepted whatever it was given, to act out a
    // partial injection.
    std::optional<std::size_t> accepted;  // nothing: every stroke is accepted

    std::size_t inject(std::span<const platform::KeyStroke> strokes) override {
        std::string line = "keys";
        // Each stroke is written as its key code in two uppercase hex digits, then v for a press
        // or ^ for a release: 0x41 pressed and released gives "keys 41v 41^".
        for (const auto& s : strokes) line += fmt::format(" {:02X}{}", s.key, s.release ? "^" : "v");
        journal_.push_back(line);
        return accepted.value_or(strokes.size());
    }
    std::string_view mechanism() const override { return "FakeInput"; }

private:
    Journal& journal_;
};

// A sleep function that only records how long it was asked to wait.
inline auto recording_sleep(Journal& journal) {
    // The journal is captured by reference and must outlive the returned function.
    return [&journal](std::chrono::milliseconds d) { journal.push_back(fmt::format("sleep {}ms", d.count())); };
}

class FakeShell : public platform::Shell {
public:
    std::optional<std::string> executable;
    std::optional<std::string> os;
    std::vector<std::string> opened;

    void open_url(std::string_view link) override { opened.emplace_back(link); }
    std::optional<std::string> executable_path() override { return executable; }
    std::optional<std::string> os_version() override { return os; }
};

class FakeAutostart : public platform::Autostart {
public:
    std::optional<std::string> registered;  // the registered path
    std::optional<std::string> register_error;
    std::optional<std::string> unregister_error;
    int register_calls = 0;

    bool is_registered() override { return registered.has_value(); }
    std::expected<void, std::string> register_program(std::string_view executable) override {
        // Counted before the error check, so failed attempts count too.
        ++register_calls;
        if (register_error) return std::unexpected(*register_error);
        registered = std::string(executable);
        return {};
    }
    std::expected<void, std::string> unregister_program() override {
        // An injected error takes precedence over the missing-entry check; unregistering with
        // nothing registered fails with "no entry".
        if (unregister_error) return std::unexpected(*unregister_error);
        if (!registered) return std::unexpected(std::string("no entry"));
        registered.reset();
        return {};
    }
};

// Replays a fixed list of key events, or fails to start; keeps the hold key it was given.
class FakeKeyboardMonitor : public platform::KeyboardMonitor {
public:
    std::vector<platform::KeyEvent> events;
    std::optional<std::string> start_error;
    std::optional<platform::KeyCode> hold_key;

    void set_hold_key(platform::KeyCode key) override { hold_key = key; }

    std::expected<void, std::string> run(const KeyHandler& on_key) override {
        // Fails before any event is delivered; otherwise the events reach the handler in order, on
        // the caller's thread, before run returns.
        if (start_error) return std::unexpected(*start_error);
        for (const auto& event : events) on_key(event);
        return {};
    }
};

}  // namespace sorvantel::testing
