/*
 * Saves and loads input maps through the Encoder and Decoder containers. An InputSource is a
 * single string; axis and vector bindings are objects whose one case member holds the fields, and
 * InputBindings gathers the three action lists. Each decode reads the member names its encode
 * writes, so a name has to change in both, and data saved under the old name then no longer loads.
 */
#include "EngineCore/Input/InputBindings.h"

namespace quarn {

void Coding<InputSource>::encode(const InputSource& source, Encoder& encoder) {
    encoder.singleValueContainer().encode(source.encoded());
}

// Text that parse rejects throws with the coding path, which ends the decoding of the whole map
// unless a caller catches it.
InputSource Coding<InputSource>::decode(Decoder& decoder) {
    std::string text = decoder.singleValueContainer().decode<std::string>();
    if (auto source = InputSource::parse(text)) return *source;
    throw DecodingError::dataCorrupted(decoder.codingPath(), unknownInputSourceMessage(text));
}

// A binding with cases is an object whose one member names the case and
// holds the case's fields.

void AxisBinding::encode(Encoder& encoder) const {
    auto c = encoder.container();
    // The variant has two cases, so a null asSource means asComposite is set.
    if (auto s = asSource()) {
        auto fields = c.nestedContainer("source");
        fields.encode(s->input, "input");
    } else {
        auto fields = c.nestedContainer("composite");
        fields.encode(asComposite()->negative, "negative");
        fields.encode(asComposite()->positive, "positive");
    }
}

AxisBinding AxisBinding::decode(Decoder& decoder) {
    auto c = decoder.container();
    std::string key = oneCaseKey(c, {"source", "composite"}, typeName<AxisBinding>());
    auto fields = c.nestedContainer(key);
    if (key == "source") return source(fields.decode<InputSource>("input"));
    // Read in its own statement because C++ does not fix the order in which arguments are
    // evaluated; this way a bad negative is reported before a bad positive.
    InputSource negative = fields.decode<InputSource>("negative");
    return composite(negative, fields.decode<InputSource>("positive"));
}

void VectorBinding::encode(Encoder& encoder) const {
    auto c = encoder.container();
    if (auto s = asStick()) {
        auto fields = c.nestedContainer("stick");
        // The name appears twice on purpose: the outer \"stick\" names the case, the inner one is
        // its field.
        fields.encode(s->stick, "stick");
    } else {
        const Composite& k = *asComposite();
        auto fields = c.nestedContainer("composite");
        fields.encode(k.up, "up");
        fields.encode(k.down, "down");
        fields.encode(k.left, "left");
        fields.encode(k.right, "right");
    }
}

VectorBinding VectorBinding::decode(Decoder& decoder) {
    auto c = decoder.container();
    std::string key = oneCaseKey(c, {"stick", "composite"}, typeName<VectorBinding>());
    auto fields = c.nestedContainer(key);
    if (key == "stick") return stick(fields.decode<GamepadStick>("stick"));
    // Read one by one for a fixed order, as in AxisBinding::decode.
    InputSource up = fields.decode<InputSource>("up");
    InputSource down = fields.decode<InputSource>("down");
    InputSource left = fields.decode<InputSource>("left");
    return composite(up, down, left, fields.decode<InputSource>("right"));
}

void InputBindings::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(buttons, "buttons");
    c.encode(axes, "axes");
    c.encode(vectors, "vectors");
}

InputBindings InputBindings::decode(Decoder& decoder) {
    auto c = decoder.container();
    // Filled locally, so a throw from any list leaves the caller without a half-read map.
    InputBindings map;
    map.buttons = c.decode<std::vector<NamedBindings<InputSource>>>("buttons");
    map.axes = c.decode<std::vector<NamedBindings<AxisBinding>>>("axes");
    map.vectors = c.decode<std::vector<NamedBindings<VectorBinding>>>("vectors");
    return map;
}

} // namespace quarn
