/*
 * Maps a step to and from a keyed object in which absent fields are left out, using the name-based
 * forms of keys and buttons from the input coding header. The member strings in the two methods
 * must stay identical, or a written field would be lost on reading.
 */
#include "EngineCore/Input/InputStep.h"
#include "EngineCore/Input/InputCoding.h"
#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

void InputStep::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent(key, "key");
    c.encodeIfPresent(keys, "keys");
    c.encodeIfPresent(button, "button");
    c.encodeIfPresent(down, "down");
    c.encodeIfPresent(duration, "duration");
    c.encodeIfPresent(mouseTo, "mouseTo");
    c.encodeIfPresent(mouseBy, "mouseBy");
    c.encodeIfPresent(scroll, "scroll");
    c.encodeIfPresent(text, "text");
    c.encodeIfPresent(wait, "wait");
}

// Values are not range-checked here: a `wait` of -1 decodes normally and is rejected only when
// `expand` runs.
InputStep InputStep::decode(Decoder& decoder) {
    auto c = decoder.container();
    InputStep step;
    step.key = c.decodeIfPresent<Key>("key");
    step.keys = c.decodeIfPresent<std::vector<Key>>("keys");
    step.button = c.decodeIfPresent<MouseButton>("button");
    step.down = c.decodeIfPresent<bool>("down");
    step.duration = c.decodeIfPresent<double>("duration");
    step.mouseTo = c.decodeIfPresent<vec2>("mouseTo");
    step.mouseBy = c.decodeIfPresent<vec2>("mouseBy");
    step.scroll = c.decodeIfPresent<vec2>("scroll");
    step.text = c.decodeIfPresent<std::string>("text");
    step.wait = c.decodeIfPresent<double>("wait");
    return step;
}

} // namespace quarn
