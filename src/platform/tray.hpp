#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvantel::platform {

// 8-bit RGBA pixels, rows top to bottom, checked against their size.
class RgbaImage {
public:
    // Refuses a byte count that is not a multiple of 4 or not width x height x 4.
    static std::expected<RgbaImage, std::string> create(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                        std::uint32_t height) {
        constexpr std::size_t BYTES_PER_PIXEL = 4;
        if (rgba.size() % BYTES_PER_PIXEL != 0) return std::unexpected("the pixel data is not a whole number of pixels");
        if (rgba.size() != std::size_t{width} * height * BYTES_PER_PIXEL)
            return std::unexpected("the pixel data does not match the image size");
        return RgbaImage(std::move(rgba), width, height);
    }

    const std::vector<std::uint8_t>& rgba() const { return rgba_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    RgbaImage(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
        : rgba_(std::move(rgba)), width_(width), height_(height) {}
    std::vector<std::uint8_t> rgba_;
    std::uint32_t width_;
    std::uint32_t height_;
};

class MenuItem {
public:
    virtual ~MenuItem() = default;
    // The identifier that click events carry.
    virtual const std::string& id() const = 0;
    virtual void set_text(std::string_view text) = 0;
};

// The tray icon's menu. Clicks reach the click handler on the
// user-interface thread with the clicked item's identifier.
class TrayMenu {
public:
    using ClickHandler = std::function<void(const std::string& item_id)>;

    virtual ~TrayMenu() = default;
    virtual std::expected<std::shared_ptr<MenuItem>, std::string> append_item(std::string_view text,
                                                                              bool enabled) = 0;
    virtual std::expected<void, std::string> append_separator() = 0;
    virtual void set_click_handler(ClickHandler handler) = 0;
};

struct TrayIconOptions {
    std::string tooltip;
    RgbaImage image;
    std::shared_ptr<TrayMenu> menu;
};

// The icon in the notification area; releasing it removes it.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual std::expected<void, std::string> set_tooltip(std::string_view tooltip) = 0;
};

}  // namespace sorvantel::platform
