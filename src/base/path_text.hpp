#pragma once

// Paths as the program's UTF-8 text and back. The system's own form is
// UTF-16 on Windows (path_text_windows.cpp) and bytes elsewhere
// (path_text_posix.cpp), where both are the path's bytes unchanged.

#include <filesystem>
#include <string>
#include <string_view>

namespace sorvantel {

// The path as UTF-8, for messages and for comparing names; on Windows an
// unpaired surrogate becomes U+FFFD. Never throws.
std::string path_text(const std::filesystem::path& path);

// The path that UTF-8 `text` names; on Windows an ill-formed sequence becomes
// U+FFFD. Never throws.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace sorvantel
