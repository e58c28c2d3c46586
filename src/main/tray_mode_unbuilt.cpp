#include "main/tray_mode.hpp"

namespace sorvantel {

// This Windows build has bench mode only: its desktop modules come next.
AppError run_tray_mode(const CliOptions&) {
    return AppError{"this build has no tray mode yet; bench mode runs: sorvantel bench FILE.wav", {}};
}

}  // namespace sorvantel
