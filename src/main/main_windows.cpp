#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "base/utf8.hpp"
#include "main/run_main.hpp"

// The wide entry: the command line as the system has it, in UTF-16.
int wmain(int argc, wchar_t** argv) {
    // The program writes its lines with "\n" ends, byte for byte as on every
    // other system: no "\r\n" from the C runtime's text mode.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        static_assert(sizeof(wchar_t) == sizeof(char16_t));
        args.push_back(sorvantel::utf8_from_utf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i]))));
    }
    return sorvantel::run_main(args);
}
