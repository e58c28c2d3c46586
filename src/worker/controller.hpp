#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "postprocess/shared_vocabulary.hpp"
#include "settings/shared_settings.hpp"
#include "ui/ui_event.hpp"
#include "worker/command_queue.hpp"
#include "worker/engine_host.hpp"
#include "worker/worker_options.hpp"
#include "worker/worker_ports.hpp"

namespace sorvantel {

// What the worker thread is given at start-up; it owns all of it.
struct WorkerContext {
    CommandReceiver commands;
    EventProxy proxy;
    WorkerOptions options;
    std::shared_ptr<SharedSettings> settings;
    std::shared_ptr<SharedVocabulary> vocabulary;
    std::unique_ptr<EngineHost> engine;
    std::unique_ptr<WorkerPorts> ports;
};

// Loads the configured model, then carries out every command in order until
// every sending end of the queue is gone. An error only when the first load fails.
std::expected<void, std::string> run_controller(WorkerContext& context);

// The worker thread's body: a failed first load ends the whole process with exit code 1.
void controller_thread_main(WorkerContext context);

}  // namespace sorvantel
