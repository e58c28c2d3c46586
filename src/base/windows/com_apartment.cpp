/*
 * Guards a COM apartment: each factory makes one COM call and records in hold_ which matching
 * release the destructor performs, CoUninitialize or CoDecrementMTAUsage with the saved cookie.
 */
#include "base/windows/com_apartment.hpp"

#include <utility>

namespace sorvantel::windows {

std::expected<ComApartment, HRESULT> ComApartment::enter_single_threaded(DWORD flags) {
    // S_FALSE, already in it, also counts: each success is undone once.
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | flags);
    if (FAILED(result)) return std::unexpected(result);
    return ComApartment(Hold::ThisThread, nullptr);
}

std::expected<ComApartment, HRESULT> ComApartment::keep_multithreaded() {
    CO_MTA_USAGE_COOKIE cookie{};
    const HRESULT result = ::CoIncrementMTAUsage(&cookie);
    if (FAILED(result)) return std::unexpected(result);
    return ComApartment(Hold::Multithreaded, cookie);
}

// The moved-from guard is left holding Nothing, so only one of the two releases the apartment.
ComApartment::ComApartment(ComApartment&& other) noexcept
    : hold_(std::exchange(other.hold_, Hold::Nothing)), cookie_(std::exchange(other.cookie_, nullptr)) {}

ComApartment::~ComApartment() {
    switch (hold_) {
    case Hold::Nothing: break;
    case Hold::ThisThread: ::CoUninitialize(); break;
    case Hold::Multithreaded: ::CoDecrementMTAUsage(cookie_); break;
    }
}

}  // namespace sorvantel::windows
