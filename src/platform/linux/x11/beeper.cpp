#include "platform/linux/x11/beeper.hpp"

#include <mutex>
#include <optional>

#include <canberra.h>

#include "platform/linux/x11/connection.hpp"

namespace sorvantel::platform::x11 {
namespace {

constexpr const char* DEFAULT_SOUND = "bell";
constexpr const char* ERROR_SOUND = "dialog-error";

struct ContextDeleter {
    void operator()(ca_context* context) const { ca_context_destroy(context); }
};

class CanberraBeeper : public Beeper {
public:
    void default_cue() override { play(DEFAULT_SOUND, default_failed_); }
    void error_cue() override { play(ERROR_SOUND, error_failed_); }

private:
    // A sound that could not be played once is not tried again: on a machine
    // without a sound server every attempt would fill standard error with the
    // sound library's complaints.
    void play(const char* event_id, bool& failed) {
        std::lock_guard lock(mutex_);
        if (!failed && !context_) {
            ca_context* created = nullptr;
            if (ca_context_create(&created) == CA_SUCCESS) context_.reset(created);
        }
        // Playing is asynchronous; the call only queues the sound.
        if (!failed && context_ && ca_context_play(context_.get(), 0, CA_PROP_EVENT_ID, event_id, nullptr) == CA_SUCCESS) {
            return;
        }
        failed = true;
        ring_bell();
    }

    void ring_bell() {
        if (reconnect_if_broken(connection_) == Reconnection::Failed) return;
        xcb_bell(connection_->get(), 0);
        xcb_flush(connection_->get());
    }

    std::mutex mutex_;
    bool default_failed_ = false;
    bool error_failed_ = false;
    std::unique_ptr<ca_context, ContextDeleter> context_;
    std::optional<Connection> connection_;
};

}  // namespace

std::unique_ptr<Beeper> make_beeper() { return std::make_unique<CanberraBeeper>(); }

}  // namespace sorvantel::platform::x11
