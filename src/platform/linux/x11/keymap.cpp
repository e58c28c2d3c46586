#include "platform/linux/x11/keymap.hpp"

#include <xkbcommon/xkbcommon-x11.h>

namespace sorvantel::platform::x11 {
namespace {

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

}  // namespace

std::expected<Keymap, std::string> load_core_keymap(xcb_connection_t* connection) {
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return std::unexpected(std::string("the X server lacks the XKB extension"));
    }
    std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return std::unexpected(std::string("the X server has no core keyboard"));
    std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) return std::unexpected(std::string("cannot create an XKB context"));
    Keymap keymap(xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::unexpected(std::string("cannot read the keyboard's keymap"));
    return keymap;
}

}  // namespace sorvantel::platform::x11
