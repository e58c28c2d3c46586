#include "platform/windows/win32/single_instance.hpp"

#include <array>
#include <chrono>

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <fmt/format.h>

#include "base/detached_thread.hpp"
#include "base/windows/error_text.hpp"
#include "base/windows/handle.hpp"

namespace sorvantel::platform::win32 {
namespace {

using windows::UniqueHandle;
using namespace std::chrono_literals;

// The running copy may itself be starting: it answers once its window exists.
constexpr auto ANSWER_LIMIT = 10s;
// Requests that wait for an answer; more than any number of starts at once.
constexpr LONG MOST_REQUESTS = 1024;

std::string failure(std::string_view what) { return fmt::format("{}: {}", what, windows::last_error_text()); }

// The user's SID as text ("S-1-5-21-…"), so that each user has names of their own.
std::expected<std::wstring, std::string> user_sid() {
    HANDLE raw_token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token) == FALSE)
        return std::unexpected(failure("cannot read the user's identity"));
    const UniqueHandle token(raw_token);
    DWORD size = 0;
    (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == FALSE)
        return std::unexpected(failure("cannot read the user's identity"));
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text) == FALSE)
        return std::unexpected(failure("cannot read the user's identity"));
    const windows::UniqueLocalMemory<wchar_t> owned(text);
    return std::wstring(text);
}

// The two counters through which a later start asks for the window and the
// running copy answers. Every start makes them (or opens them) before it
// looks at the mutex, so they exist whenever a running copy does.
struct Requests {
    UniqueHandle show;
    UniqueHandle shown;
};

std::expected<Requests, std::string> open_requests(const std::wstring& base) {
    Requests requests{
        UniqueHandle(CreateSemaphoreW(nullptr, 0, MOST_REQUESTS, (base + L"-show").c_str())),
        UniqueHandle(CreateSemaphoreW(nullptr, 0, MOST_REQUESTS, (base + L"-shown").c_str())),
    };
    if (!requests.show || !requests.shown) return std::unexpected(failure("cannot reach the running Sorvantel"));
    return requests;
}

// Shared by the claim and its answering thread.
struct Answerer {
    Requests requests;
    UniqueHandle stop;
};

class MutexClaim final : public InstanceClaim {
public:
    MutexClaim(UniqueHandle mutex, std::shared_ptr<Answerer> answerer)
        : mutex_(std::move(mutex)), answerer_(std::move(answerer)) {}
    ~MutexClaim() override { SetEvent(answerer_->stop.get()); }
    MutexClaim(const MutexClaim&) = delete;
    MutexClaim& operator=(const MutexClaim&) = delete;

    std::expected<void, std::string> serve(std::function<void()> on_show) override {
        auto started = start_detached([answerer = answerer_, on_show = std::move(on_show)] {
            // The stop comes first: once the claim is gone no request is answered.
            const std::array<HANDLE, 2> wait_for{answerer->stop.get(), answerer->requests.show.get()};
            while (WaitForMultipleObjects(wait_for.size(), wait_for.data(), FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                try {
                    on_show();
                } catch (...) {
                }
                ReleaseSemaphore(answerer->requests.shown.get(), 1, nullptr);
            }
        });
        if (!started)
            return std::unexpected(fmt::format("cannot start the thread that answers later starts: {}", started.error()));
        return {};
    }

private:
    UniqueHandle mutex_;
    std::shared_ptr<Answerer> answerer_;
};

std::expected<void, std::string> ask_to_show(const Requests& requests) {
    // We were started by the user, so we may hand the foreground on.
    (void)AllowSetForegroundWindow(ASFW_ANY);
    if (ReleaseSemaphore(requests.show.get(), 1, nullptr) == FALSE)
        return std::unexpected(failure("cannot reach the running Sorvantel"));
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(ANSWER_LIMIT).count();
    if (WaitForSingleObject(requests.shown.get(), static_cast<DWORD>(limit)) != WAIT_OBJECT_0)
        return std::unexpected(std::string("Sorvantel is already running but does not answer"));
    return {};
}

}  // namespace

std::expected<InstanceCheck, std::string> claim_instance() {
    const auto sid = user_sid();
    if (!sid) return std::unexpected(sid.error());
    // The session's own namespace: another session's copy is no concern.
    const std::wstring base = L"Local\\Sorvantel-" + *sid;
    auto requests = open_requests(base);
    if (!requests) return std::unexpected(requests.error());
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, (base + L"-instance").c_str()));
    if (!mutex) return std::unexpected(failure("cannot create the single-instance lock"));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (auto shown = ask_to_show(*requests); !shown) return std::unexpected(shown.error());
        return AlreadyRunning{};
    }
    UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop) return std::unexpected(failure("cannot create the single-instance lock"));
    return InstanceCheck{std::make_unique<MutexClaim>(
        std::move(mutex), std::make_shared<Answerer>(Answerer{std::move(*requests), std::move(stop)}))};
}

}  // namespace sorvantel::platform::win32
