// On Linux the test starts its own PulseAudio server, reached only through the
// variables it sets; the server's files stay in the test's folder.

#include "recorder/test_microphone.hpp"

#include <chrono>
#include <optional>
#include <stdexcept>

#include "platform/linux/portaudio/portaudio_host.hpp"
#include "support/background_program.hpp"
#include "support/eventually.hpp"
#include "support/run_program.hpp"

namespace sorvantel::testing {

using namespace std::chrono_literals;

// Holds the environment overrides and the server process. Members are destroyed in reverse order,
// so the process ends before the variables are restored.
struct TestMicrophone::Server {
    explicit Server(const TempDir& dir)
        : home("HOME", dir.path().string()),
          runtime("XDG_RUNTIME_DIR", dir.path().string()),
          pulse_runtime("PULSE_RUNTIME_PATH", (dir / "pulse").string()),
          server("PULSE_SERVER", "unix:" + (dir / "native").string()),
          client_config("PULSE_CLIENTCONFIG", (dir / "client.conf").string()) {
        // Clients reading this file never start a server of their own.
        write_text(dir / "client.conf", "autospawn = no\n");
        // The server stays a child process, never exits when idle, and accepts anyone on the
        // socket PULSE_SERVER names. Its only sink, "probe", is mono at 48 kHz.
        process.emplace(std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
            "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "native").string(), "-L",
            "module-null-sink sink_name=probe channels=1 rate=48000"});
        // Polls every 50 ms for up to 15 s. If it throws, the already-built members are destroyed,
        // which stops the process and restores the environment.
        if (!eventually([] { return run_program({"/usr/bin/pactl", "info"}).exit_code == 0; }, 15s, 50ms))
            throw std::runtime_error("the sound server did not come up");
    }

    ScopedEnv home, runtime, pulse_runtime, server, client_config;
    std::optional<BackgroundProgram> process;
};

// dir_ is declared before server_, so the folder exists before the server uses it and outlives it.
TestMicrophone::TestMicrophone() : server_(std::make_unique<Server>(dir_)) {}

TestMicrophone::~TestMicrophone() = default;

void TestMicrophone::play(const std::filesystem::path& wav) const {
    // Blocks until paplay exits; its error output goes into the exception.
    const auto played = run_program({"/usr/bin/paplay", "--device=probe", wav.string()});
    if (played.exit_code != 0) throw std::runtime_error("paplay failed: " + played.err);
}

std::expected<std::unique_ptr<platform::AudioHost>, platform::AudioError> system_audio_host() {
    return platform::portaudio::make_audio_host();
}

}  // namespace sorvantel::testing
