/*
 * Writes and reads one logged interaction as keyed values. Reading has no fallbacks: each key goes
 * through decode rather than decodeIfPresent, so a record that lacks one fails instead of turning
 * into a half-filled event.
 */
#include "EngineScene/Interaction/InteractEvent.h"

namespace quarn {

void InteractEvent::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(sequence, "sequence");
    c.encode(interactor, "interactor");
    c.encode(target, "target");
    c.encode(action, "action");
    c.encode(verb, "verb");
    c.encode(result, "result");
}

InteractEvent InteractEvent::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    InteractEvent e;
    e.sequence = c.decode<int64_t>("sequence");
    e.interactor = c.decode<Entity>("interactor");
    e.target = c.decode<Entity>("target");
    e.action = c.decode<InteractionAction>("action");
    e.verb = c.decode<std::string>("verb");
    e.result = c.decode<std::string>("result");
    return e;
}

} // namespace quarn
