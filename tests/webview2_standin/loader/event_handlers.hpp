#pragma once

#include <string>
#include <utility>
#include <vector>

#include <wrl/client.h>

#include "platform/windows/webview2/webview2_raw.hpp"
#include "standin.hpp"

namespace sorvantel::standin {

// Tokens are unique across events, so a token given to the wrong remove_ is caught.
inline INT64 next_registration_token() {
    static INT64 last = 0;
    return ++last;
}

// The handlers the program registered for one event, in the order it
// registered them; each registration and removal is recorded.
template <class Handler>
class EventHandlers {
public:
    explicit EventHandlers(std::string event) : event_(std::move(event)) {}

    HRESULT add(Handler* handler, platform::webview2::raw::EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        token->value = next_registration_token();
        handlers_.emplace_back(token->value, handler);
        Standin::instance().record("handler_added", {{"event", event_}});
        return S_OK;
    }

    HRESULT remove(platform::webview2::raw::EventRegistrationToken token) {
        bool known = false;
        std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value && (known = true); });
        Standin::instance().record("handler_removed", {{"event", event_}, {"known", known}});
        return S_OK;
    }

    // Calls each handler; one that removes handlers meanwhile changes no call of this round.
    template <class... Args>
    void invoke(Args... args) const {
        const auto round = handlers_;
        for (const auto& [token, handler] : round) handler->Invoke(args...);
    }

    void clear() { handlers_.clear(); }

private:
    std::string event_;
    std::vector<std::pair<INT64, Microsoft::WRL::ComPtr<Handler>>> handlers_;
};

}  // namespace sorvantel::standin
