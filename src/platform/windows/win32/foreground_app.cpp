#include "platform/windows/win32/foreground_app.hpp"

#include <windows.h>

#include "base/windows/handle.hpp"
#include "base/windows/wide_text.hpp"

namespace sorvantel::platform::win32 {
namespace {

// The longest path the wide file functions take.
constexpr DWORD MAX_IMAGE_PATH = 32768;

class Win32ForegroundApp : public ForegroundApp {
public:
    std::optional<std::string> executable_path() override {
        HWND window = GetForegroundWindow();
        if (window == nullptr) return std::nullopt;
        DWORD process_id = 0;
        if (GetWindowThreadProcessId(window, &process_id) == 0 || process_id == 0) return std::nullopt;
        // The limited right is granted for elevated processes too.
        windows::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
        if (!process) return std::nullopt;
        std::wstring path;
        try {
            path.resize(MAX_IMAGE_PATH);
        } catch (...) {
            return std::nullopt;
        }
        DWORD length = MAX_IMAGE_PATH;
        if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) return std::nullopt;
        path.resize(length);
        return windows::to_utf8(path);
    }
};

}  // namespace

std::unique_ptr<ForegroundApp> make_foreground_app() { return std::make_unique<Win32ForegroundApp>(); }

}  // namespace sorvantel::platform::win32
