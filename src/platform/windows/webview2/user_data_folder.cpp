/*
 * Picks the WebView2 user data folder: a fixed subfolder of local application data, else a fixed
 * name in the temporary folder, else that bare name relative to the current directory.
 */
#include "platform/windows/webview2/user_data_folder.hpp"

#include <array>

#include <windows.h>
#include <shlobj.h>

#include "base/windows/handle.hpp"

namespace sorvantel::platform::webview2 {
namespace {

constexpr const wchar_t* FOLDER_NAME = L"sorvantel\\WebView2";
constexpr const wchar_t* TEMP_FOLDER_NAME = L"sorvantel-WebView2";

}  // namespace

std::wstring user_data_folder() {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    const windows::UniqueCoTaskMemory<wchar_t> local(raw);
    if (result == S_OK) return std::wstring(local.get()) + L"\\" + FOLDER_NAME;
    std::array<wchar_t, MAX_PATH + 1> temp{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    // GetTempPathW returns the size it needs when the buffer is too small, so a length at or above
    // the buffer's size counts as failure.
    if (length == 0 || length >= temp.size()) return TEMP_FOLDER_NAME;
    return std::wstring(temp.data(), length) + TEMP_FOLDER_NAME;
}

}  // namespace sorvantel::platform::webview2
