// A window for the paste tests that reads keys as a program built on
// xkbcommon alone does: the symbol of the pressed key in the layout that the
// event carries, with no fallback to another layout (Xlib's lookup and the
// toolkits have one, which would hide a key sent in the wrong layout). It
// writes the file named by its argument when it gets the focus, empty, and
// again after each key press, with the symbols' names so far separated by
// spaces.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

void save(const std::string& path, const std::string& text) {
    const std::string aside = path + ".part";
    std::FILE* out = std::fopen(aside.c_str(), "w");
    if (out == nullptr) return;
    std::fputs(text.c_str(), out);
    std::fclose(out);
    std::rename(aside.c_str(), path.c_str());  // a reader never sees half of it
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) ||
        !xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return 1;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 10, "key window");
    xcb_map_window(c, window);
    xcb_flush(c);

    std::string presses;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const auto type = event->response_type & 0x7F;
        if (type == XCB_FOCUS_IN) save(argv[1], presses);
        if (type == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // The keymap as it is now, for a key changed since the last press.
            const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
            xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
            xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
            if (state != nullptr) {
                // The core event's state has the layout in bits 13 and 14.
                xkb_state_update_mask(state, 0, 0, 0, 0, 0, (key->state >> 13) & 3);
                char name[64] = "";
                xkb_keysym_get_name(xkb_state_key_get_one_sym(state, key->detail), name, sizeof name);
                presses += (presses.empty() ? "" : " ") + std::string(name);
                save(argv[1], presses);
            }
            xkb_state_unref(state);
            xkb_keymap_unref(keymap);
        }
        std::free(event);
    }
    xkb_context_unref(context);
    xcb_disconnect(c);
    return 0;
}
