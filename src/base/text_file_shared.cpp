#include "base/text_file_shared.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/text_file.hpp"

namespace sorvantel {

namespace fs = std::filesystem;

// Enough to follow any sane chain of links; a loop ends with an error.
constexpr int MAX_LINK_DEPTH = 40;

std::expected<fs::path, std::string> final_target(const fs::path& link) {
    fs::path path = link;
    for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (!fs::is_symlink(status)) return fs::is_regular_file(status) || !fs::exists(status) ? path : link;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", path_text(path), ec.message()));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::unexpected(os_error_text(std::make_error_code(std::errc::too_many_symbolic_link_levels)));
}

std::shared_mutex& file_writes() {
    static std::shared_mutex writes;
    return writes;
}

void stop_file_writes() { file_writes().lock(); }

}  // namespace sorvantel
