/*
 * Implements the Shell interface for Linux desktops. It opens links by spawning xdg-open, names
 * the executable by reading /proc/self/exe, and describes the system from os-release and uname.
 * os_release_value scans os-release text for one key and unquote strips its shell-style quoting.
 * os_version tries the two os-release files in order and joins the pretty name with the kernel
 * name and release.
 */
#include "platform/linux/xdg/shell.hpp"

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include "base/text_file.hpp"

extern char** environ;

namespace sorvantel::platform::xdg {
namespace {

constexpr std::string_view DELETED_SUFFIX = " (deleted)";
constexpr const char* OPEN_TOOL = "xdg-open";

// The system-wide file, then the vendor's copy.
constexpr std::array<const char*, 2> OS_RELEASE_FILES{"/etc/os-release", "/usr/lib/os-release"};

// Single quotes are stripped with no escape handling. Double quotes also drop a backslash before
// ", \, $ or `: for example "a\"b\n" gives a"b\n, keeping the backslash before n. A value with no
// matching pair of quotes is returned unchanged.
std::string unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        value = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Inside double quotes a backslash escapes only these.
            if (value[i] == '\\' && i + 1 < value.size() && std::string_view("\"\\$`").find(value[i + 1]) != std::string_view::npos) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

class XdgShell : public Shell {
public:
    void open_url(std::string_view link) override {
        std::string argument(link);
        // posix_spawnp takes non-const char pointers, so the link is copied into a string that
        // owns a writable, null-terminated buffer. The link becomes one argument, with no shell
        // parsing.
        char* argv[] = {const_cast<char*>(OPEN_TOOL), argument.data(), nullptr};
        pid_t pid = 0;
        // posix_spawnp looks xdg-open up on PATH; a spawn failure returns quietly, as the
        // interface allows.
        if (posix_spawnp(&pid, OPEN_TOOL, nullptr, nullptr, argv, environ) != 0) return;
        // Nobody waits for the result, but the finished process must be reaped.
        try {
            // Each opened link gets one detached thread that waits for its child so the child does
            // not linger as a zombie; waitpid is retried when a signal interrupts it.
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
        }
    }

    std::optional<std::string> executable_path() override {
        std::error_code error;
        // read_symlink returns an empty path on error. The kernel appends " (deleted)" to the link
        // target once the file is gone.
        auto path = std::filesystem::read_symlink("/proc/self/exe", error).string();
        // A replaced or deleted executable no longer has a name that starts it.
        if (error || path.empty() || path.ends_with(DELETED_SUFFIX)) return std::nullopt;
        return path;
    }

    std::optional<std::string> os_version() override {
        std::optional<std::string> name;
        // Only the first readable file is used: if /etc/os-release exists but lacks PRETTY_NAME,
        // /usr/lib/os-release is not tried.
        for (const char* file : OS_RELEASE_FILES) {
            if (auto text = read_text_file(file)) {
                name = os_release_value(*text, "PRETTY_NAME");
                break;
            }
        }
        utsname system{};
        std::optional<std::string> kernel;
        if (::uname(&system) == 0) kernel = fmt::format("{} {}", system.sysname, system.release);
        // Name and kernel are joined with ", "; either one alone is returned when the other is
        // missing, and nothing when both are.
        if (name && kernel) return fmt::format("{}, {}", *name, *kernel);
        if (name) return name;
        return kernel;
    }
};

}  // namespace

std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The size check guards line[key.size()] and requires the key to be followed directly by
        // '='. So key NAME does not match PRETTY_NAME=..., and leading spaces are not skipped. The
        // first matching line wins.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            return unquote(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

std::unique_ptr<Shell> make_shell() { return std::make_unique<XdgShell>(); }

}  // namespace sorvantel::platform::xdg
