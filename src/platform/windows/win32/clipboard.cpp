#include "platform/windows/win32/clipboard.hpp"

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <windows.h>

#include "base/windows/error_text.hpp"
#include "base/windows/handle.hpp"
#include "base/windows/wide_text.hpp"

namespace sorvantel::platform::win32 {
namespace {

using namespace std::chrono_literals;

// Another application (a clipboard monitor reading what was just set, say)
// holds the clipboard open for moments at a time: opening is tried again
// this often, this far apart.
constexpr int OPEN_ATTEMPTS = 10;
constexpr auto OPEN_RETRY_INTERVAL = 10ms;

// Content larger than this in all is not saved beyond it.
constexpr std::size_t MAX_SAVED_BYTES = 64u << 20;

class OpenClipboardScope {
public:
    OpenClipboardScope() = default;
    OpenClipboardScope(OpenClipboardScope&& other) noexcept : open_(std::exchange(other.open_, false)) {}
    OpenClipboardScope& operator=(OpenClipboardScope&&) = delete;
    ~OpenClipboardScope() {
        if (open_) CloseClipboard();
    }

    static std::expected<OpenClipboardScope, std::string> open() {
        std::int32_t error = 0;
        for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(OPEN_RETRY_INTERVAL);
            if (OpenClipboard(nullptr)) {
                OpenClipboardScope scope;
                scope.open_ = true;
                return scope;
            }
            error = windows::last_error_hresult();
        }
        return std::unexpected(fmt::format("could not open the clipboard: {}", windows::windows_error_text(error)));
    }

private:
    bool open_ = false;
};

// `what` failed, and the system's reason why.
std::string system_failure(std::string_view what) {
    return fmt::format("{}: {}", what, windows::windows_error_text(windows::last_error_hresult()));
}

// Movable global memory is the form of clipboard data; SetClipboardData takes
// it over when it succeeds.
using windows::UniqueGlobalMemory;

std::expected<UniqueGlobalMemory, std::string> global_copy(const void* bytes, std::size_t size) {
    UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, size));
    void* target = memory ? GlobalLock(memory.get()) : nullptr;
    if (target == nullptr) return std::unexpected(system_failure("no memory for the clipboard's content"));
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory.get());
    return memory;
}

// Formats held as global memory, which can be copied byte for byte. The
// others hold handles of drawing objects or belong to their owner; pictures
// still come along as the device-independent bitmaps the system offers
// beside them.
bool is_memory_format(UINT format) {
    switch (format) {
        case CF_BITMAP:
        case CF_METAFILEPICT:
        case CF_PALETTE:
        case CF_ENHMETAFILE:
        case CF_OWNERDISPLAY:
        case CF_DSPBITMAP:
        case CF_DSPMETAFILEPICT:
        case CF_DSPENHMETAFILE: return false;
        default: return format < CF_PRIVATEFIRST || format > CF_GDIOBJLAST;
    }
}

class SavedFormats : public SavedClipboard {
public:
    // In the order the owner offered them, which readers take as its preference.
    std::vector<std::pair<UINT, std::vector<std::byte>>> formats;
};

// Under the open clipboard.
bool save_format(UINT format, SavedFormats& saved, std::size_t& room) {
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) return false;
    const SIZE_T size = GlobalSize(data);
    if (size == 0 || size > room) return false;
    const void* bytes = GlobalLock(data);
    if (bytes == nullptr) return false;
    std::vector<std::byte> copy(static_cast<const std::byte*>(bytes), static_cast<const std::byte*>(bytes) + size);
    GlobalUnlock(data);
    saved.formats.emplace_back(format, std::move(copy));
    room -= size;
    return true;
}

// Under the open clipboard, which EmptyClipboard made ours.
std::expected<void, std::string> put(UINT format, UniqueGlobalMemory memory) {
    if (SetClipboardData(format, memory.get()) == nullptr)
        return std::unexpected(system_failure("could not set the clipboard's content"));
    (void)memory.release();  // the clipboard owns it now
    return {};
}

std::expected<void, std::string> empty(const OpenClipboardScope&) {
    if (!EmptyClipboard()) return std::unexpected(system_failure("could not empty the clipboard"));
    return {};
}

class Win32Clipboard : public Clipboard {
public:
    std::unique_ptr<SavedClipboard> save(PasteTarget) override {
        try {
            auto opened = OpenClipboardScope::open();
            if (!opened) return nullptr;
            auto saved = std::make_unique<SavedFormats>();
            std::size_t room = MAX_SAVED_BYTES;
            for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
                if (is_memory_format(format)) (void)save_format(format, *saved, room);
            }
            if (saved->formats.empty()) return nullptr;
            return saved;
        } catch (...) {
            return nullptr;
        }
    }

    std::expected<void, std::string> set_text(std::string_view text, PasteTarget) override {
        try {
            auto wide = windows::to_wide(text);
            if (!wide) return std::unexpected(std::string("the text to paste is not valid UTF-8"));
            // Made before the clipboard is opened, to hold it open as briefly as possible.
            auto memory = global_copy(wide->c_str(), (wide->size() + 1) * sizeof(wchar_t));
            if (!memory) return std::unexpected(memory.error());
            auto opened = OpenClipboardScope::open();
            if (!opened) return std::unexpected(opened.error());
            if (auto emptied = empty(*opened); !emptied) return emptied;
            return put(CF_UNICODETEXT, std::move(*memory));
        } catch (...) {
            return std::unexpected(std::string("no memory for the clipboard's content"));
        }
    }

    std::expected<void, std::string> restore(std::unique_ptr<SavedClipboard> saved) override {
        try {
            auto* formats = dynamic_cast<SavedFormats*>(saved.get());
            if (formats == nullptr) return std::unexpected(std::string("the saved clipboard is not from this clipboard"));
            std::vector<std::pair<UINT, UniqueGlobalMemory>> memories;
            for (const auto& [format, bytes] : formats->formats) {
                auto memory = global_copy(bytes.data(), bytes.size());
                if (!memory) return std::unexpected(memory.error());
                memories.emplace_back(format, std::move(*memory));
            }
            auto opened = OpenClipboardScope::open();
            if (!opened) return std::unexpected(opened.error());
            if (auto emptied = empty(*opened); !emptied) return emptied;
            for (auto& [format, memory] : memories) {
                if (auto placed = put(format, std::move(memory)); !placed) return placed;
            }
            return {};
        } catch (...) {
            return std::unexpected(std::string("no memory for the clipboard's content"));
        }
    }

    PasteKeys paste_keys(PasteTarget) const override { return PasteKeys::CtrlV; }

    // SetClipboardData hands the data to the system at once: there is no
    // fetch to wait for and nothing to hand over.
    std::uint64_t fetch_count() override { return 0; }
    void wait_for_fetch(std::uint64_t, std::chrono::milliseconds) override {}
    void hand_over(std::chrono::milliseconds) override {}
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() { return std::make_unique<Win32Clipboard>(); }

}  // namespace sorvantel::platform::win32
