#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "onnx/session.hpp"

namespace kestrune::bench {

// A model's session on one thread, run sequentially: every run then does its
// work on the calling thread, so that thread's CPU time measures a loop
// exactly even on a busy machine (wall time there is mostly waiting for a
// core). Graph optimisation and memory settings are the engine's own.
inline std::expected<std::shared_ptr<OrtSession>, std::string> single_thread_session(
    const std::filesystem::path& path) {
    const OrtApi& ort = onnx::api();
    OrtSessionOptions* raw_options = nullptr;
    if (auto ok = onnx::check(ort.CreateSessionOptions(&raw_options)); !ok) return std::unexpected(ok.error().message);
    onnx::OrtPtr<OrtSessionOptions> options(raw_options);
    for (OrtStatus* status : {ort.SetIntraOpNumThreads(options.get(), 1),
                              ort.SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL),
                              ort.SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_LAYOUT),
                              ort.DisableCpuMemArena(options.get())})
        if (auto ok = onnx::check(status); !ok) return std::unexpected(ok.error().message);
    // One environment for the benchmark's whole run.
    static const std::expected<OrtEnv*, std::string> env = []() -> std::expected<OrtEnv*, std::string> {
        OrtEnv* made = nullptr;
        if (auto ok = onnx::check(onnx::api().CreateEnv(ORT_LOGGING_LEVEL_FATAL, "bench", &made)); !ok)
            return std::unexpected(ok.error().message);
        return made;
    }();
    if (!env) return std::unexpected(env.error());
    OrtSession* session = nullptr;
    if (auto ok = onnx::check(ort.CreateSession(*env, path.c_str(), options.get(), &session)); !ok)
        return std::unexpected(ok.error().message);
    return std::shared_ptr<OrtSession>(session, onnx::OrtReleaser{});
}

}  // namespace kestrune::bench
