/*
 * Finds the Windows data folder: data_dir asks the shell for the roaming application-data folder,
 * and data_dir_in joins it with the app folder or falls back to the current directory.
 */
#include "settings/data_dir_windows.hpp"

#include <system_error>

#include <shlobj.h>
#include <windows.h>

#include "base/windows/handle.hpp"
#include "settings/settings.hpp"

namespace sorvantel {
namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view APP_FOLDER = L"sorvantel";

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A high surrogate must be followed by a low one, and a low one may never stand alone: 0xD83D
// 0xDE00 passes, while 0xDE00 alone fails.
bool is_valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_low_surrogate(text[i])) return false;
        if (!is_high_surrogate(text[i])) continue;
        if (i + 1 == text.size() || !is_low_surrogate(text[i + 1])) return false;
        ++i;
    }
    return true;
}

}  // namespace

fs::path data_dir_in(std::optional<std::wstring_view> roaming_folder) {
    if (!roaming_folder || !is_valid_utf16(*roaming_folder)) return fs::path(L".") / APP_FOLDER;
    return fs::path(*roaming_folder) / APP_FOLDER;
}

fs::path data_dir() {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    // The shell's buffer is taken into ownership before either return, so it is freed on both
    // paths.
    const windows::UniqueCoTaskMemory<wchar_t> folder(raw);
    if (result != S_OK || raw == nullptr) return data_dir_in(std::nullopt);
    return data_dir_in(std::wstring_view(raw));
}

// The roaming folder is the user's own: the new folder takes its permissions.
void create_data_dir() {
    // Errors are ignored, and an existing folder is left as it is.
    std::error_code ignored;
    fs::create_directories(data_dir(), ignored);
}

}  // namespace sorvantel
