/*
 * Provides the editor hints and the keyed coding for an object that can be focused and used.
 * Settings and running state share one record: enabled and uses are saved beside the prompt and
 * range, so a half-played world comes back with its counts.
 */
#include "EngineScene/Interaction/Interactable.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/NonFiniteRefusals.h"

namespace quarn {

FieldHintTable Interactable::fieldHints() {
    return {
        {"prompt", tipHints("The verb shown after the input glyph (\"[E] Open\"); empty: from the door, lever, "
                            "container or pickup")},
        {"action", tipHints("use (E / pad west by default) or pickUp (F / pad north)")},
        {"range", rangeHints(0, 50, 0.1, "Meters from the interactor (also limited by the interactor's range)")},
        {"focusOffset", tipHints("The point the interactor aims at and the prompt shows above, in this entity's space")},
        {"once", tipHints("Disable after the first use")},
        {"uses", FieldHints{.readOnly = true, .tooltip = "Times it was used"}},
    };
}

void Interactable::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(prompt, "prompt");
    c.encode(action, "action");
    c.encode(enabled, "enabled");
    c.encode(range, "range");
    c.encode(focusOffset, "focusOffset");
    c.encode(once, "once");
    c.encode(uses, "uses");
}

Interactable Interactable::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Interactable i;
    i.prompt = c.decodeIfPresent<std::string>("prompt").value_or("");
    // The fallback covers a missing key and nothing else; text that names no action fails the read
    // instead of turning into use.
    i.action = c.decodeIfPresent<InteractionAction>("action").value_or(InteractionAction::use);
    i.enabled = c.decodeIfPresent<bool>("enabled").value_or(true);
    i.range = decodeFiniteIfPresent<float>(decoder, c, "range").value_or(2.5f);
    // A missing offset becomes half a metre up, not the origin, so an offset of zero has to be
    // written out to survive, as encode does.
    i.focusOffset = decodeFiniteIfPresent<vec3>(decoder, c, "focusOffset").value_or(vec3(0, 0.5f, 0));
    i.once = c.decodeIfPresent<bool>("once").value_or(false);
    i.uses = c.decodeIfPresent<int64_t>("uses").value_or(0);
    return i;
}

} // namespace quarn
