// Puts up the program's tray icon as tray mode does and keeps it until the
// process is killed; writes the file named by its argument once the icon
// exists. A copy of the program, as far as its tray icon goes.
#include <cstdio>

#include "platform/event_loop.hpp"
#include "ui/tray_icon_image.hpp"

int main(int argc, char** argv) {
    using namespace sorvantel;
    if (argc != 2) return 2;
    auto loop = platform::create_event_loop();
    if (!loop) return 1;
    auto menu = (*loop)->create_tray_menu();
    auto image = tray_icon_image();
    if (!menu || !image) return 1;
    auto icon = (*loop)->create_tray_icon({.tooltip = "Sorvantel", .image = std::move(*image), .menu = *menu});
    if (!icon) {
        std::fprintf(stderr, "%s\n", icon.error().c_str());
        return 1;
    }
    std::FILE* ready = std::fopen(argv[1], "w");
    if (ready == nullptr) return 1;
    std::fclose(ready);
    return (*loop)->run([](platform::LoopEvent, platform::ControlFlow&) {});
}
