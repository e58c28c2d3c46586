#pragma once

#include <expected>

#include <windows.h>
#include <objbase.h>

namespace sorvantel::windows {

// A COM apartment held for as long as the guard lives; the error is the
// HRESULT of the call that failed.
class ComApartment {
public:
    // The calling thread enters a single-threaded apartment (COINIT_APARTMENTTHREADED
    // with `flags`), or enters once more the one it is in, and leaves it when
    // the guard goes, which must be on the same thread. A thread of the
    // multithreaded apartment fails with RPC_E_CHANGED_MODE.
    static std::expected<ComApartment, HRESULT> enter_single_threaded(DWORD flags = 0);

    // Keeps the process's multithreaded apartment alive, so that every thread
    // that has chosen no apartment may use the objects made in it without
    // initialising COM itself.
    static std::expected<ComApartment, HRESULT> keep_multithreaded();

    ComApartment(ComApartment&& other) noexcept;
    ComApartment& operator=(ComApartment&&) = delete;
    ~ComApartment();

private:
    enum class Hold { Nothing, ThisThread, Multithreaded };
    ComApartment(Hold hold, CO_MTA_USAGE_COOKIE cookie) : hold_(hold), cookie_(cookie) {}

    Hold hold_;
    CO_MTA_USAGE_COOKIE cookie_;
};

}  // namespace sorvantel::windows
