/*
 * Paths fixed at build time through the SORVANTEL_SOURCE_DIR and SORVANTEL_BUILD_DIR macros, and
 * the program binary in the build folder, with .exe on Windows.
 */
#include "support/run_program.hpp"

namespace sorvantel::testing {

std::filesystem::path source_dir() { return SORVANTEL_SOURCE_DIR; }
std::filesystem::path build_dir() { return SORVANTEL_BUILD_DIR; }
#ifdef _WIN32
std::filesystem::path sorvantel_binary() { return build_dir() / "sorvantel.exe"; }
#else
std::filesystem::path sorvantel_binary() { return build_dir() / "sorvantel"; }
#endif

}  // namespace sorvantel::testing
