#include "EngineAssets/Effects/ParticleEmitter.h"

#include "EngineScene/JSON/StoredObject.h"

namespace quarn {

void ParticleSubEmitter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(trigger, "trigger");
    c.encode(emitter, "emitter");
    c.encode(count, "count");
    c.encode(inheritVelocity, "inheritVelocity");
}

ParticleSubEmitter ParticleSubEmitter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    ParticleSubEmitter sub;
    sub.trigger = c.decode<ParticleSubEmitterTrigger>("trigger");
    // Required, but null is a link to nothing.
    if (!c.contains("emitter")) sub.emitter = c.decode<EntityRef>("emitter");
    else sub.emitter = c.decodeIfPresent<EntityRef>("emitter").value_or(EntityRef::none);
    sub.count = c.decode<int64_t>("count");
    sub.inheritVelocity = c.decode<float>("inheritVelocity");
    return sub;
}

void ParticleEmitter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    storedObject::encode(c, settings);
    c.encode(subEmitters, "subEmitters");
}

ParticleEmitter ParticleEmitter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    ParticleEmitter emitter;
    emitter.settings = storedObject::members(c, {"subEmitters"});
    emitter.subEmitters =
        c.decodeIfPresent<std::vector<ParticleSubEmitter>>("subEmitters").value_or(std::vector<ParticleSubEmitter>());
    return emitter;
}

} // namespace quarn
