#pragma once
#include "EngineAssets/Effects/ParticleEmitter.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Transform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// A link from one emitter of an effect to another, by name: the other's
/// particles spawn where this one's are born, die or collide.
struct VFXSubEmitter {
    ParticleSubEmitterTrigger trigger = ParticleSubEmitterTrigger::death;
    std::string emitter;
    /// Particles per event; meaningful from 1 to `ParticleEmitter::maxSubEmitterCount`.
    int64_t count = 8;
    float inheritVelocity = 0;

    VFXSubEmitter() = default;
    VFXSubEmitter(ParticleSubEmitterTrigger trigger, std::string emitter, int64_t count, float inheritVelocity)
        : trigger(trigger), emitter(std::move(emitter)), count(count), inheritVelocity(inheritVelocity) {}

    bool operator==(const VFXSubEmitter&) const = default;
    /// Every key, always.
    void encode(Encoder& encoder) const;
    /// Every key optional (missing or null keeps the default); a wrong type,
    /// an unknown trigger or a number that is not finite fails.
    static VFXSubEmitter decode(Decoder& decoder);
};

/// One emitter of an effect: the particle settings of a `ParticleEmitter`
/// with a name, a placement relative to the effect's origin, a texture by
/// name and links to other emitters. Values are kept as written; the checks
/// report what is out of range and the importer clamps.
struct VFXEmitter {
    std::string name = "Emitter";
    vec3 position{0, 0, 0};
    /// Euler angles in degrees.
    vec3 rotation{0, 0, 0};
    float delay = 0;
    float rate = 100;
    std::vector<ParticleBurst> bursts;
    int64_t capacity = 2048;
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
    float softness = 0;
    bool lit = false;
    uint32_t seed = 1;
    bool killOnCollision = false;
    /// Empty (soft discs), "asset:" and a reference, or the path of an image,
    /// procedural texture or ".sprite" asset.
    std::string texture;
    /// A ".sprite" texture's tag whose frames play; empty: every frame.
    std::string spriteTag;
    int64_t atlasColumns = 1;
    int64_t atlasRows = 1;
    int64_t frameCount = 0;
    float frameRate = 0;
    bool randomStartFrame = false;
    bool frameBlending = false;
    std::vector<VFXSubEmitter> subEmitters;

    /// The emitter's editor hints: the component's, with the effect's own
    /// entries over them.
    static FieldHintTable fieldHints();

    bool operator==(const VFXEmitter&) const = default;
    /// Position, rotation from the Euler degrees, unit scale.
    Transform transform() const;
    /// The component this emitter imports as: emitting, its values copied
    /// without clamping except for the delay, the first four keys of each
    /// curve, the flipbook grid (1 … 64) and frame count and rate (not
    /// below 0). No links and no texture: the import sets those.
    ParticleEmitter particleEmitter() const;

    /// Every key, always.
    void encode(Encoder& encoder) const;
    /// Every key optional; see `VFXSubEmitter::decode`.
    static VFXEmitter decode(Decoder& decoder);
};

/// The authored form of a particle effect, stored as a ".vfx" file: the
/// emitters in order and three settings of the whole effect that the checks
/// and the importer only carry.
struct VFXBuild {
    std::vector<VFXEmitter> emitters;
    float duration = 4;
    vec3 background{0.07f, 0.08f, 0.1f};
    bool ground = true;

    VFXBuild() = default;
    VFXBuild(std::vector<VFXEmitter> emitters, float duration, vec3 background, bool ground)
        : emitters(std::move(emitters)), duration(duration), background(background), ground(ground) {}

    bool operator==(const VFXBuild&) const = default;

    /// The preset names, in order.
    static constexpr std::array<std::string_view, 9> presetNames = {
        "fire", "smoke", "sparks", "explosion", "magicHit", "rain", "snow", "dust", "portal"};
    /// A preset by name, case-folded and not trimmed; none for a name of no preset.
    static std::optional<VFXBuild> preset(std::string_view name);
    /// What a new ".vfx" file starts with: the smoke preset.
    static VFXBuild starter();

    /// Renames every emitter called `from` (exactly) and retargets every link
    /// that names it, past the second too.
    void renameEmitter(std::string_view from, std::string_view to);
    /// `base` when no emitter has it, else "base 2", "base 3", … the first free.
    std::string uniqueEmitterName(std::string_view base) const;
    /// Removes the emitters of those names and every link naming one of them.
    void removeEmitters(const std::set<std::string, std::less<>>& names);
    /// The non-empty names the first two links of every emitter name, itself
    /// or none included.
    std::set<std::string, std::less<>> subEmitterTargets() const;

    /// The ".vfx" file text; throws only when the encoder does.
    std::string fileData() const;
    /// The description of ".vfx" file text; throws the parser's or the
    /// decoder's error.
    static VFXBuild fromFileData(std::string_view bytes);

    /// Every key, always.
    void encode(Encoder& encoder) const;
    /// Every key optional; see `VFXSubEmitter::decode`.
    static VFXBuild decode(Decoder& decoder);
};

/// The problems of a description as messages, in a fixed order; empty when
/// there is none. The importer reports them as warnings.
struct VFXBuildCheck {
    static std::vector<std::string> problems(const VFXBuild& build);
};

} // namespace quarn
