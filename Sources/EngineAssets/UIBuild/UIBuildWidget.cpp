#include "EngineAssets/UIBuild/UIBuildWidget.h"

#include "EngineCore/Math/Math+Coding.h"

#include <utility>

namespace quarn {

namespace {

template <class E, std::size_t N>
std::optional<E> widgetCaseNamed(const std::array<E, N>& cases, const std::array<std::string_view, N>& names,
                                 std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return cases[i];
    return std::nullopt;
}

constexpr std::array<std::string_view, 11> widgetTypeNames{"panel",  "vstack", "hstack", "label",  "image",    "button",
                                                           "bar",    "spacer", "slider", "toggle", "textField"};
constexpr std::array<std::string_view, 10> anchorNames{"topLeft", "top",        "topRight", "left",        "center",
                                                       "right",   "bottomLeft", "bottom",   "bottomRight", "fill"};
constexpr std::array<std::string_view, 5> alignNames{"auto", "start", "center", "end", "stretch"};
constexpr std::array<std::string_view, 4> justifyNames{"start", "center", "end", "spaceBetween"};
constexpr std::array<std::string_view, 3> textAlignNames{"left", "center", "right"};
constexpr std::array<std::string_view, 3> imageFitNames{"fit", "fill", "stretch"};
constexpr std::array<std::string_view, 2> toggleStyleNames{"checkbox", "switch"};
constexpr std::array<std::string_view, 2> barKindNames{"progress", "health"};

} // namespace

#define QUARN_UIBUILD_NAMES(Type, names)                                                                               \
    std::string_view EnumText<Type>::name(Type value) { return names[std::size_t(value)]; }                            \
    std::optional<Type> EnumText<Type>::fromName(std::string_view text) {                                              \
        return widgetCaseNamed(allCases, names, text);                                                                 \
    }

QUARN_UIBUILD_NAMES(UIBuildWidgetType, widgetTypeNames)
QUARN_UIBUILD_NAMES(UIBuildAnchor, anchorNames)
QUARN_UIBUILD_NAMES(UIBuildAlign, alignNames)
QUARN_UIBUILD_NAMES(UIBuildJustify, justifyNames)
QUARN_UIBUILD_NAMES(UIBuildTextAlign, textAlignNames)
QUARN_UIBUILD_NAMES(UIBuildImageFit, imageFitNames)
QUARN_UIBUILD_NAMES(UIBuildToggleStyle, toggleStyleNames)
QUARN_UIBUILD_NAMES(UIBuildBarKind, barKindNames)

#undef QUARN_UIBUILD_NAMES

bool isContainer(UIBuildWidgetType type) {
    return type == UIBuildWidgetType::panel || type == UIBuildWidgetType::vstack || type == UIBuildWidgetType::hstack;
}

bool isInput(UIBuildWidgetType type) {
    return type == UIBuildWidgetType::slider || type == UIBuildWidgetType::toggle ||
           type == UIBuildWidgetType::textField;
}

bool isFocusable(UIBuildWidgetType type) { return type == UIBuildWidgetType::button || isInput(type); }

bool sendsEvents(UIBuildWidgetType type) { return isFocusable(type); }

UIBuildWidget UIBuildWidget::make(std::string id, UIBuildWidgetType type, std::string parent, UIBuildAnchor anchor,
                                  vec2 offset, std::optional<float> width, std::optional<float> height, float grow,
                                  float padding, float spacing, UIBuildAlign align, UIBuildJustify justify,
                                  std::string background, std::string borderColor, float cornerRadius, float opacity,
                                  bool hidden, std::string text, float fontSize, std::string color,
                                  UIBuildTextAlign textAlign, bool wrap, bool shadow, std::string image,
                                  UIBuildImageFit fit, float value, float max, UIBuildBarKind kind, int64_t segments,
                                  bool trail, bool primary, std::string event, std::string bind,
                                  std::string visibleWhen, float min, float step, bool on,
                                  UIBuildToggleStyle toggleStyle, std::string placeholder, int64_t maxLength,
                                  std::optional<UIBuildTransition> show, std::optional<UIBuildTransition> hide,
                                  float tween, std::string navUp, std::string navDown, std::string navLeft,
                                  std::string navRight) {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    w.anchor = anchor;
    w.offset = offset;
    w.width = width;
    w.height = height;
    w.grow = grow;
    w.padding = padding;
    w.spacing = spacing;
    w.align = align;
    w.justify = justify;
    w.background = std::move(background);
    w.borderColor = std::move(borderColor);
    w.cornerRadius = cornerRadius;
    w.opacity = opacity;
    w.hidden = hidden;
    w.text = std::move(text);
    w.fontSize = fontSize;
    w.color = std::move(color);
    w.textAlign = textAlign;
    w.wrap = wrap;
    w.shadow = shadow;
    w.image = std::move(image);
    w.fit = fit;
    w.value = value;
    w.max = max;
    w.kind = kind;
    w.segments = segments;
    w.trail = trail;
    w.primary = primary;
    w.event = std::move(event);
    w.bind = std::move(bind);
    w.visibleWhen = std::move(visibleWhen);
    w.min = min;
    w.step = step;
    w.on = on;
    w.toggleStyle = toggleStyle;
    w.placeholder = std::move(placeholder);
    w.maxLength = maxLength;
    w.show = std::move(show);
    w.hide = std::move(hide);
    w.tween = tween;
    w.navUp = std::move(navUp);
    w.navDown = std::move(navDown);
    w.navLeft = std::move(navLeft);
    w.navRight = std::move(navRight);
    return w;
}

// The keys in coding order; reading and writing both walk this list.
#define QUARN_UIBUILD_WIDGET_FIELDS(X)                                                                                 \
    X(id) X(type) X(parent) X(anchor) X(offset) X(width) X(height) X(grow) X(padding) X(spacing) X(align) X(justify)  \
    X(background) X(borderColor) X(cornerRadius) X(opacity) X(hidden) X(text) X(fontSize) X(color) X(textAlign)       \
    X(wrap) X(shadow) X(image) X(fit) X(value) X(max) X(kind) X(segments) X(trail) X(primary) X(event) X(bind)         \
    X(visibleWhen) X(min) X(step) X(on) X(toggleStyle) X(placeholder) X(maxLength) X(show) X(hide) X(tween) X(navUp)  \
    X(navDown) X(navLeft) X(navRight)

namespace {

// Written when it differs from the bare widget's; Floats compare by ==, so
// -0 is left out and NaN is always written.
template <class T>
void writeWidgetField(KeyedEncodingContainer& c, const T& field, const T& bare, const char* key) {
    if (!(field == bare)) c.encode(field, key);
}

// Optionals are written when present.
template <class T>
void writeWidgetField(KeyedEncodingContainer& c, const std::optional<T>& field, const std::optional<T>&,
                      const char* key) {
    c.encodeIfPresent(field, key);
}

template <class T>
void readWidgetField(KeyedDecodingContainer& c, T& field, const char* key) {
    if (auto value = c.decodeIfPresent<T>(key)) field = std::move(*value);
}

template <class T>
void readWidgetField(KeyedDecodingContainer& c, std::optional<T>& field, const char* key) {
    field = c.decodeIfPresent<T>(key);
}

} // namespace

void UIBuildWidget::encode(Encoder& encoder) const {
    static const UIBuildWidget bare;
    auto c = encoder.container();
    // The id and the type are written whatever they hold.
    c.encode(id, "id");
    c.encode(type, "type");
#define QUARN_WRITE(name)                                                                                              \
    if constexpr (std::string_view(#name) != "id" && std::string_view(#name) != "type")                                \
        writeWidgetField(c, name, bare.name, #name);
    QUARN_UIBUILD_WIDGET_FIELDS(QUARN_WRITE)
#undef QUARN_WRITE
}

UIBuildWidget UIBuildWidget::decode(Decoder& decoder) {
    auto c = decoder.container();
    UIBuildWidget w;
#define QUARN_READ(name) readWidgetField(c, w.name, #name);
    QUARN_UIBUILD_WIDGET_FIELDS(QUARN_READ)
#undef QUARN_READ
    return w;
}

#undef QUARN_UIBUILD_WIDGET_FIELDS

} // namespace quarn
