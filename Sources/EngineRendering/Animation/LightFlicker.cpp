/*
 * Varies point and spot light intensity over time, one frame at a time. runLightFlickers copies
 * the entity list, advances each enabled flicker's own clock, asks level() for a position between
 * 0 and 1 and maps it onto the range between the two intensity multiples. The result is scaled by
 * a base intensity remembered from the first frame that found a light, so the changes don't build
 * up from frame to frame. Saved settings pass through encode and decode, while clock and base live
 * only at run time.
 */
#include "EngineRendering/Animation/LightFlicker.h"

#include "EngineAssets/AnimationIK/AnimationNoise.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineCore/CodingDefaults.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <vector>

namespace quarn {

namespace {
// A flicker cell: floor(x), or 0 where no cell index can be formed (a clock
// that is not finite or beyond ±2^62).
int64_t flickerCell(float x) {
    std::optional<int64_t> c = floorToInt64(x);
    const int64_t limit = int64_t(1) << 62;
    return c && *c >= -limit && *c <= limit ? *c : 0;
}

struct LightFlickerFrame {
    std::vector<Entity> entities;
};
} // namespace

std::string_view EnumText<FlickerStyle>::name(FlickerStyle value) {
    switch (value) {
    case FlickerStyle::smooth: return "smooth";
    case FlickerStyle::neonBuzz: return "neonBuzz";
    case FlickerStyle::strobe: return "strobe";
    }
    return "smooth";
}

FieldHintTable LightFlicker::fieldHints() {
    return {
        {"minIntensity", rangeHints(0, 4, 0.01, "Lowest intensity, as a multiple of the light's own intensity")},
        {"maxIntensity", rangeHints(0, 4, 0.01, "Highest intensity, as a multiple of the light's own intensity")},
        {"speed", rangeHints(0, 100, 0.1, "Changes per second (smooth: noise cycles per second)")},
        {"dropout", rangeHints(0, 1, 0.01, "Neon / strobe: chance a cell is a dropout")},
    };
}

// x counts cells: one cell lasts 1 / speed seconds. The neon and strobe styles hash the cell
// number, so a cell's random choice holds for as long as the clock stays in it.
float LightFlicker::level(float t, uint64_t n) const {
    const float x = t * speed;
    switch (style) {
    case FlickerStyle::smooth: {
        // Noise of 0 gives 0.5 and the gain is 0.7, so noise of 1 would give 1.2. The next line
        // cuts such peaks to 0…1.
        float l = AnimationNoise::fractal(0.5f * x, n) * 0.5f * 1.4f + 0.5f;
        return l < 0 ? 0.0f : (l > 1 ? 1.0f : l);
    }
    case FlickerStyle::neonBuzz: {
        const int64_t c = flickerCell(x);
        const float f = x - float(c);
        const float buzz = AnimationNoise::value(9 * x, n ^ 0xB22u) * 0.07f + 0.93f;
        if (AnimationNoise::hash(n, c) < dropout) {
            // w is the part of the cell the dropout lasts. With a hash of 0.5 it is 0.325: dark up
            // to f = 0.114, quarter level up to 0.325, then the normal buzz.
            float w = AnimationNoise::hash(n ^ 0xD0u, c) * 0.35f + 0.15f;
            if (f < w * 0.35f) return 0;
            if (f < w) return 0.25f;
        }
        return buzz;
    }
    case FlickerStyle::strobe: {
        const float h = AnimationNoise::hash(n, flickerCell(x));
        if (h < dropout) return 0;
        // At a dropout of 0.15, hashes below 0.15 are dark, those from there to 0.30 half lit and
        // the rest full.
        if (h < dropout + 0.15f) return 0.5f;
        return 1;
    }
    }
    return 1;
}

void LightFlicker::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(style, "style");
    c.encode(minIntensity, "minIntensity");
    c.encode(maxIntensity, "maxIntensity");
    c.encode(speed, "speed");
    c.encode(dropout, "dropout");
    c.encode(seed, "seed");
    c.encode(enabled, "enabled");
}

LightFlicker LightFlicker::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    LightFlicker f;
    readDefaulted(c, "style", f.style);
    readDefaulted(c, "minIntensity", f.minIntensity);
    readDefaulted(c, "maxIntensity", f.maxIntensity);
    readDefaulted(c, "speed", f.speed);
    readDefaulted(c, "dropout", f.dropout);
    readDefaulted(c, "seed", f.seed);
    readDefaulted(c, "enabled", f.enabled);
    return f;
}

void runLightFlickers(World& world) {
    assertMainThread("runLightFlickers");
    ComponentStore<LightFlicker>* store = world.existingStore<LightFlicker>();
    if (!store || store->count() == 0) return;
    const float dt = world.time.delta;
    std::vector<Entity>& entities = world.state<LightFlickerFrame>().entities;
    world.beginIteration();
    entities.assign(store->entities().begin(), store->entities().end());
    world.endIteration();

    for (Entity e : entities) {
        const LightFlicker* present = world.find<LightFlicker>(e);
        // A disabled flicker keeps its clock, and its light stays at the last intensity written.
        if (!present || !present->enabled) continue;
        LightFlicker f = *present;
        f.time += double(dt);
        if (!f.baseIntensity) {
            // The point light goes first: on an entity with both kinds, its intensity becomes the
            // base for both.
            if (const PointLight* point = world.find<PointLight>(e)) f.baseIntensity = point->intensity;
            else if (const SpotLight* spot = world.find<SpotLight>(e)) f.baseIntensity = spot->intensity;
        }
        if (f.baseIntensity) {
            const float level = f.level(float(f.time), AnimationNoise::seed(f.seed, e));
            // With base 10, multiples 0.4 and 1.0 and level 0.5 this gives 10 × 0.7 = 7.
            const float intensity = *f.baseIntensity * (f.minIntensity + (f.maxIntensity - f.minIntensity) * level);
            // Settings from a file may give no number; the light keeps its last one.
            if (std::isfinite(intensity)) {
                world.modifyInPlace<PointLight>(e, [&](PointLight& l) { l.intensity = intensity; });
                world.modifyInPlace<SpotLight>(e, [&](SpotLight& l) { l.intensity = intensity; });
            }
        }
        // Written back even when no light was found, so the clock runs on until one appears.
        world.modifyInPlace<LightFlicker>(e, [&](LightFlicker& stored) { stored = f; });
    }
}

} // namespace quarn
