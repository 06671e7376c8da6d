#pragma once
#include "EngineText/VectorIcon.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarn {

/// The clickable header line of a property-grid section or group: a
/// disclosure chevron, an optional icon, the title cut with an ellipsis when
/// it does not fit, and on component headers a remove button at the right
/// end. A click toggles or asks for removal; nothing else lives here.
class GridHeader : public Widget {
public:
    using Callback = std::function<void()>;

    static constexpr float removeWidth = 26;

    GridHeader(std::string title, bool isComponent, std::string name);
    std::string_view className() const override { return "GridHeader"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    bool isCollapsed() const { return isCollapsed_; }
    void setCollapsed(bool collapsed);
    bool showsRemove() const { return showsRemove_; }
    void setShowsRemove(bool shows);
    const std::optional<VectorIcon>& icon() const { return icon_; }
    /// Icons compare by name, path data, view box and stroke width.
    void setIcon(std::optional<VectorIcon> icon);
    int64_t depth() const { return depth_; }
    void setDepth(int64_t depth) { depth_ = depth; }
    float indent() const { return indent_; }
    void setIndent(float indent);
    void setOnToggle(Callback callback) { onToggle_ = std::move(callback); }
    void setOnRemove(Callback callback) { onRemove_ = std::move(callback); }
    bool isComponent() const { return isComponent_; }

    /// Whether the remove button is there: a component header showing it.
    bool hasRemoveButton() const { return isComponent_ && showsRemove_; }
    UIRect removeRect() const;
    UIRect titleRect() const;
    /// Whether the title is wider than its rectangle by more than a device pixel.
    bool isTitleCut() const;

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::header; }
    std::optional<std::string> accessibilityText() const override { return title_; }
    std::optional<std::string> accessibilityValue() const override {
        return std::string(isCollapsed_ ? "collapsed" : "expanded");
    }
    std::vector<UIAccessibilityItem> accessibilityItems() const override;
    Size measureContent(std::optional<float> width) override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::optional<std::string> tooltipAt(Point at) override;

private:
    bool headerHovered() const;
    static bool sameIcon(const std::optional<VectorIcon>& a, const std::optional<VectorIcon>& b);

    std::string title_;
    bool isCollapsed_ = false;
    bool showsRemove_ = false;
    std::optional<VectorIcon> icon_;
    int64_t depth_ = 0;
    float indent_ = 0;
    Callback onToggle_, onRemove_;
    bool isComponent_;
    CachedTextLayout cache_;
};

} // namespace quarn
