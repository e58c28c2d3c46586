#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>

#include "settings/settings.hpp"

namespace sorvantel {

// The one settings record of a running program, shared by the user-interface
// thread (the only writer) and the dictation worker (short reads).
class SharedSettings {
public:
    explicit SharedSettings(Settings initial) : value_(std::move(initial)) {}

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

private:
    mutable std::shared_mutex mutex_;
    Settings value_;
};

}  // namespace sorvantel
