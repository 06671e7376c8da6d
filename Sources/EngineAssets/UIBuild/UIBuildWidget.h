#pragma once
#include "EngineAssets/UIBuild/UIBuildTransition.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The kind of a layout widget. `panel`, `vstack` and `hstack` hold others.
enum class UIBuildWidgetType : uint8_t {
    panel,
    vstack,
    hstack,
    label,
    image,
    button,
    bar,
    spacer,
    slider,
    toggle,
    textField,
};

/// `panel`, `vstack`, `hstack`.
bool isContainer(UIBuildWidgetType type);
/// `slider`, `toggle`, `textField`.
bool isInput(UIBuildWidgetType type);
/// `button`, `slider`, `toggle`, `textField`.
bool isFocusable(UIBuildWidgetType type);
/// The same types as `isFocusable`.
bool sendsEvents(UIBuildWidgetType type);

/// Where a widget sits in its panel or on the screen: one of nine points of
/// the content box, or `fill`, stretched over it.
enum class UIBuildAnchor : uint8_t {
    topLeft,
    top,
    topRight,
    left,
    center,
    right,
    bottomLeft,
    bottom,
    bottomRight,
    fill,
};
/// A stack's alignment across its axis; `auto_` ("auto") is the stack's own.
enum class UIBuildAlign : uint8_t { auto_, start, center, end, stretch };
/// A stack's distribution along its axis.
enum class UIBuildJustify : uint8_t { start, center, end, spaceBetween };
enum class UIBuildTextAlign : uint8_t { left, center, right };
/// How an image fills its box: inside it, covering it, or stretched to it.
enum class UIBuildImageFit : uint8_t { fit, fill, stretch };
/// `switch_` is written "switch".
enum class UIBuildToggleStyle : uint8_t { checkbox, switch_ };
enum class UIBuildBarKind : uint8_t { progress, health };

/// One widget record of a UI layout: every field any widget type uses,
/// those a type does not use carried along. The tree is formed by `parent`,
/// an id. A bare widget has every field but `id` and `type` at its default.
///
/// In JSON each field is the key of its name. Reading and writing visit the
/// keys in the coding order, the parameter order of `make`: it decides
/// which faulty key a reader reports first.
struct UIBuildWidget {
    std::string id{};
    UIBuildWidgetType type = UIBuildWidgetType::panel;
    /// The id of the container it is placed in; empty for the screen.
    std::string parent{};
    UIBuildAnchor anchor = UIBuildAnchor::topLeft;
    /// From the anchor, in design units; for `fill` an inset (x on the left
    /// and right, y on the top and bottom).
    vec2 offset{};
    /// Fixed sizes in design units; absent: measured.
    std::optional<float> width{};
    std::optional<float> height{};
    float grow = 0;
    float padding = 0;
    float spacing = 8;
    UIBuildAlign align = UIBuildAlign::auto_;
    UIBuildJustify justify = UIBuildJustify::start;
    /// Colour strings: "", "#" and 3, 6 or 8 hex digits, or a theme colour name.
    std::string background{};
    std::string borderColor{};
    float cornerRadius = 0;
    float opacity = 1;
    bool hidden = false;
    std::string text{};
    /// 0: the theme's size.
    float fontSize = 0;
    std::string color{};
    UIBuildTextAlign textAlign = UIBuildTextAlign::left;
    bool wrap = false;
    bool shadow = false;
    /// Asset path of an image widget's picture.
    std::string image{};
    UIBuildImageFit fit = UIBuildImageFit::fit;
    float value = 1;
    float max = 1;
    float min = 0;
    /// 0: continuous.
    float step = 0;
    UIBuildBarKind kind = UIBuildBarKind::progress;
    /// Equal segments of a bar; 0: none.
    int64_t segments = 0;
    bool trail = false;
    bool primary = false;
    /// The event raised; empty: the id (`eventName`).
    std::string event{};
    bool on = false;
    UIBuildToggleStyle toggleStyle = UIBuildToggleStyle::checkbox;
    std::string placeholder{};
    /// A text field's limit in characters; 0 or less: none.
    int64_t maxLength = 0;
    std::optional<UIBuildTransition> show{};
    std::optional<UIBuildTransition> hide{};
    /// Seconds over which a bound number's change is animated.
    float tween = 0;
    /// Ids the focus moves to; empty: none set.
    std::string navUp{};
    std::string navDown{};
    std::string navLeft{};
    std::string navRight{};
    /// The value key shown or edited; empty: none.
    std::string bind{};
    /// A value key, or "!" and one, that must hold for the widget to show.
    std::string visibleWhen{};

