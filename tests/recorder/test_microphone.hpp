#pragma once

#include <expected>
#include <filesystem>
#include <memory>

#include "platform/audio_capture.hpp"
#include "support/temp_dir.hpp"

namespace sorvantel::testing {

// A private sound server whose one device is a 48 kHz null sink, the monitor
// of which is the default microphone: what the test plays, it records.
class TestMicrophone {
public:
    TestMicrophone();
    ~TestMicrophone();
    TestMicrophone(const TestMicrophone&) = delete;
    TestMicrophone& operator=(const TestMicrophone&) = delete;

    // A folder of the test's own, for the files it plays.
    const TempDir& dir() const { return dir_; }

    // Plays a WAV file into the sink; returns once the player is done.
    void play(const std::filesystem::path& wav) const;

private:
    TempDir dir_;
    struct Server;
    std::unique_ptr<Server> server_;
};

// The system's audio host, which records from the test microphone's server.
std::expected<std::unique_ptr<platform::AudioHost>, platform::AudioError> system_audio_host();

}  // namespace sorvantel::testing
