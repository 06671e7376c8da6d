// Emitter components come from scene and prefab files: any bytes must read
// as an emitter or fail with a decoding or parse error; whatever reads must
// write back to an equal emitter, keep only finite numbers, and give derived
// values and spawn counts inside their bounds for any stored value.
#include "EngineAssets/Effects/ParticleEmitter.h"
#include "EngineAssets/Effects/ParticleSpawnSchedule.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParticleEmitter emitter;
    try {
        emitter = AssetJSON::decodeFile<ParticleEmitter>(text);
    } catch (const Error&) {
        return 0;
    }
    if (AssetJSON::decodeFile<ParticleEmitter>(AssetJSON::encode(emitter)) != emitter) std::abort();
    if (!std::isfinite(emitter.rate) || !std::isfinite(emitter.prewarm) || !std::isfinite(emitter.startDelay))
        std::abort();
    for (const ParticleBurst& burst : emitter.bursts)
        if (!std::isfinite(burst.time) || !std::isfinite(burst.interval)) std::abort();

    const int64_t capacity = emitter.effectiveCapacity();
    if (capacity < 256 || capacity > ParticleEmitter::maxCapacity || capacity % 256 != 0) std::abort();
    if (emitter.effectiveFrameCount() < 1) std::abort();
    (void)emitter.needsSceneDepth();

    ParticleSpawnSchedule schedule;
    for (double dt : {1.0 / 60, 1e6, 0.5}) {
        schedule.pendingBurst = emitter.capacity > 0 ? emitter.capacity : 0;
        if (schedule.step(dt, emitter.rate, emitter.bursts, emitter.isEmitting) < 0) std::abort();
        if (!(schedule.carry() >= 0 && schedule.carry() < 1)) std::abort();
    }
    return 0;
}