    /// Every field, in the coding order.
    static UIBuildWidget make(std::string id, UIBuildWidgetType type, std::string parent, UIBuildAnchor anchor,
                              vec2 offset, std::optional<float> width, std::optional<float> height, float grow,
                              float padding, float spacing, UIBuildAlign align, UIBuildJustify justify,
                              std::string background, std::string borderColor, float cornerRadius, float opacity,
                              bool hidden, std::string text, float fontSize, std::string color,
                              UIBuildTextAlign textAlign, bool wrap, bool shadow, std::string image,
                              UIBuildImageFit fit, float value, float max, UIBuildBarKind kind, int64_t segments,
                              bool trail, bool primary, std::string event, std::string bind, std::string visibleWhen,
                              float min, float step, bool on, UIBuildToggleStyle toggleStyle, std::string placeholder,
                              int64_t maxLength, std::optional<UIBuildTransition> show,
                              std::optional<UIBuildTransition> hide, float tween, std::string navUp,
                              std::string navDown, std::string navLeft, std::string navRight);

    /// Whether the text is one of the 47 field keys.
    static bool isFieldKey(std::string_view key);

    /// `event`, or `id` when that is empty.
    const std::string& eventName() const { return event.empty() ? id : event; }

    /// `bind`, `visibleWhen` without one leading "!", then the placeholders
    /// of `text` not yet listed; `bind` and `visibleWhen` may repeat.
    std::vector<std::string> valueKeys() const;

    /// The record at a screen scale: offset, width, height, padding,
    /// spacing, corner radius and font size multiplied by the factor, all
    /// else (transition distances too) as it is. A factor that is not
    /// finite counts as 1.
    UIBuildWidget scaled(float factor) const;

    /// Over all 47 fields; Floats by value (NaN never equals, -0 equals 0).
    bool operator==(const UIBuildWidget&) const = default;
    /// "id" and "type" always; "width", "height", "show" and "hide" when
    /// present; every other key when it differs from a bare widget's.
    void encode(Encoder& encoder) const;
    /// Absent and null keys keep the bare widget's value; unknown keys are
    /// skipped; the first key in coding order of the wrong form fails with
    /// DecodingError. `segments` and `maxLength` need whole numbers in the
    /// 64-bit range.
    static UIBuildWidget decode(Decoder& decoder);
};

template <>
struct EnumText<UIBuildWidgetType> {
    using T = UIBuildWidgetType;
    static constexpr std::array<T, 11> allCases{T::panel, T::vstack, T::hstack, T::label,  T::image,    T::button,
                                                T::bar,   T::spacer, T::slider, T::toggle, T::textField};
    static std::string_view name(T value);
    static std::optional<T> fromName(std::string_view text);
};

/// The type's name as layout files write it: "label", "button", ...
inline std::string widgetTypeName(UIBuildWidgetType type) {
    return std::string(EnumText<UIBuildWidgetType>::name(type));
}

template <>
struct EnumText<UIBuildAnchor> {
    using T = UIBuildAnchor;
    static constexpr std::array<T, 10> allCases{T::topLeft, T::top,        T::topRight, T::left,        T::center,
                                                T::right,   T::bottomLeft, T::bottom,   T::bottomRight, T::fill};
    static std::string_view name(T value);
    static std::optional<T> fromName(std::string_view text);
};

template <>
struct EnumText<UIBuildAlign> {
    using T = UIBuildAlign;
    static constexpr std::array<T, 5> allCases{T::auto_, T::start, T::center, T::end, T::stretch};
    static std::string_view name(T value);
    static std::optional<T> fromName(std::string_view text);
};

template <>
struct EnumText<UIBuildJustify> {
    using T = UIBuildJustify;
    static constexpr std::array<T, 4> allCases{T::start, T::center, T::end, T::spaceBetween};
    static std::string_view name(T value);
    static std::optional<T> fromName(std::string_view text);
};

template <>
struct EnumText<UIBuildTextAlign> {
    using T = UIBuildTextAlign;
    static constexpr std::array<T, 3> allCases{T::left, T::center, T::right};
    static std::string_view name(T value);
    static std::optional<T> fromName(std::string_view text);
};

template <>
struct EnumText<UIBuildImageFit> {
    using T = UIBuildImageFit;
    static constexpr std::array<T, 3> allCases{T::fit, T::fill, T::stretch};
    static std::string_view name(T value);
    static std::optional<T> fromName(std::string_view text);
};

template <>
struct EnumText<UIBuildToggleStyle> {
    using T = UIBuildToggleStyle;
    static constexpr std::array<T, 2> allCases{T::checkbox, T::switch_};
    static std::string_view name(T value);
    static std::optional<T> fromName(std::string_view text);
};

template <>
struct EnumText<UIBuildBarKind> {
    using T = UIBuildBarKind;
    static constexpr std::array<T, 2> allCases{T::progress, T::health};
    static std::string_view name(T value);
    static std::optional<T> fromName(std::string_view text);
};

} // namespace quarn
