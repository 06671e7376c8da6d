#pragma once
#include "EngineUI/Widget.h"

#include <array>
#include <optional>
#include <string>

namespace quarn {

/// The nine screen positions a HUD widget can be pinned to.
enum class UIAnchor { topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight };

inline constexpr std::array<UIAnchor, 9> allUIAnchors{
    UIAnchor::topLeft,    UIAnchor::top,    UIAnchor::topRight,    UIAnchor::left,       UIAnchor::center,
    UIAnchor::right,      UIAnchor::bottomLeft, UIAnchor::bottom, UIAnchor::bottomRight};

/// The anchors that pin a widget there, each offset moving it inwards from
/// its edge; the offset of an axis the position centres on is ignored.
Anchors anchors(UIAnchor anchor, std::array<float, 2> offset);

/// A container that keeps its children inside a safe rectangle of its frame
/// and places each by its anchors there. The layer itself never takes the
/// pointer; its children do.
class HUDLayer : public Widget {
public:
    explicit HUDLayer(std::string name);
    std::string_view className() const override { return "HUDLayer"; }

    /// None: the theme's HUD safe area.
    const std::optional<EdgeInsets>& safeArea() const { return safeArea_; }
    /// Insets that are not finite count as 0.
    void setSafeArea(std::optional<EdgeInsets> insets);
    /// The frame less the safe area; sizes never below 0.
    UIRect safeRect() const;

    /// Pins the widget at the position and adds it above the others.
    /// Offsets that are not finite count as 0.
    void add(const std::shared_ptr<Widget>& widget, UIAnchor at, std::array<float, 2> offset = {0, 0});

    /// Flow children fill the safe rectangle, anchored ones are placed in
    /// it; hidden ones keep their frames.
    void layoutChildren() override;

private:
    std::optional<EdgeInsets> safeArea_;
};

} // namespace quarn
