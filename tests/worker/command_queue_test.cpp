/*
 * Checks the worker command queue. Commands from the original sender and from its copies,
 * including a copy used on another thread, come out in send order. receive blocks until a command
 * arrives and returns nullopt only after the queue is empty and every sender is gone. send returns
 * false once the receiver is gone.
 */
#include <thread>

#include <gtest/gtest.h>

#include "worker/command_queue.hpp"

namespace sorvantel {
namespace {

TEST(CommandQueue, DeliversInOrderThenEndsWhenEverySenderIsGone) {
    auto [sender, receiver] = make_command_queue();
    {
        // A copy counts as another sender; it is destroyed on a joined thread before the other
        // sends.
        CommandSender second = sender;
        std::thread page([second] { second.send(command::SwitchModel{"moonshine-base"}); });
        page.join();
    }
    sender.send(command::KeyDown{});
    sender.send(command::KeyUp{});
    { CommandSender gone = std::move(sender); }

    EXPECT_EQ(receiver.receive(), WorkerCommand(command::SwitchModel{"moonshine-base"}));
    EXPECT_EQ(receiver.receive(), WorkerCommand(command::KeyDown{}));
    EXPECT_EQ(receiver.receive(), WorkerCommand(command::KeyUp{}));
    // nullopt appears only because the copy and the moved-from original are both destroyed and the
    // three queued commands have been taken.
    EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(CommandQueue, ReceiveWaitsForASend) {
    auto [sender, receiver] = make_command_queue();
    std::thread hook([s = sender] {
        // The delay makes it likely that receive is already waiting when the send happens.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.send(command::Cancel{});
    });
    EXPECT_EQ(receiver.receive(), WorkerCommand(command::Cancel{}));
    hook.join();
}

TEST(CommandQueue, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_command_queue();
    { CommandReceiver gone = std::move(receiver); }
    // The receiver is destroyed by the move into gone, so the queue has no receiving end left.
    EXPECT_FALSE(sender.send(command::KeyDown{}));
}

}  // namespace
}  // namespace sorvantel
