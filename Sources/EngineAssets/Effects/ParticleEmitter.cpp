/*
 * Turns particle emitter components and their nested records into keyed data and back, and derives
 * the limits used at run time. Each encode writes fields under text keys that the matching decode
 * must read with the same spelling. Decoding passes floats and vectors through one finite check
 * that throws, so a bad number ends the load instead of yielding a half-filled value. Nested
 * records require their keys, while the emitter starts from its defaults and replaces what it
 * finds. Values outside the useful range are kept as stored; the two effective methods bound them
 * when asked.
 */
#include "EngineAssets/Effects/ParticleEmitter.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"

#include <cmath>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;
using componentCoding::tooltip;

namespace {

// These overloads let the templates below take a float or a vector alike. A vector passes when
// each component does, so (1, inf) fails as a whole. A new field type needs its own overload here
// before readFinite accepts it.
bool finite(float x) { return std::isfinite(x); }
bool finite(const vec2& v) { return finite(v.x) && finite(v.y); }
bool finite(const vec3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const vec4& v) { return finite(v.x) && finite(v.y) && finite(v.z) && finite(v.w); }

// The decoder accepts "inf" and "nan" texts for floats; none of them may
// reach the particle system, which turns these values into counts and sizes.
template <class T>
T requireFinite(T value, Decoder& decoder, const char* key) {
    // The key goes into the message because a record has several numbers, and the text then names
    // the one that failed.
    if (!finite(value))
        throw DecodingError::dataCorrupted(decoder.codingPath(), std::string("\"") + key + "\" must be finite");
    return value;
}

// Reads an optional number. The field is assigned after the check has passed, so a missing or null
// key leaves the caller's default untouched and a bad value throws before anything is overwritten.
template <class T>
void readFinite(KeyedDecodingContainer& c, Decoder& decoder, const char* key, T& field) {
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = requireFinite(*value, decoder, key);
}

} // namespace

// Writes numbers without a finite check. An infinite time set in code can therefore be handed to
// the encoder, yet decode would refuse it on the way back.
void ParticleBurst::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(time, "time");
    c.encode(count, "count");
    c.encode(interval, "interval");
    c.encode(cycles, "cycles");
}

// Uses the throwing decode for each key, so the member defaults of the fresh burst never stand in
// for absent data. An element that fails here throws out of the call that reads the list.
ParticleBurst ParticleBurst::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    ParticleBurst burst;
    burst.time = requireFinite(c.decode<float>("time"), decoder, "time");
    // Integers have no infinity or NaN, so they skip the finite check. Negative counts are kept
    // and ignored later by the spawn schedule.
    burst.count = c.decode<int64_t>("count");
    burst.interval = requireFinite(c.decode<float>("interval"), decoder, "interval");
    burst.cycles = c.decode<int64_t>("cycles");
    return burst;
}

void ParticleCurveKey::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(time, "time");
    c.encode(value, "value");
}

// The time is read and checked before the value, so when both are bad the error names "time".
// Neither the 0 to 1 range nor the order of keys in a list is checked here.
ParticleCurveKey ParticleCurveKey::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    float time = requireFinite(c.decode<float>("time"), decoder, "time");
    return {time, requireFinite(c.decode<float>("value"), decoder, "value")};
}

void ParticleColorKey::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(time, "time");
    c.encode(color, "color");
}

// Follows the same order as the curve key, with the check covering all four components of the
// color, opacity included.
ParticleColorKey ParticleColorKey::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    float time = requireFinite(c.decode<float>("time"), decoder, "time");
    return {time, requireFinite(c.decode<vec4>("color"), decoder, "color")};
}

void ParticleCollider::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(kind, "kind");
    c.encode(center, "center");
    c.encode(size, "size");
    c.encode(inside, "inside");
}

