#pragma once
// A widget of a fixed content size that counts its measurements and
// records what the context tells it, for the widget, stack and context tests.
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

inline constexpr float inf = std::numeric_limits<float>::infinity();

class Probe : public Widget {
public:
    explicit Probe(std::string name, Size content = {0, 0}) : Widget(std::move(name)), content(content) {}

    Size content;
    /// A function of the offered width, when set.
    std::function<Size(std::optional<float>)> contentFor;
    bool focusable = false;
    std::optional<UICursor> wantedCursor;
    std::function<bool(Probe&, const UIEvent&)> onEvent;
    std::function<void(Probe&, bool)> onFocus;
    std::function<void(Probe&)> onDismissed;
    int measured = 0;
    std::vector<std::optional<float>> measuredWidths;
    /// Shared between probes to see the order of notifications.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();

    bool acceptsFocus() const override { return focusable; }
    Size measureContent(std::optional<float> width) override {
        ++measured;
        measuredWidths.push_back(width);
        return contentFor ? contentFor(width) : content;
    }
    bool handleEvent(const UIEvent& event) override { return onEvent && onEvent(*this, event); }
    void focusChanged(bool focused) override {
        log->push_back(name() + (focused ? " focused" : " unfocused"));
        if (onFocus) onFocus(*this, focused);
    }
    void overlayDismissed() override {
        log->push_back(name() + " dismissed");
        if (onDismissed) onDismissed(*this);
    }
    std::optional<UICursor> cursor(Point) override { return wantedCursor; }
};

inline std::shared_ptr<Probe> probe(std::string name, Widget::Size content = {0, 0}) {
    return std::make_shared<Probe>(std::move(name), content);
}

inline std::vector<std::string> names(const std::vector<std::shared_ptr<Widget>>& widgets) {
    std::vector<std::string> out;
    for (const auto& w : widgets) out.push_back(w->name());
    return out;
}

/// A context with the default font's Dark theme and an in-memory clipboard.
inline std::shared_ptr<UIContext> makeContext(std::array<float, 2> viewport = {400, 300}, float scale = 1) {
    auto context = UIContext::make(UITheme::dark());
    context->setClipboard(std::make_shared<MemoryClipboard>());
    context->setViewport(viewport, scale);
    return context;
}

} // namespace quarn::test
