/*
 * Test doubles for the platform UI interfaces and for the page data sources. Every window, web
 * view, menu item and tray icon double writes what it is told into one shared UiRecord. A test
 * keeps its own shared_ptr to the record and reads it after the doubles have been handed off.
 * FakeSources serves public fields that the test fills in and remembers the history count it was
 * asked for.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_loop.hpp"
#include "ui/page_sources.hpp"

namespace sorvantel::testing {

// Everything the doubles below record, shared so tests can read it after the
// doubles have been moved into a context.
struct UiRecord {
    std::vector<std::string> scripts;
    std::vector<std::string> tooltips;
    std::vector<std::string> status_texts;
    int focus_requests = 0;
    // The window starts visible, not minimised and not in the foreground; tests change these
    // fields directly to set up the state they need.
    bool visible = true;
    bool minimised = false;
    bool foreground = false;
    bool icon_created = false;
};

class FakeWebView : public platform::WebView {
public:
    explicit FakeWebView(std::shared_ptr<UiRecord> record) : record_(std::move(record)) {}
    void run_script(std::string script) override { record_->scripts.push_back(std::move(script)); }

private:
    std::shared_ptr<UiRecord> record_;
};

class FakeWindow : public platform::Window {
public:
    explicit FakeWindow(std::shared_ptr<UiRecord> record) : record_(std::move(record)) {}
    void set_visible(bool visible) override { record_->visible = visible; }
    bool is_visible() const override { return record_->visible; }
    bool is_minimised() const override { return record_->minimised; }
    bool is_foreground() const override { return record_->foreground; }
    // Besides counting the request, focus makes the window foreground, so a later is_foreground
    // check sees its effect.
    void focus() override {
        ++record_->focus_requests;
        record_->foreground = true;
    }

private:
    std::shared_ptr<UiRecord> record_;
};

class FakeMenuItem : public platform::MenuItem {
public:
    FakeMenuItem(std::shared_ptr<UiRecord> record, std::string id) : record_(std::move(record)), id_(std::move(id)) {}
    const std::string& id() const override { return id_; }
    // Each text is appended rather than replacing the last, so a test sees every status text in
    // the order it was set.
    void set_text(std::string_view text) override { record_->status_texts.emplace_back(text); }

private:
    std::shared_ptr<UiRecord> record_;
    std::string id_;
};

class FakeTrayIcon : public platform::TrayIcon {
public:
    explicit FakeTrayIcon(std::shared_ptr<UiRecord> record) : record_(std::move(record)) {}
    // Never fails; each tooltip is kept in order.
    std::expected<void, std::string> set_tooltip(std::string_view tooltip) override {
        record_->tooltips.emplace_back(tooltip);
        return {};
    }

private:
    std::shared_ptr<UiRecord> record_;
};

class FakeSources : public PageSources {
public:
    std::vector<std::pair<std::string, std::string>> pairs;
    nlohmann::json recent = nlohmann::json::array();
    nlohmann::json stats = nlohmann::json::object();
    nlohmann::json speech = nlohmann::json::array();
    std::vector<std::string> models;
    // The count given to the last history call, or 0 if history was never called.
    std::size_t asked_count = 0;

    std::vector<std::pair<std::string, std::string>> dictionary_pairs() override { return pairs; }
    // Returns the preset recent and stats values whatever count is asked for.
    PageHistory history(std::size_t count) override {
        asked_count = count;
        return PageHistory{.recent = recent, .stats = stats};
    }
    nlohmann::json speech_models() override { return speech; }
    std::vector<std::string> llm_models() override { return models; }
};

}  // namespace sorvantel::testing
