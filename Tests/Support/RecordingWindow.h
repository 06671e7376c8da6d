#pragma once
#include "EngineGraphics/PlatformWindow.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn::testing {

/// A window for tests: a settable framebuffer and scale, events scripted per
/// poll, the first close reason kept, and every call that changes the window
/// written into `calls` ("setTitle Game", "applyCursor 0 captured", "destroy").
class RecordingWindow final : public PlatformWindow {
public:
    PixelSize framebuffer{640, 360};
    float scale = 1;
    std::string currentTitle;
    /// Runs at every `pollEvents` with the input and the poll's number (from 0).
    std::function<void(Input&, int64_t)> onPoll;
    int64_t polls = 0;
    std::vector<std::string> calls;
    bool destroyed = false;

    bool shouldClose() const override { return reason.has_value(); }
    std::optional<std::string> closeReason() const override { return reason; }
    std::string title() const override { return currentTitle; }
    void setTitle(const std::string& t) override {
        currentTitle = t;
        calls.push_back("setTitle " + t);
    }
    PixelSize framebufferSize() const override { return framebuffer; }
    float contentScale() const override { return scale; }
    void pollEvents(Input& input) override {
        if (onPoll) onPoll(input, polls);
        polls += 1;
    }
    void applyCursor(CursorShape shape, bool captured) override {
        calls.push_back("applyCursor " + std::to_string(int(shape)) + (captured ? " captured" : ""));
    }
    void requestClose(const std::string& r) override {
        if (!reason) reason = r;
    }
    void setAppMenuItems(std::vector<AppMenuItem> items) override {
        calls.push_back("setAppMenuItems " + std::to_string(items.size()));
    }
    void setIcon(const Image& image) override {
        calls.push_back("setIcon " + std::to_string(image.width()) + "x" + std::to_string(image.height()));
    }
    void destroy() override {
        destroyed = true;
        calls.push_back("destroy");
    }

private:
    std::optional<std::string> reason;
};

} // namespace quarn::testing
