#pragma once

#include <expected>
#include <memory>

#include "platform/audio_capture.hpp"

namespace sorvantel::platform::portaudio {

// The PortAudio library, started for as long as the host or anything it made
// lives.
std::expected<std::unique_ptr<AudioHost>, AudioError> make_audio_host();

}  // namespace sorvantel::platform::portaudio
