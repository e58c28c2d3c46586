#include "main/cli.hpp"

#include "base/path_text.hpp"

namespace sorvantel {

std::variant<CliOptions, CliExit> parse_command_line(std::span<const std::string> args) {
    CliOptions options;
    // An option that takes a value consumes the next argument whatever it is;
    // at the end of the line it becomes unset again.
    auto take_value = [&](std::size_t& i) -> std::optional<std::string> {
        if (i + 1 >= args.size()) return std::nullopt;
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return CliExit{0, std::string(USAGE)};
        if (arg == "--key") {
            options.key = take_value(i);
        } else if (arg == "--device") {
            options.device = take_value(i);
        } else if (arg == "--model-dir") {
            auto value = take_value(i);
            options.model_dir = value ? std::optional(path_from_text(*value)) : std::nullopt;
        } else if (arg == "--no-sound") {
            options.no_sound = true;
        } else if (arg == "bench") {
            auto value = take_value(i);
            options.bench = value ? std::optional(path_from_text(*value)) : std::nullopt;
        } else {
            return CliExit{2, "unknown argument: " + arg + "\n"};
        }
    }
    return options;
}

}  // namespace sorvantel
