#pragma once
#include "EngineAssets/Animation/Easing.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

/// The motion of a show or hide transition.
enum class UIBuildTransitionKind : uint8_t { none, fade, slide, scale };

/// The screen edge a slide comes in from.
enum class UIBuildEdge : uint8_t { left, right, top, bottom };

/// How a layout's design size is fitted to the screen. Written in JSON as
/// the case name.
struct UIBuildScaleMode {
    enum Value : uint8_t { none, fit, fill, width, height };
    constexpr UIBuildScaleMode(Value v = none) : value(v) {}
    constexpr operator Value() const { return value; }

    /// Every case in declaration order.
    static const std::array<UIBuildScaleMode, 5>& allCases();
    std::string_view name() const;
    /// The case of exactly that name (case-sensitive), else none.
    static std::optional<UIBuildScaleMode> fromName(std::string_view text);

    /// The layout scale for a screen and a design size, each (width,
    /// height): 1 for `none`, and whenever any of the four lengths is not
    /// above 0 (NaN included); `fit` the smaller of the two ratios, `fill`
    /// the larger, `width` and `height` their own ratio.
    float factor(vec2 screen, vec2 design) const;

    Value value;
};

template <>
struct Coding<UIBuildScaleMode> : NamedCaseCoding<UIBuildScaleMode> {};

/// What a transition draws with at one progress.
struct UIBuildPose {
    float opacity = 1;
    /// In design units.
    vec2 offset{};
    float scale = 1;
};

/// How a whole layout or one widget comes into view and leaves it. Written
/// in ".ui" files as an object whose keys are the field names; `from` and
/// `distance` belong to slides and `scale` to scale transitions, and other
/// kinds never write them.
struct UIBuildTransition {
    UIBuildTransitionKind kind = UIBuildTransitionKind::fade;
    /// Seconds of motion after the delay.
    float duration = 0.25f;
    /// Seconds before the motion starts.
    float delay = 0;
    Easing easing = Easing::cubicOut;
    UIBuildEdge from = UIBuildEdge::bottom;
    /// How far a slide travels, in design units.
    float distance = 40;
    /// The starting scale of a scale transition.
    float scale = 0.85f;

    /// Some motion to play: a kind other than `none` and a duration plus
    /// delay above 0.
    bool animates() const;
    /// The pose at progress `shown` (0 hidden, 1 shown; not clamped, so
    /// overshooting easings carry through).
    UIBuildPose pose(float shown) const;

    /// Floats compare by value: NaN never equals, -0 equals 0.
    bool operator==(const UIBuildTransition&) const = default;
    void encode(Encoder& encoder) const;
    /// Absent and null keys keep their defaults; unknown keys are skipped.
    /// Throws DecodingError for a value of the wrong form or an unknown name.
    static UIBuildTransition decode(Decoder& decoder);
};

template <>
struct EnumText<UIBuildTransitionKind> {
    static constexpr std::array<UIBuildTransitionKind, 4> allCases{
        UIBuildTransitionKind::none, UIBuildTransitionKind::fade, UIBuildTransitionKind::slide,
        UIBuildTransitionKind::scale};
    static std::string_view name(UIBuildTransitionKind kind);
    static std::optional<UIBuildTransitionKind> fromName(std::string_view text);
};

template <>
struct EnumText<UIBuildEdge> {
    static constexpr std::array<UIBuildEdge, 4> allCases{UIBuildEdge::left, UIBuildEdge::right, UIBuildEdge::top,
                                                         UIBuildEdge::bottom};
    static std::string_view name(UIBuildEdge edge);
    static std::optional<UIBuildEdge> fromName(std::string_view text);
};

} // namespace quarn
