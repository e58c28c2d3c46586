/*
 * An in-memory AudioHost for recorder tests. Tests fill in the public fields: the devices, an
 * optional default index, and an error for the listing, the stream build or play. Each listing
 * wraps copies of the Device entries in FakeDevice. build_input_stream records the device name,
 * the config and both callbacks, so a test can feed data or errors through on_data and on_error
 * itself. The returned FakeStream holds a reference to the host, so the host must outlive it; its
 * play sets playing, and its destruction calls on_stream_release.
 */
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_capture.hpp"

namespace sorvantel::testing {

// A capture interface in memory: a list of devices, each with a name (or an
// unreadable one) and a configuration (or an error), and a stream whose
// callbacks the test calls itself.
class FakeAudioHost final : public platform::AudioHost {
public:
    struct Device {
        std::optional<std::string> name;  // nothing: the name cannot be read
        std::expected<platform::InputConfig, platform::AudioError> config = platform::InputConfig{2, 48000};
    };

    std::vector<Device> devices;
    std::optional<std::size_t> default_device;  // index into devices
    std::optional<platform::AudioError> list_error;
    std::optional<platform::AudioError> build_error;
    std::optional<platform::AudioError> play_error;

    // What build_input_stream was given.
    std::optional<std::string> built_for;
    platform::InputConfig built_config;
    platform::AudioDataCallback on_data;
    platform::AudioErrorCallback on_error;
    bool playing = false;
    // Called where the stream is released, on the thread that releases it.
    std::function<void()> on_stream_release;

    std::expected<std::vector<std::unique_ptr<platform::InputDevice>>, platform::AudioError> input_devices() override {
        if (list_error) return std::unexpected(*list_error);
        std::vector<std::unique_ptr<platform::InputDevice>> list;
        // Each call copies the entries, so changes to devices afterwards do not reach a list
        // already returned.
        for (const Device& device : devices) list.push_back(std::make_unique<FakeDevice>(device));
        return list;
    }

    std::unique_ptr<platform::InputDevice> default_input_device() override {
        if (!default_device) return nullptr;
        // at throws std::out_of_range when the index lies past the end of devices.
        return std::make_unique<FakeDevice>(devices.at(*default_device));
    }

    std::expected<std::unique_ptr<platform::InputStream>, platform::AudioError> build_input_stream(
        const platform::InputDevice& device, platform::InputConfig config, platform::AudioDataCallback data,
        platform::AudioErrorCallback error) override {
        // Fails before recording anything, so built_for and the callbacks keep whatever an earlier
        // build left.
        if (build_error) return std::unexpected(*build_error);
        // A device whose name cannot be read is recorded as an empty name.
        built_for = device.name().value_or("");
        built_config = config;
        on_data = std::move(data);
        on_error = std::move(error);
        return std::make_unique<FakeStream>(*this);
    }

private:
    class FakeDevice final : public platform::InputDevice {
    public:
        explicit FakeDevice(Device device) : device_(std::move(device)) {}
        std::expected<std::string, platform::AudioError> name() const override {
            if (!device_.name) return std::unexpected(platform::AudioError{"name unreadable"});
            return *device_.name;
        }
        std::expected<platform::InputConfig, platform::AudioError> default_input_config() const override {
            return device_.config;
        }

    private:
        Device device_;
    };

    class FakeStream final : public platform::InputStream {
    public:
        explicit FakeStream(FakeAudioHost& host) : host_(host) {}
        ~FakeStream() override {
            if (host_.on_stream_release) host_.on_stream_release();
        }
        std::expected<void, platform::AudioError> play() override {
            if (host_.play_error) return std::unexpected(*host_.play_error);
            host_.playing = true;
            return {};
        }

    private:
        FakeAudioHost& host_;
    };
};

}  // namespace sorvantel::testing
