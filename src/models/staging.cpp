#include "models/staging.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "settings/os_error.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view STAGING_PREFIX = ".download-";

}  // namespace

std::expected<StagingDir, std::string> StagingDir::create(const fs::path& models_dir) {
    std::string pattern = (models_dir / fmt::format("{}XXXXXX", STAGING_PREFIX)).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error_text(errno));
    return StagingDir(fs::path(pattern));
}

StagingDir::~StagingDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void remove_stale_staging(const fs::path& models_dir) {
    std::error_code ec;
    for (fs::directory_iterator it(models_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(STAGING_PREFIX)) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);  // a link is removed itself, never followed
    }
}

std::expected<void, std::string> move_into_place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        const auto source = it->path();
        const auto target = to / source.filename();
        // The staged tree holds only files and folders: the unpacker writes nothing else.
        const bool source_is_folder = it->is_directory(ec);
        if (ec) return std::unexpected(os_error_text(ec));
        const auto existing = fs::symlink_status(target, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec));
        ec.clear();
        if (!fs::exists(existing)) {
            fs::rename(source, target, ec);
            if (ec) return std::unexpected(fmt::format("could not move {} into place: {}", target.string(), os_error_text(ec)));
        } else if (fs::is_symlink(existing)) {
            return std::unexpected(
                fmt::format("{} is a symbolic link; the download does not write through it", target.string()));
        } else if (source_is_folder && fs::is_directory(existing)) {
            if (auto merged = move_into_place(source, target); !merged) return merged;
        } else if (!source_is_folder && fs::is_regular_file(existing)) {
            fs::rename(source, target, ec);  // replaces the old file in one step
            if (ec) return std::unexpected(fmt::format("could not replace {}: {}", target.string(), os_error_text(ec)));
        } else {
            return std::unexpected(fmt::format("could not replace {} with a {}", target.string(),
                                               source_is_folder ? "folder" : "file"));
        }
    }
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

}  // namespace sorvantel
