/*
 * Stores and drops finished probe bakes, and derives the summary, axis mask and frame constant
 * from the probes found and the current layout. Each store or discard raises `bakesVersion`, which
 * marks an earlier search result as out of date. Without a layout the derived values fall back to
 * zero baked probes and, unless a capture sets its own mask, all three axes.
 */
#include "EngineRendering/Probes/ProbeState.h"

#include "EngineRendering/Probes/LightProbeBakeCache.h"

#include <algorithm>

namespace quarn {

ProbeState::ProbeState(std::shared_ptr<RenderDevice> device_) : device(std::move(device_)) {
    emptyBuffer = device->makeBuffer(emptyBufferBytes, BufferUsage::storage);
    pointSampler = device->makeSampler(
        SamplerDescriptor(SamplerFilter::nearest, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
}

std::string ProbeState::lastKey(Entity entity) const {
    return (world ? std::to_string(*world) : std::string()) + "-" + std::to_string(entity.index) + "-" +
           std::to_string(entity.generation);
}

void ProbeState::storeReflection(ReflectionProbeBake bake) {
    // The key is copied out first because `bake` is moved into the map value in the same call that
    // uses the key.
    std::string key = bake.key;
    reflectionBakes.insert_or_assign(std::move(key), Stored<ReflectionProbeBake>{std::move(bake), nextGeneration++});
    ++bakesVersion;
}

void ProbeState::storeVolume(IrradianceVolumeBake bake) {
    std::string key = bake.key;
    volumeBakes.insert_or_assign(std::move(key), Stored<IrradianceVolumeBake>{std::move(bake), nextGeneration++});
    ++bakesVersion;
}

void ProbeState::discardBakes() {
    reflectionBakes.clear();
    volumeBakes.clear();
    lastKeys.clear();
    looked.clear();
    autoBaked.clear();
    buffers.clear();
    // `nextGeneration` is not reset, so a bake stored later under an old key still gets a number
    // no earlier bake had.
    ++bakesVersion;
}

ProbeSummary ProbeState::summary() const {
    ProbeSummary s;
    s.reflectionProbes = int64_t(reflections.size());
    s.irradianceVolumes = int64_t(volumes.size());
    for (const auto& found : volumes) {
        const ProbeCounts c = found.settings.counts();
        s.irradianceProbes += c[0] * c[1] * c[2];
    }
    if (layout) {
        s.bakedReflectionProbes = int64_t(layout->reflections.size());
        s.bakedIrradianceVolumes = int64_t(layout->volumes.size());
    }
    return s;
}

int ProbeState::volumeAxes(const ProbeBufferLayout& layout) {
    if (layout.volumes.size() != 1) return 7;
    const ProbeCounts c = layout.volumes[0].volume.counts();
    // Counts of 4, 1 and 3 give 1 | 0 | 4 = 5.
    return (c[0] > 1 ? 1 : 0) | (c[1] > 1 ? 2 : 0) | (c[2] > 1 ? 4 : 0);
}

int ProbeState::volumeAxes() const {
    if (captureVolumeAxes) return *captureVolumeAxes;
    return layout ? volumeAxes(*layout) : 7;
}

vec4 ProbeState::constant() const {
    const float only = debug.irradianceOnly ? 1.0f : 0.0f;
    if (!layout) return {0, 0, only, 0};
    return {float(layout->reflections.size()), float(layout->volumes.size()), only, 0};
}

} // namespace quarn
