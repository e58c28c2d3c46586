#include "main/run_main.hpp"

#include <cstdio>

#include "base/end_process.hpp"
#include "base/utf8.hpp"
#include "main/app_error.hpp"
#include "main/bench.hpp"
#include "main/cli.hpp"
#include "main/tray_mode.hpp"

namespace sorvantel {
namespace {

void write_stderr(const std::string& raw) {
    // An error may carry bytes of a model file, a path or a server.
    const std::string text = to_valid_utf8(raw);
    // A failure to write the report is ignored: there is nowhere else to say it.
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
    (void)std::fflush(stderr);
}

}  // namespace

int run_main(std::span<const std::string> args) {
    auto parsed = parse_command_line(args);
    if (auto* exit = std::get_if<CliExit>(&parsed)) {
        write_stderr(exit->message);
        return exit->code;
    }
    const auto& options = std::get<CliOptions>(parsed);
    if (options.bench) {
        auto done = run_bench(options);
        if (done) return 0;
        write_stderr(format_error_report(done.error()));
        return 1;
    }
    write_stderr(format_error_report(run_tray_mode(options)));
    // Threads that start-up had already started may still be running.
    end_process(1);
}

}  // namespace sorvantel
