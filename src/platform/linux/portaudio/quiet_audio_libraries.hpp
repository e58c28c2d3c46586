#pragma once

namespace sorvantel::platform {

// ALSA and JACK print their own diagnostics on standard error, which is the
// program's log; PortAudio probes both at start, so mute them first.
void quiet_audio_libraries();

}  // namespace sorvantel::platform
