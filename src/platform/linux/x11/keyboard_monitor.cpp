#include "platform/linux/x11/keyboard_monitor.hpp"

#include <xcb/xinput.h>

#include "platform/linux/x11/connection.hpp"
#include "platform/linux/x11/keymap.hpp"

namespace sorvantel::platform::x11 {
namespace {

std::expected<void, std::string> select_raw_keys(const Connection& connection) {
    const auto* extension = xcb_get_extension_data(connection.get(), &xcb_input_id);
    if (extension == nullptr || !extension->present) {
        return std::unexpected(std::string("the X server lacks the X Input extension"));
    }
    // Raw events reach the root window without any grab from version 2.1 on.
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(connection.get(), xcb_input_xi_query_version(connection.get(), 2, 2), nullptr));
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
        return std::unexpected(std::string("the X server lacks version 2.1 of the X Input extension"));
    }
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    auto cookie = xcb_input_xi_select_events_checked(connection.get(), connection.root, 1, &mask.head);
    if (Reply<xcb_generic_error_t> error(xcb_request_check(connection.get(), cookie)); error) {
        return std::unexpected(std::string("the X server refused to report raw key events"));
    }
    return {};
}

class XInputKeyboardMonitor : public KeyboardMonitor {
public:
    std::expected<void, std::string> run(const KeyHandler& on_key) override {
        auto connection = connect_to_display();
        if (!connection) return std::unexpected(connection.error());
        auto keyboard = load_core_keyboard(connection->get());
        if (!keyboard) return std::unexpected(keyboard.error());
        const auto keys = watched_keycodes(keyboard->keymap.get());
        if (auto selected = select_raw_keys(*connection); !selected) return selected;
        const std::uint8_t opcode = xcb_get_extension_data(connection->get(), &xcb_input_id)->major_opcode;

        // Raw events are only observed: the keys still reach the focused
        // application unchanged, since nothing is grabbed.
        while (auto* raw = xcb_wait_for_event(connection->get())) {
            Reply<xcb_generic_event_t> event(raw);
            if (event_type(event.get()) != XCB_GE_GENERIC) continue;
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
            if (generic->extension != opcode) continue;
            bool down = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
            if (!down && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) continue;
            const auto* key_event = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event.get());
            auto found = keys.find(key_event->detail);
            if (found != keys.end()) on_key(KeyEvent{found->second, down});
        }
        return {};  // the connection ended
    }
};

}  // namespace

std::unique_ptr<KeyboardMonitor> make_keyboard_monitor() { return std::make_unique<XInputKeyboardMonitor>(); }

}  // namespace sorvantel::platform::x11
