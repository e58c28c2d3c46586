// Under Wine the sound server is scripts/with-pulse's, started in front of
// the test; the file is played through Windows' own player.

#include "recorder/test_microphone.hpp"

#include <cstdlib>
#include <stdexcept>

#include <windows.h>
#include <mmsystem.h>

#include "platform/windows/wasapi/wasapi_host.hpp"

namespace sorvantel::testing {

struct TestMicrophone::Server {};

TestMicrophone::TestMicrophone() {
    if (std::getenv("SORVANTEL_PULSE_STOP") == nullptr) throw std::runtime_error("not run through scripts/with-pulse");
}

TestMicrophone::~TestMicrophone() = default;

void TestMicrophone::play(const std::filesystem::path& wav) const {
    if (!::PlaySoundW(wav.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT))
        throw std::runtime_error("PlaySound failed for " + wav.string());
}

std::expected<std::unique_ptr<platform::AudioHost>, platform::AudioError> system_audio_host() {
    return platform::wasapi::make_audio_host();
}

}  // namespace sorvantel::testing
