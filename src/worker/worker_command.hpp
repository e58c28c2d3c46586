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
}  // namespace command

// The message to the dictation worker: the hook posts the first three, the
// settings page the model switch.
using WorkerCommand = std::variant<command::KeyDown, command::KeyUp, command::Cancel, command::SwitchModel>;

}  // namespace sorvantel
