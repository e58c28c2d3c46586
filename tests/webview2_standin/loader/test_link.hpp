#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <windows.h>

#include <nlohmann/json.hpp>

namespace sorvantel::standin {

// The stand-in's end of its channel to the test: two named pipes that the
// test made, NAME.records (records out, one JSON object a line) and
// NAME.commands (the test's commands in, the same way).
class TestLink {
public:
    TestLink() = default;
    TestLink(const TestLink&) = delete;
    TestLink& operator=(const TestLink&) = delete;
    ~TestLink();

    // Connects to both pipes; the failure's HRESULT otherwise.
    HRESULT connect(const std::wstring& name);
    // Writes one record; a test that has gone is not an error here.
    void write(const nlohmann::json& record);
    // Reads the commands on a thread of its own and hands each to `on_command`
    // there, until the test closes its end.
    void read_commands(std::function<void(nlohmann::json)> on_command);

private:
    std::mutex write_mutex_;
    HANDLE records_ = INVALID_HANDLE_VALUE;
    HANDLE commands_ = INVALID_HANDLE_VALUE;
};

}  // namespace sorvantel::standin
