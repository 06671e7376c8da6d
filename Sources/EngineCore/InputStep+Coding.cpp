#include "EngineCore/InputCoding.h"
#include "EngineCore/InputStep.h"

namespace quarn {

namespace {
// Two-float fields are arrays of two numbers.
void encodePair(KeyedEncodingContainer& c, const std::optional<vec2>& v, const char* key) {
    if (!v) return;
    auto lanes = c.nestedUnkeyedContainer(key);
    lanes.encode(v->x);
    lanes.encode(v->y);
}

std::optional<vec2> decodePair(KeyedDecodingContainer& c, const char* key) {
    if (!c.protocol().hasValue(key)) return std::nullopt;
    auto lanes = c.nestedUnkeyedContainer(key);
    float x = lanes.decode<float>();
    return vec2(x, lanes.decode<float>());
}
} // namespace

void InputStep::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(key, "key");
    c.encodeIfPresent(keys, "keys");
    c.encodeIfPresent(button, "button");
    c.encodeIfPresent(down, "down");
    c.encodeIfPresent(duration, "duration");
    encodePair(c, mouseTo, "mouseTo");
    encodePair(c, mouseBy, "mouseBy");
    encodePair(c, scroll, "scroll");
    c.encodeIfPresent(text, "text");
    c.encodeIfPresent(wait, "wait");
}

InputStep InputStep::decode(Decoder& decoder) {
    auto c = decoder.container();
    InputStep step;
    step.key = c.decodeIfPresent<Key>("key");
    step.keys = c.decodeIfPresent<std::vector<Key>>("keys");
    step.button = c.decodeIfPresent<MouseButton>("button");
    step.down = c.decodeIfPresent<bool>("down");
    step.duration = c.decodeIfPresent<double>("duration");
    step.mouseTo = decodePair(c, "mouseTo");
    step.mouseBy = decodePair(c, "mouseBy");
    step.scroll = decodePair(c, "scroll");
    step.text = c.decodeIfPresent<std::string>("text");
    step.wait = c.decodeIfPresent<double>("wait");
    return step;
}

} // namespace quarn
