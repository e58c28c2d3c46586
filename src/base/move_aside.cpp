#include "base/move_aside.hpp"

#include <string>

#include "base/rename_no_replace.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

// Far more generations than anyone keeps; past them the move fails.
constexpr int MAX_GENERATIONS = 1000;

}  // namespace

std::expected<fs::path, std::error_code> move_aside(const fs::path& path, std::string_view suffix) {
    for (int generation = 0; generation < MAX_GENERATIONS; ++generation) {
        std::string tail(suffix);
        if (generation > 0) {
            tail += '.';
            tail += std::to_string(generation);
        }
        fs::path kept = path;
        kept += tail;
        const std::error_code error = rename_no_replace(path, kept);
        if (!error) return kept;
        if (error != std::errc::file_exists) return std::unexpected(error);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace sorvantel
