/*
 * Windows data folder for child programs: the shell's roaming application data folder plus
 * "sorvantel". It is emptied when the object is made and removed when the object goes.
 */
#include "support/program_data_dir.hpp"

#include <memory>
#include <stdexcept>

#include <shlobj.h>
#include <windows.h>

namespace sorvantel::testing {
namespace {

std::filesystem::path roaming_folder() {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    // The unique_ptr frees the shell's string with CoTaskMemFree on every path, the throw
    // included. The path copies raw before that happens.
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> folder(raw, &CoTaskMemFree);
    if (result != S_OK || raw == nullptr) throw std::runtime_error("the shell gives no roaming folder");
    return std::filesystem::path(raw);
}

}  // namespace

ProgramDataDir::ProgramDataDir() : data_(roaming_folder() / "sorvantel") { std::filesystem::remove_all(data_); }

ProgramDataDir::~ProgramDataDir() {
    std::error_code ignored;
    // Errors are swallowed here because a throwing destructor would terminate. The constructor's
    // remove_all throws on failure instead.
    std::filesystem::remove_all(data_, ignored);
}

}  // namespace sorvantel::testing
