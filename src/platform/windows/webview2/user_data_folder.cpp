#include "platform/windows/webview2/user_data_folder.hpp"

#include <array>

#include <windows.h>
#include <shlobj.h>

namespace sorvantel::platform::webview2 {
namespace {

constexpr const wchar_t* FOLDER_NAME = L"sorvantel\\WebView2";
constexpr const wchar_t* TEMP_FOLDER_NAME = L"sorvantel-WebView2";

}  // namespace

std::wstring user_data_folder() {
    PWSTR local = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local) == S_OK) {
        std::wstring folder = std::wstring(local) + L"\\" + FOLDER_NAME;
        CoTaskMemFree(local);
        return folder;
    }
    CoTaskMemFree(local);
    std::array<wchar_t, MAX_PATH + 1> temp{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (length == 0 || length >= temp.size()) return TEMP_FOLDER_NAME;
    return std::wstring(temp.data(), length) + TEMP_FOLDER_NAME;
}

}  // namespace sorvantel::platform::webview2
