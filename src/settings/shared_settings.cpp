#include "settings/shared_settings.hpp"

#include <system_error>

namespace sorvantel {

std::optional<std::string> SharedSettings::save_locked() {
    std::optional<std::string> status;
    if (unreadable_file_pending_) {
        // One typo in a hand-edited file must not cost every setting at the
        // next change on the page. While it cannot be moved, nothing is
        // written over it.
        auto kept = move_settings_aside();
        if (!kept && kept.error() != std::errc::no_such_file_or_directory) return std::nullopt;
        unreadable_file_pending_ = false;
        if (kept) status = settings_moved_aside_status(*kept);
    }
    save_settings(value_);
    return status;
}

}  // namespace sorvantel
