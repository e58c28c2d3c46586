// Saves the screen, or one window, of the display as a PNG: the test's
// artifacts. "screenshot OUT.png [WINDOW_ID]"; with a window the exit code is
// 3 while its contents are still mostly light (the settings page, dark, not
// painted yet), so that a test can wait for the page before keeping it.
#include <cstdlib>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

constexpr int NOT_PAINTED = 3;
constexpr double DARK_SHARE = 0.5;
constexpr int DARK_LEVEL = 80;  // of 255, for each of red, green and blue

bool mostly_dark(GdkPixbuf* shot) {
    const int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    long dark = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            if (p[0] < DARK_LEVEL && p[1] < DARK_LEVEL && p[2] < DARK_LEVEL) ++dark;
        }
    }
    return dark > DARK_SHARE * width * height;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc != 2 && argc != 3) || gtk_init_check(&argc, &argv) == FALSE) return 2;
    GdkWindow* window = gdk_get_default_root_window();
    if (argc == 3) {
        window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::strtoul(argv[2], nullptr, 0));
        if (window == nullptr) return 1;
    }
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (shot == nullptr) return 1;
    const bool painted = argc == 2 || mostly_dark(shot);
    const gboolean saved = painted && gdk_pixbuf_save(shot, argv[1], "png", nullptr, nullptr);
    g_object_unref(shot);
    if (!painted) return NOT_PAINTED;
    return saved ? 0 : 1;
}
