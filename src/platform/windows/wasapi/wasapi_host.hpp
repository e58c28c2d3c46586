#pragma once

#include <expected>
#include <memory>

#include "platform/audio_capture.hpp"

namespace sorvantel::platform::wasapi {

// The Windows audio service's capture endpoints, in the process's
// multithreaded COM apartment, which the host keeps alive.
std::expected<std::unique_ptr<AudioHost>, AudioError> make_audio_host();

}  // namespace sorvantel::platform::wasapi
