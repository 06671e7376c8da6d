#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/EntityRef.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

namespace detail {
/// Text tables for the emitter's enumerations: names listed in case order.
template <class E, size_t N>
struct NamedCases {
    static std::optional<E> find(const std::array<E, N>& cases, const std::array<std::string_view, N>& names,
                                 std::string_view text) {
        for (size_t i = 0; i < N; ++i)
            if (names[i] == text) return cases[i];
        return std::nullopt;
    }
};
} // namespace detail

/// The volume particles spawn in.
enum class ParticleEmitterShape : uint8_t { point, sphere, box, disc };
/// How particles are blended into the frame.
enum class ParticleBlend : uint8_t { additive, alpha };
/// How `stretch` is read: relative to the size, or seconds of motion.
enum class ParticleStretchMode : uint8_t { scaled, streak };
/// The event of a parent particle that spawns a sub-emitter's particles.
enum class ParticleSubEmitterTrigger : uint8_t { birth, death, collision };

/// The device blend mode of a particle blend.
inline BlendMode blendMode(ParticleBlend blend) {
    return blend == ParticleBlend::alpha ? BlendMode::alpha : BlendMode::additive;
}

#define QUARN_PARTICLE_ENUM_TEXT(E, N, CASES, NAMES)                                                                   \
    template <>                                                                                                        \
    struct EnumText<E> {                                                                                               \
        static constexpr std::array<E, N> allCases CASES;                                                              \
        static constexpr std::array<std::string_view, N> names NAMES;                                                  \
        static std::string_view name(E value) { return names[size_t(value) < N ? size_t(value) : 0]; }                 \
        static std::optional<E> fromName(std::string_view text) {                                                      \
            return detail::NamedCases<E, N>::find(allCases, names, text);                                              \
        }                                                                                                              \
    };

#define QUARN_LIST(...) {__VA_ARGS__}
QUARN_PARTICLE_ENUM_TEXT(ParticleEmitterShape, 4,
                         QUARN_LIST(ParticleEmitterShape::point, ParticleEmitterShape::sphere,
                                    ParticleEmitterShape::box, ParticleEmitterShape::disc),
                         QUARN_LIST("point", "sphere", "box", "disc"))
QUARN_PARTICLE_ENUM_TEXT(ParticleBlend, 2, QUARN_LIST(ParticleBlend::additive, ParticleBlend::alpha),
                         QUARN_LIST("additive", "alpha"))
QUARN_PARTICLE_ENUM_TEXT(ParticleStretchMode, 2, QUARN_LIST(ParticleStretchMode::scaled, ParticleStretchMode::streak),
                         QUARN_LIST("scaled", "streak"))
QUARN_PARTICLE_ENUM_TEXT(ParticleSubEmitterTrigger, 3,
                         QUARN_LIST(ParticleSubEmitterTrigger::birth, ParticleSubEmitterTrigger::death,
                                    ParticleSubEmitterTrigger::collision),
                         QUARN_LIST("birth", "death", "collision"))

/// Timed emission: firing k happens at `time` + k × `interval` after the
/// start of emission.
struct ParticleBurst {
    float time = 0;
    /// Particles per firing; a negative count spawns nothing.
    int64_t count = 0;
    /// Seconds between firings; 0 or less fires once.
    float interval = 0;
    /// Firings when `interval` is positive; 0 or less is unlimited.
    int64_t cycles = 0;

    bool operator==(const ParticleBurst&) const = default;
    /// All four keys are written and required.
    void encode(Encoder& encoder) const;
    static ParticleBurst decode(Decoder& decoder);
};

/// A size multiplier at an age given as a fraction of the lifetime.
struct ParticleCurveKey {
    float time = 0;
    float value = 1;

    ParticleCurveKey() = default;
    ParticleCurveKey(float time, float value) : time(time), value(value) {}
    bool operator==(const ParticleCurveKey&) const = default;
    void encode(Encoder& encoder) const;
    static ParticleCurveKey decode(Decoder& decoder);
};

/// A colour and opacity at an age given as a fraction of the lifetime.
struct ParticleColorKey {
    float time = 0;
    vec4 color{1, 1, 1, 1};

    ParticleColorKey() = default;
    ParticleColorKey(float time, vec4 color) : time(time), color(color) {}
    bool operator==(const ParticleColorKey&) const = default;
    void encode(Encoder& encoder) const;
    static ParticleColorKey decode(Decoder& decoder);
};

/// An analytic collision shape.
struct ParticleCollider {
    enum class Kind : uint8_t { plane, sphere, box };

    Kind kind = Kind::plane;
    /// A point on the plane; the centre of the sphere or box.
    vec3 center{0, 0, 0};
    /// Plane: its normal. Sphere: the radius per axis. Box: the half extents.
    vec3 size{0, 1, 0};
    /// Sphere and box: particles stay inside. A plane ignores it.
    bool inside = false;