ParticleCollider ParticleCollider::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    ParticleCollider collider;
    collider.kind = c.decode<Kind>("kind");
    collider.center = requireFinite(c.decode<vec3>("center"), decoder, "center");
    // Being finite is the one condition tested. What the three numbers mean depends on the kind
    // read above, such as a normal for a plane or half extents for a box.
    collider.size = requireFinite(c.decode<vec3>("size"), decoder, "size");
    collider.inside = c.decode<bool>("inside");
    return collider;
}

void ParticleSubEmitter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(trigger, "trigger");
    c.encode(emitter, "emitter");
    c.encode(count, "count");
    c.encode(inheritVelocity, "inheritVelocity");
}

// An absent "emitter" goes to the throwing decode to raise the missing-key error, while a null one
// becomes EntityRef::none. Using decodeIfPresent alone would make the two cases look the same, and
// the key would stop being required.
ParticleSubEmitter ParticleSubEmitter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    ParticleSubEmitter sub;
    sub.trigger = c.decode<ParticleSubEmitterTrigger>("trigger");
    // Required, but null is a link to nothing.
    if (!c.contains("emitter")) sub.emitter = c.decode<EntityRef>("emitter");
    else sub.emitter = c.decodeIfPresent<EntityRef>("emitter").value_or(EntityRef::none);
    // Stored as written, even outside the range it is later clamped to, so 5000 survives a load
    // and save unchanged.
    sub.count = c.decode<int64_t>("count");
    sub.inheritVelocity = requireFinite(c.decode<float>("inheritVelocity"), decoder, "inheritVelocity");
    return sub;
}

// Rounds the stored capacity up to whole blocks of 256 within the limit of the blend mode. With
// additive blending 0 gives 256, 257 gives 512 and 2000000 gives 1048576; with alpha blending the
// last one gives 262144.
int64_t ParticleEmitter::effectiveCapacity() const {
    const int64_t limit = blend == ParticleBlend::alpha ? maxSortedCapacity : maxCapacity;
    if (capacity <= 256) return 256;
    // Clamped before rounding up, so the largest capacities cannot overflow.
    if (capacity >= limit) return limit;
    // Both limits are multiples of 256, so rounding up a value below the limit can reach it but
    // not pass it. For 300 this is 555 / 256 = 2, times 256 = 512.
    return (capacity + 255) / 256 * 256;
}

// Counts the atlas cells, treating zero or negative dimensions as 1. A 4 × 4 atlas has 16 cells: a
// frameCount of 10 stays 10, while 0 or 20 gives 16.
int64_t ParticleEmitter::effectiveFrameCount() const {
    const int64_t columns = atlasColumns > 1 ? atlasColumns : 1;
    const int64_t rows = atlasRows > 1 ? atlasRows : 1;
    int64_t cells = 0;
    // The dimensions are unbounded 64-bit values from data, so the product is checked; signed
    // overflow would be undefined. A saturated cell count still lets a positive frameCount
    // through.
    if (__builtin_mul_overflow(columns, rows, &cells)) cells = INT64_MAX;
    return frameCount <= 0 || frameCount > cells ? cells : frameCount;
}

