#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "settings/settings.hpp"

namespace sorvantel {

// The one settings record of a running program, shared by the user-interface
// thread and the dictation worker (short reads; it saves the model setting
// once a switch has settled).
class SharedSettings {
public:
    // `unreadable_file`: settings.json was there but could not be read, so
    // the first save moves it aside instead of writing over it.
    explicit SharedSettings(Settings initial, bool unreadable_file = false)
        : value_(std::move(initial)), unreadable_file_pending_(unreadable_file) {}

    // Runs `read` on the record under a shared lock and returns its result.
    template <typename Fn>
    auto read(Fn&& read) const {
        std::shared_lock lock(mutex_);
        return read(static_cast<const Settings&>(value_));
    }

    // A consistent copy of the whole record.
    Settings snapshot() const {
        std::shared_lock lock(mutex_);
        return value_;
    }

    // Runs `change` on the record under the exclusive lock.
    template <typename Fn>
    auto write(Fn&& change) {
        std::unique_lock lock(mutex_);
        return change(value_);
    }

    // Runs `change` on the record under the exclusive lock and, when it
    // returns true, saves settings.json before the lock is released, so that
    // no reader sees a change the file does not have yet. The one save that
    // moves an unreadable settings.json aside gives the status saying where.
    template <typename Fn>
    std::optional<std::string> change_and_save(Fn&& change) {
        std::unique_lock lock(mutex_);
        if (!change(value_)) return std::nullopt;
        return save_locked();
    }

private:
    std::optional<std::string> save_locked();

    mutable std::shared_mutex mutex_;
    Settings value_;
    bool unreadable_file_pending_;
};

}  // namespace sorvantel
