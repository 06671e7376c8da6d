#pragma once
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineGraphics/Frame.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineRendering/Lighting/LightClusters.h"
#include "EngineRendering/Prep/RenderList.h"
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeBakeReport.h"
#include "EngineRendering/Probes/LightProbeDebug.h"
#include "EngineRendering/Probes/LightProbeMath.h"
#include "EngineRendering/Probes/ProbeBufferLayout.h"
#include "EngineRendering/Probes/ReflectionProbe.h"
#include "EngineRendering/Shadows/ShadowCasterBatches.h"
#include "EngineScene/World/Entity.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarn {

class AssetDatabase;
class LightProbeBakeCache;

/// One enabled probe of the last searched world.
template <class Settings>
struct FoundProbe {
    Entity entity;
    /// Its `Name`, else "entity " and its index.
    std::string name;
    Settings settings;
    LightProbeFrame frame;
    std::string key;
};

struct ProbeSummary {
    int64_t reflectionProbes = 0;
    int64_t irradianceVolumes = 0;
    /// Over the volumes, the product of their counts clamped into 0 … 64.
    int64_t irradianceProbes = 0;
    int64_t bakedReflectionProbes = 0;
    int64_t bakedIrradianceVolumes = 0;
    bool operator==(const ProbeSummary&) const = default;
};

/// What the scene renderer keeps for its light probes: the probes found each
/// frame, the bakes held in memory, the probe buffer with its recent
/// predecessors, the debug switches and the bake queue. Main thread only.
class ProbeState {
public:
    /// One queued bake.
    struct Request {
        /// The world's instance number; none for whichever world is rendered next.
        std::optional<uint64_t> world;
        std::function<void(const LightProbeBakeReport&)> completion;
    };
    /// A bake held in memory with the generation it was stored under: a
    /// re-bake under the same key gets a new one, so its buffer is made anew.
    template <class Bake>
    struct Stored {
        Bake bake;
        uint64_t generation = 0;
    };
    /// The layout and buffer of a bake encoded but not read back yet.
    struct Pending {
        std::optional<uint64_t> world;
        ProbeBufferLayout layout;
        std::shared_ptr<GPUBuffer> buffer;
    };
    /// One enabled probe as the last full search read it.
    template <class Settings>
    struct Seen {
        Entity entity;
        Settings settings;
        Mat4 matrix;
    };
    struct MadeBuffer {
        std::string signature;
        std::shared_ptr<GPUBuffer> buffer;
    };

    static constexpr int64_t emptyBufferBytes = 256;
    static constexpr size_t maxBuffers = 4;
    static constexpr int64_t maxSpheres = 8192;

    /// Throws what the device throws.
    explicit ProbeState(std::shared_ptr<RenderDevice> device);

    /// "<world>-<entity index>-<entity generation>", the world part empty without one.
    std::string lastKey(Entity entity) const;
    /// Holds a bake under its key with the next generation.
    void storeReflection(ReflectionProbeBake bake);
    void storeVolume(IrradianceVolumeBake bake);
    /// Forgets the bakes, the keys looked up, the automatic bakes started and
    /// the recent buffers; the current layout, buffer, pending bake and queue stay.
    void discardBakes();
    ProbeSummary summary() const;
    /// The frame constant: (reflections, volumes in the layout, irradiance only, 0).
    vec4 constant() const;
    /// The axes (bits x, y, z) along which a layout's one volume has two or
    /// more probes; all three unless the layout has exactly one volume.
    static int volumeAxes(const ProbeBufferLayout& layout);
    /// Those of the bound buffer's layout, or the bake's while its captures draw.
    int volumeAxes() const;

