/*
 * Converts effect descriptions to and from their file text and turns one described emitter into
 * the particle component that runs. Loading passes the text to the JSON reader, which ends in the
 * `decode` methods; each starts from a default value and overwrites only what the text supplies.
 * Saving takes the reverse path through `encode`. The conversion to a component is a separate,
 * hand-written copy, so a new emitter field has to be added to the key list and, if it affects the
 * particles, to that copy too.
 */
#include "EngineAssets/Effects/VFXBuild.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readFinite;
using componentCoding::tooltip;

namespace {

// One list of the emitter's keys serves reading and writing.
template <class Emitter, class Visit>
void visitFields(Emitter& e, Visit&& f) {
    // These strings are the keys in saved files: after renaming one, values stored under the old
    // key are no longer read and the field falls back to its default. A field missing from this
    // list is neither saved nor loaded.
    f("name", e.name);
    f("position", e.position);
    f("rotation", e.rotation);
    f("delay", e.delay);
    f("rate", e.rate);
    f("bursts", e.bursts);
    f("capacity", e.capacity);
    f("prewarm", e.prewarm);
    f("lifetime", e.lifetime);
    f("shape", e.shape);
    f("shapeSize", e.shapeSize);
    f("direction", e.direction);
    f("spread", e.spread);
    f("speed", e.speed);
    f("gravity", e.gravity);
    f("drag", e.drag);
    f("turbulence", e.turbulence);
    f("turbulenceFrequency", e.turbulenceFrequency);
    f("attraction", e.attraction);
    f("orbit", e.orbit);
    f("spiralArms", e.spiralArms);
    f("spiralTwist", e.spiralTwist);
    f("armWidth", e.armWidth);
    f("size", e.size);
    f("spin", e.spin);
    f("sizeOverLife", e.sizeOverLife);
    f("color", e.color);
    f("intensity", e.intensity);
    f("brightnessVariation", e.brightnessVariation);
    f("blend", e.blend);
    f("stretch", e.stretch);
    f("stretchMode", e.stretchMode);
    f("collidesWithGround", e.collidesWithGround);
    f("groundHeight", e.groundHeight);
    f("bounce", e.bounce);
    f("friction", e.friction);
    f("softness", e.softness);
    f("lit", e.lit);
    f("seed", e.seed);
    f("killOnCollision", e.killOnCollision);
    f("texture", e.texture);
    f("spriteTag", e.spriteTag);
    f("atlasColumns", e.atlasColumns);
    f("atlasRows", e.atlasRows);
    f("frameCount", e.frameCount);
    f("frameRate", e.frameRate);
    f("randomStartFrame", e.randomStartFrame);
    f("frameBlending", e.frameBlending);
    f("subEmitters", e.subEmitters);
}

// Cuts a curve to its first 4 keys; 6 keys become 4, 3 stay 3 and none stays none. The minimum is
// taken as a signed type because it is added to an iterator, and it keeps the range from running
// past the end.
template <class T>
std::vector<T> firstKeys(const std::vector<T>& keys) {
    return std::vector<T>(keys.begin(), keys.begin() + std::min<ptrdiff_t>(ptrdiff_t(keys.size()), 4));
}

} // namespace

void VFXSubEmitter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(trigger, "trigger");
    c.encode(emitter, "emitter");
    c.encode(count, "count");
    c.encode(inheritVelocity, "inheritVelocity");
}

VFXSubEmitter VFXSubEmitter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // The defaults set here survive for absent keys: a link with only an "emitter" key keeps the
    // death trigger, a count of 8 and no inherited velocity.
    VFXSubEmitter link;
    readFinite(c, "trigger", link.trigger);
    readFinite(c, "emitter", link.emitter);
    readFinite(c, "count", link.count);
    readFinite(c, "inheritVelocity", link.inheritVelocity);
    return link;
}

void VFXEmitter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    // `*this` is const here, so the shared list hands out const references, while `decode` gets
    // writable ones from the same template.
    visitFields(*this, [&](const char* key, const auto& value) { c.encode(value, key); });
}

VFXEmitter VFXEmitter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    VFXEmitter e;
    // Writes straight into the fields of `e`, so the defaults from its construction remain
    // wherever the reader assigns nothing.
    visitFields(e, [&](const char* key, auto& value) { readFinite(c, key, value); });
    return e;
}

Transform VFXEmitter::transform() const { return Transform(position, Quat::fromEulerDegrees(rotation)); }

