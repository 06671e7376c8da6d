#pragma once
#include "EngineUI/ScrollState.h"
#include "EngineUI/Widget.h"

#include <array>
#include <memory>
#include <optional>

namespace quarn {

/// One content widget seen through a viewport, moved vertically and, with
/// `scrollsHorizontally`, sideways: by the wheel (shift turns it sideways),
/// the thumbs, a page on a track press and dragging the content. Thin
/// overlay thumbs, no track. Offsets asked for take effect at the next layout.
class ScrollView : public Widget {
public:
    ScrollView(std::shared_ptr<Widget> content, std::string name);

    std::string_view className() const override { return "ScrollView"; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::scrollView; }

    const std::shared_ptr<Widget>& content() const { return content_; }
    const ScrollState& scrollState() const { return scroll_; }
    const ScrollState& horizontalScrollState() const { return horizontalScroll_; }
    float offset() const { return scroll_.offset(); }
    float horizontalOffset() const { return horizontalScroll_.offset(); }

    bool scrollsHorizontally() const { return scrollsHorizontally_; }
    void setScrollsHorizontally(bool value);
    /// Consulted only while scrolling sideways: off, the content is exactly
    /// as tall as the viewport.
    bool scrollsVertically() const { return scrollsVertically_; }
    void setScrollsVertically(bool value);

    /// Applied at the next layout (the last call wins); not finite is 0.
    void scrollTo(float y);
    /// Applied at the next layout that scrolls sideways.
    void scrollToX(float x);

    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    bool scrollToReveal(const UIRect& rect) override;
    std::shared_ptr<Widget> hitTest(Point point) override;
    void drawForeground(UIDrawList& list, const UITheme& theme) override;

private:
    struct ContentDrag {
        std::array<float, 2> pointer{0, 0};
        /// Horizontal, then vertical.
        std::array<float, 2> offset{0, 0};
    };

    bool overScrollbar(Point point, const UITheme& theme) const;
    bool inVerticalZone(Point point, const UITheme& theme) const;
    bool inHorizontalZone(Point point, const UITheme& theme) const;
    void changed();

    std::shared_ptr<Widget> content_;
    ScrollState scroll_;
    ScrollState horizontalScroll_;
    bool scrollsHorizontally_ = false;
    bool scrollsVertically_ = true;
    ScrollbarInteraction interaction_;
    ScrollbarInteraction horizontalInteraction_;
    std::optional<ContentDrag> contentDrag_;
    std::optional<float> pendingOffset_;
    std::optional<float> pendingHorizontalOffset_;
};

} // namespace quarn