// These ranges describe the fields and are not applied by decode, so stored data may lie outside
// them. The capacity range ends at maxCapacity, and an alpha emitter is cut further by
// effectiveCapacity. The frameCount maximum of 4096 equals 64 × 64, the largest atlas the two
// hints allow.
FieldHintTable ParticleEmitter::fieldHints() {
    return {
        {"capacity", ranged(1, 1048576, 256, "Most live particles; spawning wraps around and replaces the oldest")},
        {"rate", ranged(0, 1000000, 1, "Particles per second")},
        {"prewarm", ranged(0, 60, 0.1, "Seconds simulated at once when the emitter starts")},
        {"spread", ranged(0, 3.1416, 0.01, "Half-angle of the emission cone around direction, radians")},
        {"drag", ranged(0, 20, 0.01, "Velocity damping per second")},
        {"bounce", ranged(0, 1, 0.01)},
        {"friction", ranged(0, 1, 0.01)},
        {"stretch", ranged(0, 2, 0.01,
                           "Elongates particles along their velocity as seen from the camera (0: off). Scaled: "
                           "length \u00d7 (1 + stretch \u00d7 speed). Streak: length = 2 \u00d7 size + stretch "
                           "\u00d7 speed, i.e. seconds of motion")},
        {"stretchMode", tooltip("Scaled: stretch is relative to the size (sparks). Streak: stretch is seconds of "
                                "motion drawn, in world units (rain)")},
        {"intensity", ranged(0, 1000, 0.1, "Multiplies the color: HDR glow with bloom")},
        {"brightnessVariation", ranged(0, 1, 0.01, "Random per-particle dimming")},
        {"atlasColumns", ranged(1, 64, 1)},
        {"atlasRows", ranged(1, 64, 1)},
        {"frameCount", ranged(0, 4096, 1, "Frames of the flipbook (0: columns \u00d7 rows)")},
        {"frameRate", ranged(0, 240, 1, "Frames per second, looping (0: once over each particle's life)")},
        {"softness", ranged(0, 10, 0.01, "Fade near opaque geometry over this distance (0: off)")},
        {"depthThickness", ranged(0, 10, 0.01, "How far behind a depth-buffer surface particles still collide")},
    };
}

// A new field needs a line here, one in decode under the same key, and a default in the struct for
// data that lacks it.
void ParticleEmitter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(isEmitting, "isEmitting");
    // The raw value is written, not the effective one: 300 stays 300 in the data although 512
    // slots are used. The same holds for frameCount.
    c.encode(capacity, "capacity");
    c.encode(rate, "rate");
    c.encode(bursts, "bursts");
    c.encode(startDelay, "startDelay");
    c.encode(prewarm, "prewarm");
    c.encode(lifetime, "lifetime");
    c.encode(shape, "shape");
    c.encode(shapeSize, "shapeSize");
    c.encode(direction, "direction");
    c.encode(spread, "spread");
    c.encode(speed, "speed");
    c.encode(gravity, "gravity");
    c.encode(drag, "drag");
    c.encode(turbulence, "turbulence");
    c.encode(turbulenceFrequency, "turbulenceFrequency");
    c.encode(attraction, "attraction");
    c.encode(orbit, "orbit");
    c.encode(spiralArms, "spiralArms");
    c.encode(spiralTwist, "spiralTwist");
    c.encode(armWidth, "armWidth");
    c.encode(size, "size");
    c.encode(spin, "spin");
    c.encode(sizeOverLife, "sizeOverLife");
    c.encode(color, "color");
    c.encode(intensity, "intensity");
    c.encode(brightnessVariation, "brightnessVariation");
    c.encode(blend, "blend");
    c.encode(stretch, "stretch");
    c.encode(stretchMode, "stretchMode");
    c.encode(collidesWithGround, "collidesWithGround");
    c.encode(groundHeight, "groundHeight");
    c.encode(bounce, "bounce");
    c.encode(friction, "friction");
    c.encode(collidesWithDepth, "collidesWithDepth");
    c.encode(depthThickness, "depthThickness");
    c.encode(colliders, "colliders");
    c.encode(killOnCollision, "killOnCollision");
    c.encode(subEmitters, "subEmitters");
    // An unset texture leaves its key out, and decode reads a missing key as unset, so the round
    // trip keeps the state.
    if (texture) c.encode(*texture, "texture");
    c.encode(atlasColumns, "atlasColumns");
    c.encode(atlasRows, "atlasRows");
    c.encode(frameCount, "frameCount");
    c.encode(frameRate, "frameRate");
    c.encode(randomStartFrame, "randomStartFrame");
    c.encode(frameBlending, "frameBlending");
    c.encode(softness, "softness");
    c.encode(lit, "lit");
    c.encode(receivesShadows, "receivesShadows");
    c.encode(seed, "seed");
}

