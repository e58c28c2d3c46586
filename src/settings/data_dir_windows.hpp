#pragma once

// The rule of the Windows data folder, apart from the shell call that gives
// its base (data_dir_windows.cpp).

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorvantel {

// The roaming application-data folder joined with "sorvantel"; "sorvantel"
// under the current directory when that folder could not be had or its path
// is not valid UTF-16 (an unpaired surrogate).
std::filesystem::path data_dir_in(std::optional<std::wstring_view> roaming_folder);

}  // namespace sorvantel