    ParticleCollider() = default;
    ParticleCollider(Kind kind, vec3 center, vec3 size, bool inside)
        : kind(kind), center(center), size(size), inside(inside) {}
    static ParticleCollider plane(vec3 point, vec3 normal) { return {Kind::plane, point, normal, false}; }
    static ParticleCollider sphere(vec3 center, float radius, bool inside = false) {
        return {Kind::sphere, center, vec3{radius, radius, radius}, inside};
    }
    static ParticleCollider box(vec3 center, vec3 halfExtents, bool inside = false) {
        return {Kind::box, center, halfExtents, inside};
    }

    bool operator==(const ParticleCollider&) const = default;
    void encode(Encoder& encoder) const;
    static ParticleCollider decode(Decoder& decoder);
};

QUARN_PARTICLE_ENUM_TEXT(ParticleCollider::Kind, 3,
                         QUARN_LIST(ParticleCollider::Kind::plane, ParticleCollider::Kind::sphere,
                                    ParticleCollider::Kind::box),
                         QUARN_LIST("plane", "sphere", "box"))
#undef QUARN_LIST
#undef QUARN_PARTICLE_ENUM_TEXT

/// Another entity's emitter that this emitter's particles trigger.
struct ParticleSubEmitter {
    ParticleSubEmitterTrigger trigger = ParticleSubEmitterTrigger::death;
    /// The entity whose emitter spawns the particles.
    EntityRef emitter;
    /// Particles per event; used clamped to 1 … `ParticleEmitter::maxSubEmitterCount`.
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

/// The component that makes an entity emit GPU particles. Values are stored
/// as written; `effectiveCapacity`, `effectiveFrameCount` and the particle
/// system apply the limits. Build one with designated initialisers; every
/// field left out keeps its default.
struct ParticleEmitter {
    static constexpr std::string_view componentName = "ParticleEmitter";
    static constexpr int64_t maxCapacity = 1 << 20;
    static constexpr int64_t maxSortedCapacity = 1 << 18;
    static constexpr size_t maxColliders = 4;
    static constexpr size_t maxSubEmitters = 2;
    static constexpr int64_t maxSubEmitterCount = 1024;
    static FieldHintTable fieldHints();

    bool isEmitting = true;
    int64_t capacity = 4096;
    float rate = 200;
    std::vector<ParticleBurst> bursts;
    float startDelay = 0;
    float prewarm = 0;
    vec2 lifetime{1, 2};
    ParticleEmitterShape shape = ParticleEmitterShape::point;
    vec3 shapeSize{0.5f, 0.5f, 0.5f};
    vec3 direction{0, 1, 0};
    float spread = 0.4f;
    vec2 speed{1, 2};
    vec3 gravity{0, 0, 0};
    float drag = 0;
    float turbulence = 0;
    float turbulenceFrequency = 1;
    float attraction = 0;
    float orbit = 0;
    int64_t spiralArms = 0;
    float spiralTwist = 0;
    float armWidth = 0.5f;
    vec2 size{0.1f, 0.1f};
    float spin = 0;
    std::vector<ParticleCurveKey> sizeOverLife{ParticleCurveKey(0, 1)};
    std::vector<ParticleColorKey> color{ParticleColorKey(0, {1, 1, 1, 1}), ParticleColorKey(1, {1, 1, 1, 0})};
    float intensity = 1;
    float brightnessVariation = 0;
    ParticleBlend blend = ParticleBlend::additive;
    float stretch = 0;
    ParticleStretchMode stretchMode = ParticleStretchMode::scaled;
    bool collidesWithGround = false;
    float groundHeight = 0;
    float bounce = 0.4f;
    float friction = 0.2f;
    bool collidesWithDepth = false;
    float depthThickness = 0.5f;
    std::vector<ParticleCollider> colliders;
    bool killOnCollision = false;
    std::vector<ParticleSubEmitter> subEmitters;
    std::optional<TextureHandle> texture;
    int64_t atlasColumns = 1;
    int64_t atlasRows = 1;
    int64_t frameCount = 0;
    float frameRate = 0;
    bool randomStartFrame = false;
    bool frameBlending = false;
    float softness = 0;
    bool lit = false;
    bool receivesShadows = false;
    uint32_t seed = 1;

    /// The particle slots the system allocates: a multiple of 256 from 256
    /// to the limit of the blend (sorted alpha emitters hold fewer).
    int64_t effectiveCapacity() const;
    /// Flipbook frames: `frameCount` when it lies in 1 … columns × rows,
    /// else every cell.
    int64_t effectiveFrameCount() const;
    /// Soft edges or depth collisions read the scene depth.
    bool needsSceneDepth() const { return softness > 0 || collidesWithDepth; }

    bool operator==(const ParticleEmitter&) const = default;

    /// Every key but an absent "texture".
    void encode(Encoder& encoder) const;
    /// Every key may be missing or null and keeps its default; a wrong type,
    /// an unknown enumeration text, a nested record without one of its keys
    /// or a number that is not finite fails the whole emitter.
    static ParticleEmitter decode(Decoder& decoder);
};

} // namespace quarn
