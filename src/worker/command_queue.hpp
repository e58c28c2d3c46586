#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "worker/worker_command.hpp"

namespace sorvantel {

namespace detail {
struct CommandChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<WorkerCommand> commands;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

// One sending end of the worker's queue. Copies are further sending ends;
// a send never blocks and is dropped once the receiving end is gone.
class CommandSender {
public:
    explicit CommandSender(std::shared_ptr<detail::CommandChannel> channel);
    CommandSender(const CommandSender& other);
    CommandSender& operator=(const CommandSender& other);
    CommandSender(CommandSender&& other) noexcept = default;
    CommandSender& operator=(CommandSender&& other) noexcept;
    ~CommandSender();

    // False when the receiving end is gone (the command is dropped).
    bool send(WorkerCommand command) const;

private:
    void release();
    std::shared_ptr<detail::CommandChannel> channel_;
};

// The one receiving end, the worker's.
class CommandReceiver {
public:
    explicit CommandReceiver(std::shared_ptr<detail::CommandChannel> channel);
    CommandReceiver(CommandReceiver&&) noexcept = default;
    CommandReceiver& operator=(CommandReceiver&&) noexcept = default;
    CommandReceiver(const CommandReceiver&) = delete;
    CommandReceiver& operator=(const CommandReceiver&) = delete;
    ~CommandReceiver();

    // The next command in order, waiting for one; nothing once every sending
    // end is gone and the queue is empty.
    std::optional<WorkerCommand> receive();

    // Whether a model switch waits in the queue.
    bool switch_pending() const;

private:
    std::shared_ptr<detail::CommandChannel> channel_;
};

// An unbounded first-in, first-out queue with any number of senders and one receiver.
std::pair<CommandSender, CommandReceiver> make_command_queue();

}  // namespace sorvantel
