#include "platform/windows/win32/beeper.hpp"

#include <windows.h>

namespace sorvantel::platform::win32 {
namespace {

// MessageBeep only queues the sound and returns.
class MessageBeeper : public Beeper {
public:
    void default_cue() override { ::MessageBeep(MB_OK); }
    void error_cue() override { ::MessageBeep(MB_ICONHAND); }
};

}  // namespace

std::unique_ptr<Beeper> make_beeper() { return std::make_unique<MessageBeeper>(); }

}  // namespace sorvantel::platform::win32
