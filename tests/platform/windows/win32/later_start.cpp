// A later start of the program, as far as the single-instance claim goes:
// exits with 0 when it found the running copy (which then showed its window),
// 3 when it became the running copy itself, 4 when the claim failed.
#include <cstdio>

#include "platform/windows/win32/single_instance.hpp"

int main() {
    const auto check = sorvantel::platform::win32::claim_instance();
    if (!check) {
        std::fprintf(stderr, "%s\n", check.error().c_str());
        return 4;
    }
    return std::holds_alternative<sorvantel::platform::AlreadyRunning>(*check) ? 0 : 3;
}
