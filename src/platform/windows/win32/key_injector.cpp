#include "platform/windows/win32/key_injector.hpp"

#include <vector>

#include <windows.h>

#include "platform/windows/win32/own_input.hpp"

namespace sorvantel::platform::win32 {
namespace {

class SendInputKeyInjector : public KeyInjector {
public:
    std::size_t inject(std::span<const KeyStroke> strokes) override {
        std::vector<INPUT> inputs;
        try {
            inputs.reserve(strokes.size());
        } catch (...) {
            return 0;
        }
        for (const auto& stroke : strokes) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = stroke.key;
            input.ki.dwFlags = stroke.release ? KEYEVENTF_KEYUP : 0;
            input.ki.dwExtraInfo = OWN_INPUT_TAG;
            inputs.push_back(input);
        }
        return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    }

    std::string_view mechanism() const override { return "SendInput"; }
};

}  // namespace

std::unique_ptr<KeyInjector> make_key_injector() { return std::make_unique<SendInputKeyInjector>(); }

}  // namespace sorvantel::platform::win32
