/*
 * Implements the worker's command queue over one shared channel: a mutex-guarded deque, a count of
 * live senders and a flag for the receiver. Each CommandSender counts itself in the channel while
 * it holds one, so receive can tell when no more commands can come. The receiver's destructor
 * marks the channel dead, so later sends return false.
 */
#include "worker/command_queue.hpp"

#include <algorithm>

namespace sorvantel {

CommandSender::CommandSender(std::shared_ptr<detail::CommandChannel> channel) : channel_(std::move(channel)) {
    std::lock_guard lock(channel_->mutex);
    // Each live sender adds one and release takes it away; receive stops waiting at zero.
    ++channel_->senders;
}

CommandSender::CommandSender(const CommandSender& other) : CommandSender(other.channel_) {}

CommandSender& CommandSender::operator=(const CommandSender& other) {
    // The temporary counts itself on the other channel; the move then releases this sender's old
    // channel and takes the temporary's, leaving the temporary empty.
    if (this != &other) *this = CommandSender(other);
    return *this;
}

CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
    if (this != &other) {
        release();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

CommandSender::~CommandSender() { release(); }

void CommandSender::release() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        --channel_->senders;
    }
    // Wakes a waiting receiver so it can see the count reach zero.
    channel_->ready.notify_all();
    channel_.reset();
}

bool CommandSender::send(WorkerCommand command) const {
    if (!channel_) return false;
    {
        std::lock_guard lock(channel_->mutex);
        if (!channel_->receiver_alive) return false;
        channel_->commands.push_back(std::move(command));
    }
    channel_->ready.notify_one();
    return true;
}

CommandReceiver::CommandReceiver(std::shared_ptr<detail::CommandChannel> channel) : channel_(std::move(channel)) {}

CommandReceiver::~CommandReceiver() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_alive = false;
    channel_->commands.clear();
}

std::optional<WorkerCommand> CommandReceiver::receive() {
    std::unique_lock lock(channel_->mutex);
    // Waits for a command or the last sender's release; commands already queued are still handed
    // out after that.
    channel_->ready.wait(lock, [&] { return !channel_->commands.empty() || channel_->senders == 0; });
    if (channel_->commands.empty()) return std::nullopt;
    WorkerCommand command = std::move(channel_->commands.front());
    channel_->commands.pop_front();
    return command;
}

bool CommandReceiver::switch_pending() const {
    std::lock_guard lock(channel_->mutex);
    return std::ranges::any_of(channel_->commands, [](const WorkerCommand& command) {
        return std::holds_alternative<command::SwitchModel>(command);
    });
}

std::pair<CommandSender, CommandReceiver> make_command_queue() {
    auto channel = std::make_shared<detail::CommandChannel>();
    return {CommandSender(channel), CommandReceiver(channel)};
}

}  // namespace sorvantel
