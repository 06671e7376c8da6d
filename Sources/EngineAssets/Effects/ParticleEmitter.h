#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/EntityRef.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// The event of a parent particle that spawns a sub-emitter's particles.
enum class ParticleSubEmitterTrigger : uint8_t { birth, death, collision };

template <>
struct EnumText<ParticleSubEmitterTrigger> {
    static constexpr std::array<ParticleSubEmitterTrigger, 3> allCases{
        ParticleSubEmitterTrigger::birth, ParticleSubEmitterTrigger::death, ParticleSubEmitterTrigger::collision};
    static std::string_view name(ParticleSubEmitterTrigger trigger) {
        return trigger == ParticleSubEmitterTrigger::birth   ? "birth"
               : trigger == ParticleSubEmitterTrigger::death ? "death"
                                                             : "collision";
    }
    static std::optional<ParticleSubEmitterTrigger> fromName(std::string_view text) {
        for (ParticleSubEmitterTrigger trigger : allCases)
            if (name(trigger) == text) return trigger;
        return std::nullopt;
    }
};

/// Another entity's emitter that this emitter's particles trigger.
struct ParticleSubEmitter {
    ParticleSubEmitterTrigger trigger = ParticleSubEmitterTrigger::death;
    /// The entity whose emitter spawns the particles.
    EntityRef emitter;
    /// Particles per event.
    int64_t count = 8;
    /// Fraction of the parent particle's velocity the new ones get.
    float inheritVelocity = 0;

    ParticleSubEmitter() = default;
    ParticleSubEmitter(ParticleSubEmitterTrigger trigger, EntityRef emitter, int64_t count, float inheritVelocity)
        : trigger(trigger), emitter(emitter), count(count), inheritVelocity(inheritVelocity) {}

    bool operator==(const ParticleSubEmitter&) const = default;

    /// All four keys are written and required; "emitter" may be null.
    void encode(Encoder& encoder) const;
    static ParticleSubEmitter decode(Decoder& decoder);
};

/// The particle emitter component. Until the particle system lands, its
/// settings are kept as written and written back whole; only the
/// sub-emitters, whose entity references prefabs and scene loads rewrite,
/// are read into fields.
struct ParticleEmitter {
    static constexpr std::string_view componentName = "ParticleEmitter";

    /// Every member but "subEmitters", as written.
    JSONObject settings;
    std::vector<ParticleSubEmitter> subEmitters;

    ParticleEmitter() = default;
    ParticleEmitter(JSONObject settings, std::vector<ParticleSubEmitter> subEmitters)
        : settings(std::move(settings)), subEmitters(std::move(subEmitters)) {}

    bool operator==(const ParticleEmitter&) const = default;

    /// The settings, then "subEmitters" always.
    void encode(Encoder& encoder) const;
    /// Any object; "subEmitters" may be missing or null (none).
    static ParticleEmitter decode(Decoder& decoder);
};

} // namespace quarn
