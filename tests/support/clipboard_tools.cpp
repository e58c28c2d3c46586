/*
 * Reads and serves X selections through xclip. Reading runs /usr/bin/xclip -o once under a timeout
 * and treats any non-zero exit as nothing. Owning writes the content to a file and keeps xclip
 * -quiet running as a BackgroundProgram, which stops it when the owner goes.
 */
#include "support/clipboard_tools.hpp"

#include <vector>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::testing {

std::optional<std::string> selection_bytes(const std::string& selection, const std::string& target,
                                           std::chrono::milliseconds limit) {
    ProgramOptions options;
    options.timeout = limit;
    auto result = run_program({"/usr/bin/xclip", "-o", "-selection", selection, "-t", target}, options);
    // run_program reports a timeout as exit code -1, so a hung xclip also gives nothing instead of
    // partial output.
    if (result.exit_code != 0) return std::nullopt;
    return result.out;
}

std::optional<std::string> clipboard_text(std::chrono::milliseconds limit) {
    return selection_bytes("clipboard", "UTF8_STRING", limit);
}

OtherClipboardOwner::OtherClipboardOwner(const std::filesystem::path& folder, const std::string& content,
                                         const std::filesystem::path& output, const std::string& selection,
                                         const std::optional<std::string>& target) {
    // The file is named after the selection, so owners of different selections can share one
    // folder.
    const auto file = folder / (selection + ".content");
    write_text(file, content);
    std::vector<std::string> argv{"xclip", "-selection", selection, "-i", "-quiet"};
    if (target) argv.insert(argv.end(), {"-t", *target});
    argv.push_back(file.string());
    // xclip_ is an optional so that the BackgroundProgram can be built once argv is complete. It
    // is set whenever the constructor returns.
    xclip_.emplace(argv, output);
}

}  // namespace sorvantel::testing
