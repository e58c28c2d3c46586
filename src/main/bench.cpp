#include "main/bench.hpp"

namespace sorvantel {

std::expected<void, AppError> run_bench(const CliOptions&) {
    return std::unexpected(AppError{"bench mode is not available in this build yet", {}});
}

}  // namespace sorvantel
