#include "main/tray_mode.hpp"

namespace sorvantel {

AppError run_tray_mode(const CliOptions&) {
    return AppError{"tray mode is not available in this build yet", {}};
}

}  // namespace sorvantel