// Fills a default emitter key by key and returns it when every read has succeeded. Since errors
// are thrown, a caller never gets an emitter with some fields loaded and others not.
ParticleEmitter ParticleEmitter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    ParticleEmitter e;
    readDefaulted(c, "isEmitting", e.isEmitting);
    readDefaulted(c, "capacity", e.capacity);
    readFinite(c, decoder, "rate", e.rate);
    // Lists go through readDefaulted because the finite overloads cover floats and vectors. The
    // numbers inside are checked by the decode of each record.
    readDefaulted(c, "bursts", e.bursts);
    readFinite(c, decoder, "startDelay", e.startDelay);
    readFinite(c, decoder, "prewarm", e.prewarm);
    readFinite(c, decoder, "lifetime", e.lifetime);
    readDefaulted(c, "shape", e.shape);
    readFinite(c, decoder, "shapeSize", e.shapeSize);
    readFinite(c, decoder, "direction", e.direction);
    readFinite(c, decoder, "spread", e.spread);
    readFinite(c, decoder, "speed", e.speed);
    readFinite(c, decoder, "gravity", e.gravity);
    readFinite(c, decoder, "drag", e.drag);
    readFinite(c, decoder, "turbulence", e.turbulence);
    readFinite(c, decoder, "turbulenceFrequency", e.turbulenceFrequency);
    readFinite(c, decoder, "attraction", e.attraction);
    readFinite(c, decoder, "orbit", e.orbit);
    readDefaulted(c, "spiralArms", e.spiralArms);
    readFinite(c, decoder, "spiralTwist", e.spiralTwist);
    readFinite(c, decoder, "armWidth", e.armWidth);
    readFinite(c, decoder, "size", e.size);
    readFinite(c, decoder, "spin", e.spin);
    // Without this key the default single key holds the size multiplier at 1. Without "color" the
    // two default keys fade white from opacity 1 to 0.
    readDefaulted(c, "sizeOverLife", e.sizeOverLife);
    readDefaulted(c, "color", e.color);
    readFinite(c, decoder, "intensity", e.intensity);
    readFinite(c, decoder, "brightnessVariation", e.brightnessVariation);
    readDefaulted(c, "blend", e.blend);
    readFinite(c, decoder, "stretch", e.stretch);
    readDefaulted(c, "stretchMode", e.stretchMode);
    readDefaulted(c, "collidesWithGround", e.collidesWithGround);
    readFinite(c, decoder, "groundHeight", e.groundHeight);
    readFinite(c, decoder, "bounce", e.bounce);
    readFinite(c, decoder, "friction", e.friction);
    readDefaulted(c, "collidesWithDepth", e.collidesWithDepth);
    readFinite(c, decoder, "depthThickness", e.depthThickness);
    readDefaulted(c, "colliders", e.colliders);
    readDefaulted(c, "killOnCollision", e.killOnCollision);
    readDefaulted(c, "subEmitters", e.subEmitters);
    // Assigned directly, since the default is already empty and a missing or null key gives the
    // same result.
    e.texture = c.decodeIfPresent<TextureHandle>("texture");
    readDefaulted(c, "atlasColumns", e.atlasColumns);
    readDefaulted(c, "atlasRows", e.atlasRows);
    readDefaulted(c, "frameCount", e.frameCount);
    readFinite(c, decoder, "frameRate", e.frameRate);
    readDefaulted(c, "randomStartFrame", e.randomStartFrame);
    readDefaulted(c, "frameBlending", e.frameBlending);
    readFinite(c, decoder, "softness", e.softness);
    readDefaulted(c, "lit", e.lit);
    readDefaulted(c, "receivesShadows", e.receivesShadows);
    readDefaulted(c, "seed", e.seed);
    return e;
}

} // namespace quarn
