#include "platform/windows/win32/autostart.hpp"

#include <array>

#include <fmt/format.h>

#include "base/windows/wide_text.hpp"
#include "platform/windows/win32/process.hpp"

namespace sorvantel::platform::win32 {
namespace {

constexpr std::wstring_view REG_TOOL = L"reg.exe";
constexpr std::wstring_view RUN_KEY = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::wstring_view RUN_VALUE = L"Sorvantel";

std::expected<void, std::string> run_reg(std::string_view action, std::span<const std::wstring_view> arguments) {
    auto result = run_tool(REG_TOOL, arguments, ToolOutput::Inherit);
    if (!result) return std::unexpected(fmt::format("cannot run reg {}: {}", action, result.error()));
    if (result->exit_code != 0) return std::unexpected(fmt::format("reg {} failed with exit status {}", action, result->exit_code));
    return {};
}

class RegAutostart : public Autostart {
public:
    bool is_registered() override {
        const std::array<std::wstring_view, 4> query{L"query", RUN_KEY, L"/v", RUN_VALUE};
        auto result = run_tool(REG_TOOL, query, ToolOutput::Discard);
        return result && result->exit_code == 0;
    }

    std::expected<void, std::string> register_program(std::string_view executable) override {
        auto path = windows::to_wide(executable);
        if (!path) return std::unexpected(fmt::format("the path {:?} is not valid UTF-8", executable));
        const std::array<std::wstring_view, 9> add{L"add", RUN_KEY, L"/v", RUN_VALUE, L"/t", L"REG_SZ", L"/d", *path, L"/f"};
        return run_reg("add", add);
    }

    std::expected<void, std::string> unregister_program() override {
        const std::array<std::wstring_view, 5> remove{L"delete", RUN_KEY, L"/v", RUN_VALUE, L"/f"};
        return run_reg("delete", remove);
    }
};

}  // namespace

std::unique_ptr<Autostart> make_autostart() { return std::make_unique<RegAutostart>(); }

}  // namespace sorvantel::platform::win32
