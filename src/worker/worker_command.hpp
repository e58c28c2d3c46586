#pragma once

#include <string>
#include <variant>

namespace sorvantel {

namespace command {
struct KeyDown {
    bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
    bool operator==(const KeyUp&) const = default;
};
struct Cancel {
    bool operator==(const Cancel&) const = default;
};
struct SwitchModel {
    std::string id;
    bool operator==(const SwitchModel&) const = default;
};
// The microphone could not be opened, with the recorder's reason.
struct MicrophoneFailed {
    std::string reason;
    bool operator==(const MicrophoneFailed&) const = default;
};
}  // namespace command

// The message to the dictation worker: the hook posts the first three, the
// settings page the model switch, the recorder a microphone that failed.
using WorkerCommand =
    std::variant<command::KeyDown, command::KeyUp, command::Cancel, command::SwitchModel, command::MicrophoneFailed>;

}  // namespace sorvantel