// Name, position, rotation, texture, sprite tag and links are not carried over; the placement
// comes from `transform` instead.
ParticleEmitter VFXEmitter::particleEmitter() const {
    ParticleEmitter p;
    p.isEmitting = true;
    p.capacity = capacity;
    p.rate = rate;
    p.bursts = bursts;
    // A negative delay starts at once: -0.5 becomes 0, while 0.3 stays 0.3. The checks still
    // report the negative value, since the description itself is not altered.
    p.startDelay = delay > 0 ? delay : 0;
    p.prewarm = prewarm;
    p.lifetime = lifetime;
    p.shape = shape;
    p.shapeSize = shapeSize;
    p.direction = direction;
    p.spread = spread;
    p.speed = speed;
    p.gravity = gravity;
    p.drag = drag;
    p.turbulence = turbulence;
    p.turbulenceFrequency = turbulenceFrequency;
    p.attraction = attraction;
    p.orbit = orbit;
    p.spiralArms = spiralArms;
    p.spiralTwist = spiralTwist;
    p.armWidth = armWidth;
    p.size = size;
    p.spin = spin;
    // Later keys are dropped without notice here; `VFXBuildCheck::problems` is what tells the
    // user.
    p.sizeOverLife = firstKeys(sizeOverLife);
    p.color = firstKeys(color);
    p.intensity = intensity;
    p.brightnessVariation = brightnessVariation;
    p.blend = blend;
    p.stretch = stretch;
    p.stretchMode = stretchMode;
    p.collidesWithGround = collidesWithGround;
    p.groundHeight = groundHeight;
    p.bounce = bounce;
    p.friction = friction;
    p.killOnCollision = killOnCollision;
    // The lower bound keeps the grid at one cell or more: 0 columns become 1, and 100 become 64.
    // The limits repeat those of the editor hints below.
    p.atlasColumns = std::clamp<int64_t>(atlasColumns, 1, 64);
    p.atlasRows = std::clamp<int64_t>(atlasRows, 1, 64);
    p.frameCount = std::max<int64_t>(frameCount, 0);
    // Written as a comparison so that a rate that is not a number also ends up as 0, which a plain
    // maximum would not guarantee.
    p.frameRate = frameRate > 0 ? frameRate : 0;
    p.randomStartFrame = randomStartFrame;
    p.frameBlending = frameBlending;
    p.softness = softness;
    p.lit = lit;
    p.seed = seed;
    return p;
}

// Starts from the component's table so that fields common to both keep their hints without being
// listed again.
FieldHintTable VFXEmitter::fieldHints() {
    FieldHintTable hints = ParticleEmitter::fieldHints();
    // Sets only a step and a text, for fields that have no fixed range.
    const auto stepped = [](double step, const char* text) { return FieldHints{.step = step, .tooltip = text}; };
    const FieldHintTable own = {
        {"position", stepped(0.05, "Meters, relative to the effect's origin")},
        {"rotation", stepped(1, "Degrees: turns the emission")},
        {"delay", ranged(0, 60, 0.05, "Seconds after the effect starts before this emitter begins")},
        {"lifetime", stepped(0.05, "Random lifetime range, seconds (min, max)")},
        {"speed", stepped(0.1, "Random initial speed range (min, max)")},
        {"size", stepped(0.005, "Random particle size range (half-width)")},
        {"texture", tooltip("An image, .proctex or .sprite (empty: a soft disc). Its RGBA multiplies the color")},
        {"spriteTag", tooltip("A .sprite texture: the tag whose frames play (empty: every frame)")},
        {"atlasColumns", ranged(1, 64, 1, "Image textures: flipbook columns (a .sprite sets its own grid)")},
        {"atlasRows", ranged(1, 64, 1, "Image textures: flipbook rows (a .sprite sets its own grid)")},
        {"killOnCollision", tooltip("A ground collision ends the particle (pair it with a collision sub-emitter)")},
        {"subEmitters", tooltip("Emitters of this effect spawned where this one's particles are born, die or collide "
                                "(at most 2)")},
        {"inheritVelocity", ranged(0, 2, 0.05, "Fraction of the parent particle's velocity the new ones get")},
    };
    // The tooltip spells the limit out as text, so a changed constant stops the build until the
    // wording is updated.
    static_assert(ParticleEmitter::maxSubEmitters == 2, "the links' tooltip names the limit");
    // Replaces an entry whole instead of merging it: a range the component gave for "lifetime",
    // for instance, does not survive under the new step and tooltip.
    for (const auto& [key, entry] : own) hints[key] = entry;
    return hints;
}

void VFXBuild::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(emitters, "emitters");
    c.encode(duration, "duration");
    c.encode(background, "background");
    c.encode(ground, "ground");
}

VFXBuild VFXBuild::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // An empty JSON object therefore gives an effect with no emitters, a duration of 4 and the
    // ground on, which the check then reports as having no emitters.
    VFXBuild build;
    readFinite(c, "emitters", build.emitters);
    readFinite(c, "duration", build.duration);
    readFinite(c, "background", build.background);
    readFinite(c, "ground", build.ground);
    return build;
}

std::string VFXBuild::fileData() const { return AssetJSON::encode(*this); }

// Out-of-range values load unchanged, so run `VFXBuildCheck::problems` on the result to find them.
VFXBuild VFXBuild::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<VFXBuild>(bytes); }

} // namespace quarn
