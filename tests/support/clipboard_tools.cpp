#include "support/clipboard_tools.hpp"

#include <vector>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::testing {

std::optional<std::string> clipboard_text(std::chrono::milliseconds limit) {
    ProgramOptions options;
    options.timeout = limit;
    auto result = run_program({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, options);
    if (result.exit_code != 0) return std::nullopt;
    return result.out;
}

OtherClipboardOwner::OtherClipboardOwner(const std::filesystem::path& folder, const std::string& text,
                                         const std::filesystem::path& output) {
    const auto file = folder / "clipboard.txt";
    write_text(file, text);
    xclip_.emplace(std::vector<std::string>{"xclip", "-selection", "clipboard", "-i", "-quiet", file.string()}, output);
}

}  // namespace sorvantel::testing