    std::shared_ptr<RenderDevice> device;
    std::shared_ptr<GPUBuffer> emptyBuffer;
    std::vector<FoundProbe<ReflectionProbe>> reflections;
    std::vector<FoundProbe<IrradianceVolume>> volumes;
    std::optional<uint64_t> world;
    std::map<std::string, Stored<ReflectionProbeBake>> reflectionBakes;
    std::map<std::string, Stored<IrradianceVolumeBake>> volumeBakes;
    /// Entity key → the bake key the entity used last.
    std::map<std::string, std::string> lastKeys;
    std::set<std::string> looked;
    std::shared_ptr<LightProbeBakeCache> cache;
    /// The database `cache` was made for; weak, so a new database at a freed
    /// address is never taken for it.
    std::weak_ptr<const AssetDatabase> cacheOwner;
    std::shared_ptr<LightProbeBakeCache> explicitCache;
    std::optional<ProbeBufferLayout> layout;
    std::shared_ptr<GPUBuffer> buffer;
    /// While a bake's captures draw with its buffer, `volumeAxes` of its layout.
    std::optional<int> captureVolumeAxes;
    /// Oldest first, at most `maxBuffers`.
    std::vector<MadeBuffer> buffers;
    LightProbeDebug debug;
    bool automatic = true;
    std::set<std::string> autoBaked;
    std::vector<Request> requests;
    int64_t baking = 0;
    std::optional<Pending> pending;
    std::optional<DirectionalLight> sun;
    vec4 clearColor{0, 0, 0, 1};
    std::shared_ptr<GPUSampler> pointSampler;
    std::map<bool, std::shared_ptr<RenderPipeline>> spherePipelines;
    /// Probe-lit programs by their vertex and fragment names.
    std::map<std::string, ShaderSource> fragmentShaders;
    /// Making the bake's resources failed; automatic bakes stop.
    bool failed = false;
    uint64_t nextGeneration = 1;
    /// Probe buffers made so far.
    int64_t buffersMade = 0;
    /// The record words of the last search, kept between frames.
    std::vector<uint32_t> records;
    /// Raised whenever the stored bakes change.
    uint64_t bakesVersion = 0;
    /// The probes of the last full search in query order; while the world,
    /// these and the bakes are unchanged, its result stands.
    std::vector<Seen<ReflectionProbe>> seenReflections;
    std::vector<Seen<IrradianceVolume>> seenVolumes;
    std::optional<uint64_t> seenWorld;
    uint64_t seenBakesVersion = 0;
    /// The identity, write and shape counts of the world's name store then.
    std::array<uint64_t, 3> seenNames{};
    /// The identity and write counts of the probe, volume, transform and
    /// global-transform stores then, and the hierarchy version: while these
    /// hold, no probe needs comparing one by one.
    std::array<uint64_t, 9> seenStores{};
    bool seenSettled = false;

    // Baking: the capture resources, made by the first bake and kept.
    /// The frame's main light as the shaders see it, without its shadows.
    struct FrameLight {
        vec3 toLight = normalize(vec3{0.5f, 0.75f, 0.35f});
        vec3 color{0, 0, 0};
        float intensity = 0;
        float bias = 0;
    };
    std::optional<FrameLight> frameLight;
    SceneEnvironment frameEnvironment;
    /// A capture's six faces side by side, drawn in one pass.
    std::shared_ptr<RenderTarget> reflectionFaces;
    std::shared_ptr<RenderTarget> irradianceFaces;
    /// Level 0 of the reflection chain, the lat-long image of the faces.
    std::shared_ptr<GPUTexture> levelImage;
    /// Levels 1 … 5, written by the prefilter's dispatches.
    std::vector<std::shared_ptr<GPUTexture>> levels;
    std::shared_ptr<GPUTexture> irradianceImage;
    /// The coefficients' nine texels, between their sums and the store.
    std::shared_ptr<GPUTexture> shImage;
    std::shared_ptr<ComputePipeline> equirectPipeline;
    std::shared_ptr<ComputePipeline> prefilterPipeline;
    /// A lat-long image's coefficients into the probe buffer.
    std::shared_ptr<ComputePipeline> shPipeline;
    /// The captures' own list, clusters and caster batches.
    RenderList list;
    LightClusters clusters;
    std::unique_ptr<LightClusters::GPUData> lightData = std::make_unique<LightClusters::GPUData>();
    ShadowCasterBatches casters;
};

/// Keeps the frame's main light (when the world has one) and environment for
/// the bake's captures.
inline void noteProbeFrame(ProbeState& p, const vec3& toLight, const vec3& color, float intensity, float bias,
                           const SceneEnvironment& environment) {
    p.frameLight.reset();
    if (p.sun) p.frameLight = ProbeState::FrameLight{toLight, color, intensity, bias};
    p.frameEnvironment = environment;
}

} // namespace quarn
