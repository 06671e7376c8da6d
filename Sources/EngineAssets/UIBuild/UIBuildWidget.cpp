/*
 * Converts widgets to and from their coded form and makes scaled copies of them. One macro list of
 * field names yields the key names, the coding keys and the read and write steps, so a key's
 * position in that list is the index shared by all of them. Decoding has two routes: a JSON tree
 * is scanned once and plain values are taken directly, while other decoders, and values not in
 * plain form, go through the coding layer. Encoding compares against a default widget, so a file
 * holds little more than what was changed.
 */
#include "EngineAssets/UIBuild/UIBuildWidget.h"
#include "EngineAssets/UIBuild/UIBuildCaseNames.h"

#include "EngineAssets/Components/ComponentCoding.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/JSONPlainValue.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cmath>
#include <utility>

namespace quarn {

namespace {

// The tables here are indexed by enumerator value and searched in step with `allCases`, so all
// three must keep the same order.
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

// Defines both directions for one enumeration. `name` indexes without a range check, so its value
// must be a declared case; `fromName` gives nullopt for a text that matches no name exactly.
#define QUARN_UIBUILD_NAMES(Type, names)                                                                               \
    std::string_view EnumText<Type>::name(Type value) { return names[std::size_t(value)]; }                            \
    std::optional<Type> EnumText<Type>::fromName(std::string_view text) {                                              \
        return uiBuildCaseNamed(allCases, names, text);                                                                \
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
    // A new type that may hold children must be added here, since the types are listed one by one.
    return type == UIBuildWidgetType::panel || type == UIBuildWidgetType::vstack || type == UIBuildWidgetType::hstack;
}

bool isInput(UIBuildWidgetType type) {
    return type == UIBuildWidgetType::slider || type == UIBuildWidgetType::toggle ||
           type == UIBuildWidgetType::textField;
}

// Inputs are included through isInput, so a new input type becomes focusable, and with sendsEvents
// event-sending, without a change here.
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
    // Starts from the defaults and assigns field by field, so a field added to the widget also
    // needs a parameter and a line here, or callers of `make` can't set it.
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

// Turns each listed field into its quoted name and a comma, which makes the JSON key the same as
// the member's name: renaming a member changes the file format.
#define QUARN_NAME(name) #name,
// The count must match the list. A longer list fails to compile, while a shorter one leaves empty
// names at the end, which the hash in widgetKeyPosition can't take.
constexpr std::array<std::string_view, 47> widgetKeyNames{QUARN_UIBUILD_WIDGET_FIELDS(QUARN_NAME)};
#undef QUARN_NAME

// Evaluated at compile time, so using a field's index costs no search at run time.
consteval std::size_t widgetKeyIndex(std::string_view name) {
    for (std::size_t i = 0; i < widgetKeyNames.size(); ++i)
        if (widgetKeyNames[i] == name) return i;
    // One past the last index stands for "not found", here and in widgetKeyPosition.
    return widgetKeyNames.size();
}

// Made once: a key is built from its text on every use otherwise.
const std::array<CodingKey, 47>& widgetKeys() {
#define QUARN_KEY(name) CodingKey(#name),
    // Built from the same list as `widgetKeyNames`, so one index fits both arrays.
    static const std::array<CodingKey, 47> keys{QUARN_UIBUILD_WIDGET_FIELDS(QUARN_KEY)};
#undef QUARN_KEY
    return keys;
}

// The position of a key among the 47, or 47: a small open-addressed table,
// since this runs for every member of every widget read.
std::size_t widgetKeyPosition(std::string_view key) {
    // A power of two, because the hash and the probing wrap with a mask. With 47 names there are
    // always free slots, which is what ends the search for an unknown key.
    constexpr std::size_t slots = 128;
    auto hash = [](std::string_view text) {
        // For "id": 2 * 31 + 105 * 7 + 100 = 897, and the low seven bits give slot 1. Taking the
        // first and last characters requires a text that isn't empty.
        return (text.size() * 31 + std::size_t(uint8_t(text.front())) * 7 + std::size_t(uint8_t(text.back()))) &
               (slots - 1);
    };
    // Filled on the first call and only read after that.
    static const std::array<uint8_t, slots> table = [&] {
        std::array<uint8_t, slots> t;
        // The name count marks a free slot; it is no valid index, and it fits in a byte.
        t.fill(uint8_t(widgetKeyNames.size()));
        for (std::size_t i = 0; i < widgetKeyNames.size(); ++i) {
            // A taken slot sends the name on to the next free one, wrapping from 127 to 0. Lookup
            // must step the same way to find it.
            std::size_t at = hash(widgetKeyNames[i]);
            while (t[at] != widgetKeyNames.size()) at = (at + 1) & (slots - 1);
            t[at] = uint8_t(i);
        }
        return t;
    }();
    // An empty key has no first or last character to hash, so it is answered before the hash is
    // taken.
    if (key.empty()) return widgetKeyNames.size();
    for (std::size_t at = hash(key);; at = (at + 1) & (slots - 1)) {
        std::size_t i = table[at];
        // The slot only suggests a candidate: the full comparison decides, so an unknown key that
        // hashes onto a known one still probes on until a free slot.
        if (i == widgetKeyNames.size() || widgetKeyNames[i] == key) return i;
    }
}

// Values in their plain form are taken straight from the tree; any other
// form goes through the coding layer, which takes "inf" and "nan" for Floats
// and names the failure.
template <plainJSON::Takes T>
bool quickRead(const JSONValue& v, T& out) {
    return plainJSON::take(v, out);
}

template <TextEnum E>
bool quickRead(const JSONValue& v, E& out) {
    // A value that isn't a string, or an unknown name, returns false and leaves `out` alone; the
    // coding layer then reads the value again and reports the failure.
    const std::string* s = v.asString();
    std::optional<E> value = s ? EnumText<E>::fromName(*s) : std::nullopt;
    if (value) out = *value;
    return value.has_value();
}

bool quickRead(const JSONValue& v, vec2& out) {
    const JSONArray* lanes = v.asArray();
    // Both lanes go into a local first, so a bad second lane can't leave `out` half changed.
    vec2 read;
    if (!lanes || lanes->size() != 2 || !quickRead((*lanes)[0], read.x) || !quickRead((*lanes)[1], read.y))
        return false;
    out = read;
    return true;
}

bool quickRead(const JSONValue& v, std::optional<float>& out) {
    // Read into a plain float first, so a failed read doesn't turn an absent length into a present
    // one.
    float value;
    if (!quickRead(v, value)) return false;
    out = value;
    return true;
}

// A transition is an object with its own decode, so this always hands it to the coding layer. The
// overload lets the field macro treat all fields alike.
bool quickRead(const JSONValue&, std::optional<UIBuildTransition>&) { return false; }

// Written when it differs from the bare widget's; Floats compare by ==, so
// -0 is left out and NaN is always written.
template <class T>
void writeWidgetField(KeyedEncodingContainer& c, const T& field, const T& bare, const CodingKey& key) {
    if (!(field == bare)) c.encode(field, key);
}

// Optionals are written when present.
template <class T>
void writeWidgetField(KeyedEncodingContainer& c, const std::optional<T>& field, const std::optional<T>&,
                      const CodingKey& key) {
    c.encodeIfPresent(field, key);
}

// For plain fields: the default already in `field` stays when the key is absent or null.
template <class T>
void readWidgetField(KeyedDecodingContainer& c, T& field, const CodingKey& key) {
    componentCoding::readDefaulted(c, key, field);
}

// Chosen for optional fields as the more specialised overload. It assigns the result either way,
// so an absent key leaves the field empty.
template <class T>
void readWidgetField(KeyedDecodingContainer& c, std::optional<T>& field, const CodingKey& key) {
    field = c.decodeIfPresent<T>(key);
}

} // namespace

// An unknown or empty key gives the name count, which fails the comparison.
bool UIBuildWidget::isFieldKey(std::string_view key) { return widgetKeyPosition(key) < widgetKeyNames.size(); }

void UIBuildWidget::encode(Encoder& encoder) const {
    // Shared by all calls and never changed; it supplies the defaults that fields are compared
    // with.
    static const UIBuildWidget bare;
    const auto& keys = widgetKeys();
    auto c = encoder.container();
    // The id and the type are written whatever they hold.
    c.encode(id, keys[0]);
    // Keys 0 and 1 rely on `id` and `type` standing first in the field list.
    c.encode(type, keys[1]);
// The index test skips those two, which would otherwise be written a second time. It is settled at
// compile time for each field.
#define QUARN_WRITE(name)                                                                                              \
    if constexpr (widgetKeyIndex(#name) > 1) writeWidgetField(c, name, bare.name, keys[widgetKeyIndex(#name)]);
    QUARN_UIBUILD_WIDGET_FIELDS(QUARN_WRITE)
#undef QUARN_WRITE
}

UIBuildWidget UIBuildWidget::decode(Decoder& decoder) {
    const auto& keys = widgetKeys();
    const JSONObject* object = nullptr;
    // `object` stays null for another kind of decoder, and for a tree whose value isn't an object;
    // both take the general route below.
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) object = tree->value().asObject();
    UIBuildWidget w;
    if (!object) {
        auto c = decoder.container();
// Each field goes through the coding layer here, with the overload of readWidgetField picking
// between keeping a default and filling an optional.
#define QUARN_READ(name) readWidgetField(c, w.name, keys[widgetKeyIndex(#name)]);
        QUARN_UIBUILD_WIDGET_FIELDS(QUARN_READ)
#undef QUARN_READ
        return w;
    }
    // Over a tree: the members found in one pass, then read in coding order;
    // the coding layer's container is only made for a value it must read.
    std::array<const JSONValue*, 47> members{};
    // Unknown keys come back as 47 and fail the bounds test, so they are ignored. Of duplicate
    // keys the first one counts, because a filled entry isn't replaced. The pointers refer into
    // the tree, so nothing is copied.
    for (const JSONMember& m : *object)
        if (std::size_t i = widgetKeyPosition(m.key); i < members.size() && !members[i]) members[i] = &m.value;
    std::optional<KeyedDecodingContainer> c;
    // Created on the first value that needs it and reused for later fields; a widget with only
    // plain values never makes one.
    auto container = [&]() -> KeyedDecodingContainer& { return c ? *c : c.emplace(decoder.container()); };
// A missing or null member leaves the default. Otherwise the direct read is tried first, and only
// its failure leads to the coding layer: a width of 120 is taken at once, whereas a width given as
// a text needs the container.
#define QUARN_READ(name)                                                                                               \
    if (const JSONValue* v = members[widgetKeyIndex(#name)]; v && !v->isNull() && !quickRead(*v, w.name))            \
        readWidgetField(container(), w.name, keys[widgetKeyIndex(#name)]);
    QUARN_UIBUILD_WIDGET_FIELDS(QUARN_READ)
#undef QUARN_READ
    return w;
}

#undef QUARN_UIBUILD_WIDGET_FIELDS

// Works on a copy, so the widget itself stays as it was. Only the lengths assigned below change:
// opacity, `grow` and the slide distance inside `show` and `hide` keep their values.
UIBuildWidget UIBuildWidget::scaled(float factor) const {
    UIBuildWidget out = *this;
    // An infinite or NaN factor would spoil every length, so the copy is returned unscaled. Zero
    // and negative factors are applied as given.
    if (!std::isfinite(factor)) return out;
    // With factor 2, an offset of (10, -4) becomes (20, -8).
    out.offset = {offset[0] * factor, offset[1] * factor};
    // An absent width or height stays absent instead of becoming a fixed length.
    if (width) out.width = *width * factor;
    if (height) out.height = *height * factor;
    out.padding = padding * factor;
    out.spacing = spacing * factor;
    out.cornerRadius = cornerRadius * factor;
    out.fontSize = fontSize * factor;
    return out;
}

} // namespace quarn
