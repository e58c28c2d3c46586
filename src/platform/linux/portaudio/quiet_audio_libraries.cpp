/*
 * Installs do-nothing handlers for ALSA's error messages and JACK's error and info messages, once
 * per process however often it is called, through std::call_once.
 */
#include "platform/linux/portaudio/quiet_audio_libraries.hpp"

#include <mutex>

#include <alsa/asoundlib.h>
#include <jack/jack.h>

namespace sorvantel::platform {
namespace {

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

}  // namespace

void quiet_audio_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(ignore_alsa_message);
        jack_set_error_function(ignore_jack_message);
        jack_set_info_function(ignore_jack_message);
    });
}

}  // namespace sorvantel::platform
