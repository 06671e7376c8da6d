#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Components/Wind.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Materials/Material.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineCore/Files/ResourceBundle.h"
#include "EngineGraphics/Frame.h"
#include "EngineGraphics/RenderDevice.h"
#include "EngineGraphics/RenderQuality.h"
#include "EngineRendering/Effects/DebugDrawRenderer.h"
#include "EngineRendering/Effects/DecalRenderer.h"
#include "EngineRendering/Effects/LineRenderer.h"
#include "EngineRendering/Effects/ParticleSceneDepth.h"
#include "EngineRendering/Effects/ParticleSystem.h"
#include "EngineRendering/Lighting/EnvironmentLighting.h"
#include "EngineRendering/Lighting/LightClusters.h"
#include "EngineRendering/Lighting/PlanarReflection.h"
#include "EngineRendering/Prep/RenderList.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineRendering/Probes/ProbeState.h"
#include "EngineRendering/SceneRenderer/PreparedTextureLevels.h"
#include "EngineRendering/SceneRenderer/SceneEffects.h"
#include "EngineRendering/SceneRenderer/SceneRenderHost.h"
#include "EngineRendering/SceneRenderer/SceneUniforms.h"
#include "EngineRendering/Shadows/ShadowCasterBatches.h"
#include "EngineRendering/Shadows/ShadowSetup.h"
#include "EngineRendering/Sprites/WorldTextRenderer.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class AssetDatabase;
struct AssetReference;
class JobSystem;
struct MaterialAsset;
class World;

/// One uploaded mesh.
struct GPUMesh {
    std::shared_ptr<GPUBuffer> vertexBuffer;
    std::shared_ptr<GPUBuffer> indexBuffer;
    int64_t indexCount = 0;
    Bounds bounds;
    bool isSkinned = false;
    std::shared_ptr<GPUBuffer> paintBuffer;
};

struct SceneRenderStats {
    RenderListStats list;
    LightClusters::Stats lights;
    ShadowStats shadows;
    /// The last atlas pass kept the atlas as the frame before drew it.
    bool shadowAtlasKept = false;
    /// Tiles whose plain casters the last atlas pass drew again; the others
    /// kept their depth.
    int64_t shadowTilesDrawn = 0;
    /// Tiles whose plain casters' depth the last atlas pass copied from the
    /// frame it was drawn in, drawing only their other casters.
    int64_t shadowTilesCopied = 0;
    double prepareTime = 0;
};

/// This frame's wind: the environment's wind and the wind clock's times.
struct WindState {
    Wind wind = Wind::calm;
    float time = 0;
    float previousTime = 0;
    bool operator==(const WindState&) const = default;
};

/// The constants the wind programs read at uniform 2 in both stages; the
/// fragment stage sees the material's constants at its start.
struct WindUniforms {
    MaterialUniforms material;
    vec4 zero{0, 0, 0, 0};
    vec4 plant{0, 0, 0, 0};
    vec4 axis{0, 0, 0, 0};
    /// (horizontal direction x, z, strength 0…10, gustiness 0…1).
    vec4 wind{0, 0, 0, 0};
    /// (time, previous time, 0, 0).
    vec4 times{0, 0, 0, 0};

    WindUniforms() = default;
    WindUniforms(const MaterialUniforms& material, const MaterialWind& plant, const WindState& state);
};
static_assert(sizeof(WindUniforms) == 192);

/// A view of the scene other than the game's camera (editor views).
struct SceneView {
    Mat4 view;
    Mat4 projection;
    /// Depth 1 at the near plane and 0 at the far plane.
    bool reversedZ = false;
    vec4 clearColor{0, 0, 0, 1};

    /// The view of a camera entity: its world matrix is its `GlobalTransform`
    /// (else the world's matrix of it), near and far exchanged under reversed
    /// Z. None when the entity has no `Camera`.
    static std::optional<SceneView> camera(Entity entity, World& world, float aspect);

    Mat4 viewProjection() const { return projection * view; }
    vec3 eye() const {
        Mat4 inverse = view.inverse();
        return {inverse.c3.x, inverse.c3.y, inverse.c3.z};
    }
    /// The view's −Z axis in world space.
    vec3 forward() const { return {-view.c0.z, -view.c1.z, -view.c2.z}; }
};

/// Turns a world into a lit 3D frame: `prepare` and `renderShadows` in the
/// offscreen phase, then `draw` inside the host's scene pass. Owns every GPU
/// resource of the scene. Main thread only.
class SceneRenderer : public std::enable_shared_from_this<SceneRenderer> {
public:
    /// Frames a shadow tile's plain casters must stand still, and its kept
    /// still casters' depth stay unchanged, before that depth is drawn apart.
    static constexpr int64_t stillFramesBeforeHolding = 4;

    /// The frame's directional light as the shaders see it.
    struct LightSetup {
        vec3 toLight = normalize(vec3{0.5f, 0.75f, 0.35f});
        vec3 color{0, 0, 0};
        float intensity = 0;
        float bias = 0;
        std::optional<ShadowSetup> shadows;
    };

    /// Which depth pass a depth batch walk draws into.
    struct DepthVariant {
        bool prepass = false;
        /// Prepass only.
        bool reversedZ = false;
        static DepthVariant shadow() { return {}; }
        static DepthVariant cameraPrepass(bool reversedZ) { return {true, reversedZ}; }
        bool operator==(const DepthVariant&) const = default;
    };
    struct PrepassKey {
        bool reversedZ = false;
        bool alphaTested = false;
        bool skinned = false;
        bool operator==(const PrepassKey&) const = default;
    };
    struct PrepassKeyHash {
        size_t operator()(const PrepassKey& k) const noexcept {
            return size_t(k.reversedZ) | size_t(k.alphaTested) << 1 | size_t(k.skinned) << 2;
        }
    };
    struct GraphDepthKey {
        DepthVariant variant;
        bool skinned = false;
        std::string graph;
        bool operator==(const GraphDepthKey&) const = default;
    };
    struct GraphDepthKeyHash {
        size_t operator()(const GraphDepthKey& k) const noexcept {
            return std::hash<std::string>()(k.graph) * 8 ^
                   (size_t(k.variant.prepass) | size_t(k.variant.reversedZ) << 1 | size_t(k.skinned) << 2);
        }
    };
    /// The depth passes' constants; an atlas tile puts its clip matrix in both.
    struct WindDepthKey {
        DepthVariant variant;
        bool alphaTested = false;
        bool operator==(const WindDepthKey&) const = default;
    };
    struct WindDepthKeyHash {
        size_t operator()(const WindDepthKey& k) const noexcept {
            return size_t(k.variant.prepass) | size_t(k.variant.reversedZ) << 1 | size_t(k.alphaTested) << 2;
        }
    };
    struct ShadowPassUniforms {
        Mat4 viewProj;
        Mat4 lightViewProj;
    };
    struct GraphDepthPush {
        vec4 params;
        vec4 eye;
    };

    /// Everything that picks a main-pass pipeline.
    struct PipelineKey {
        bool blending = false;
        bool doubleSided = false;
        bool reversedZ = false;
        bool alphaTested = false;
        bool skinned = false;
        std::optional<std::string> graph;
        bool painted = false;
        bool wind = false;
        /// `shell`, or `cards` for card and strand grooms.
        std::optional<GroomStyle> fur;
        bool probes = false;
        /// The frame has clustered lights; without, the program leaves out the local-light code.
        bool clusteredLights = false;
        /// Some of them cast shadows; without, the program leaves out their shadow lookups.
        bool localShadows = false;
        /// The quality's shadow filter radius, fixed in the program; −1 leaves it to the frame.
        int shadowFilterRadius = -1;
        /// 1 physically based, 0 Blinn-Phong, fixed in the program; −1 leaves
        /// it to the material block (graphs and grooms shade by their own rule).
        int shadingModel = -1;
        /// 1 when the ambient comes from the environment atlas, 0 from the
        /// hemisphere, fixed in the program; −1 leaves it to the frame.
        int environmentLit = -1;
        /// The frame's numbers of volumes and of reflection probes when 0 or
        /// 1, fixed in a probe-lit program (at 1 its vertex stage hands the
        /// record on); −1 leaves them to the frame.
        int probeVolumes = -1;
        int probeReflections = -1;
        /// With one volume, the axes along which it has two or more probes
        /// (bits x, y, z), fixed in a probe-lit program, which leaves out the
        /// corners along the others; 7 takes all eight.
        int probeVolumeAxes = 7;
        /// The material's maps the program samples, fixed in it: a mask of
        /// the `SurfaceMap` bits (0 for none); −1 samples every one.
        int surfaceMaps = -1;
        bool operator==(const PipelineKey&) const = default;
    };
    /// Bits of `PipelineKey::surfaceMaps`; `mirror` is the planar reflection
    /// in the occlusion map's place.
    enum SurfaceMap : int {
        baseColorMap = 1,
        metallicRoughnessMap = 2,
        normalMap = 4,
        occlusionMap = 8,
        emissiveMap = 16,
        mirror = 32
    };
    struct PipelineKeyHash {
        size_t operator()(const PipelineKey& key) const noexcept;
    };

    /// Throws the first GraphicsError (or shader load error) of what it makes.
    SceneRenderer(std::shared_ptr<RenderDevice> device, RenderQuality quality,
                  const ResourceBundle& bundle = ResourceBundle::engineResources());
    /// The host's device and quality.
    explicit SceneRenderer(SceneRenderHost& host,
                           const ResourceBundle& bundle = ResourceBundle::engineResources());

    // Frame.
    /// `prepare` then `renderShadows`.
    void renderOffscreen(World& world, SceneRenderHost& host, Frame& frame);
    /// Builds everything the frame needs; issues no GPU pass.
    void prepare(World& world, SceneRenderHost& host);
    /// Uploads the instances and runs every offscreen pass of the frame (not
    /// only shadows, despite the name).
    void renderShadows(Frame& frame);
    /// The main pass into an open scene pass, then the host's debug list.
    void draw(RenderPass& pass);
    void gather(World& world, std::optional<vec3> viewpoint = std::nullopt);
    LightSetup lightSetup(World& world, const ShadowSetup::Focus& focus);
    void buildShadowCasters(const std::optional<ShadowSetup>& setup);
    FrameUniforms makeUniforms(const Mat4& viewProj, const Mat4& current, const Mat4& previous, const vec3& eye,
                               const LightSetup& light, const SceneEnvironment& environment) const;
    /// Forgets the previous view-projection: the next frame has no camera motion.
    void resetMotion();

    // Editor views (SceneRenderer+Views.cpp): one preparation, then any
    // number of views rendered one after the other.
    /// What every view after one `beginViews` shares.
    struct ViewsFrame {
        LightSetup light;
        SceneEnvironment environment;
    };
    /// Gathers the world and renders the shadow atlas for the views; the
    /// shadows follow `shadowFocus`, else the game camera, else the identity view.
    void beginViews(World& world, Frame& frame, const std::optional<SceneView>& shadowFocus = std::nullopt);
    /// Renders the view into the target with its own list, clusters and
    /// constants, then calls `overlay` inside the open pass. Draws nothing
    /// before the first `beginViews`.
    void renderView(const SceneView& view, const RenderTarget& target, Frame& frame,
                    const DebugDraw* debugDraw = nullptr, const std::function<void(RenderPass&)>& overlay = {});
    const std::optional<ViewsFrame>& views() const { return views_; }
    /// The last rendered view's list and light clusters.
    const RenderList& viewList() const { return viewList_; }
    const LightClusters& viewClusters() const { return viewClusters_; }
    /// The last rendered view's frame constants.
    const std::optional<FrameUniforms>& viewUniforms() const { return viewUniforms_; }

    // Planar reflection (SceneRenderer+Reflection.cpp).
    /// Found again by every gather.
    ReflectionState& reflections() { return reflections_; }
    /// A single-sampled target labelled "reflection"; none when the device
    /// refuses, after one line the first time.
    std::unique_ptr<RenderTarget> makeReflectionTarget(PixelSize size);
    /// The next view's reflection target at the size, made when the list is
    /// too short; none (the view goes without) when it can't be made or resized.
    RenderTarget* viewReflectionTarget(PixelSize size);
    /// The main view's reflection, after the shadow atlas: made once, resized
    /// each frame; nothing without a pass this frame.
    void renderReflection(Frame& frame);
    /// The mirror's own list.
    const RenderList& reflectionList() const { return reflectionList_; }

    // Light probes (SceneRenderer+Probes.cpp).
    /// Every gather: the world's enabled probes, sorted, matched to their
    /// bakes and turned into the probe buffer.
    void findProbes(World& world);
    ProbeState& probeState() { return *probes_; }
    const ProbeState& probeState() const { return *probes_; }
    /// Missing bakes start by themselves.
    bool bakesProbesAutomatically() const { return probes_->automatic; }
    void setBakesProbesAutomatically(bool automatic) { probes_->automatic = automatic; }
    const LightProbeDebug& probeDebug() const { return probes_->debug; }
    void setProbeDebug(const LightProbeDebug& debug) { probes_->debug = debug; }
    /// The cache set from outside, else the one of the asset database (made
    /// again when the database changes), else none.
    std::shared_ptr<LightProbeBakeCache> probeBakeCache();
    void setProbeBakeCache(std::shared_ptr<LightProbeBakeCache> cache) { probes_->explicitCache = std::move(cache); }
    ProbeSummary probeSummary() const { return probes_->summary(); }
    /// Queues a bake of the world (none: whichever world is rendered next).
    void bakeProbes(const World* world, std::function<void(const LightProbeBakeReport&)> completion = {});
    bool isBakingProbes() const { return !probes_->requests.empty() || probes_->baking > 0; }
    bool hasProbeBakeRequests() const { return !probes_->requests.empty(); }
    void discardProbeBakes() { probes_->discardBakes(); }
    /// The probe buffer, else the empty one.
    const std::shared_ptr<GPUBuffer>& probeBuffer() const {
        return probes_->buffer ? probes_->buffer : probes_->emptyBuffer;
    }
    /// The debug spheres into an open pass, one instanced draw; never into a
    /// pass whose colour is encoded. True when something was drawn.
    bool drawProbeSpheres(RenderPass& pass, bool reversedZ, bool encoded);
    /// "<vertex>_<kind>" with "mesh[_paint][_mask]_<kind>", kept in
    /// `cache`; none (after one line naming `what`, not cached) when they
    /// can't be loaded.
    std::optional<ShaderSource> variantShader(std::map<std::string, ShaderSource>& cache, const std::string& kind,
                                              const char* what, const std::string& vertex, bool painted,
                                              bool alphaTested);
    /// The probe-lit programs.
    std::optional<ShaderSource> probeShader(const std::string& vertex, bool painted, bool alphaTested);
    /// The programs whose ambient is the environment atlas.
    std::optional<ShaderSource> environmentShader(const std::string& vertex, bool painted, bool alphaTested) {
        return variantShader(environmentShaders_, "environment", "environment-lit shader", vertex, painted, alphaTested);
    }

    // Probe bakes (SceneRenderer+ProbeBake.cpp, SceneRenderer+ProbeCapture.cpp).
    /// Serves the bake queue in the offscreen phase; true when a bake was encoded.
    bool renderProbeBake(Frame& frame);
    /// The capture targets and programs, once; throws the first error.
    void makeBakeResources();
    /// The frame's light with the bake's shadows fixed on the focus bounds.
    LightSetup captureLight(const Bounds& focus, std::vector<PunctualLight>& lights);
    /// The six faces of one capture point side by side in one pass, drawn
    /// with `buffer` as the probe buffer.
    void captureFaces(const RenderTarget& into, const vec3& eye, const Quat& rotation,
                      float near, float far, const FrameUniforms& base, const ShadowSetup* shadows,
                      const std::vector<PunctualLight>& lights, const std::shared_ptr<GPUBuffer>& buffer,
                      Frame& frame);
    /// Six faces side by side into one lat-long image, a dispatch of the given pass.
    void equirect(const RenderTarget& from, const std::shared_ptr<GPUTexture>& into, ComputePass& pass);

    // Sky and environment lighting (SceneRenderer+Environment.cpp).
    /// The matrices the sky of one view is drawn with.
    struct SkyView {
        Mat4 projection;
        Mat4 view;
        /// From the view's clip space to the target's, where the view is one part of it.
        Mat4 toTarget = Mat4::identity;
    };
    /// Hands the environment, its map (in map mode) and the main light to
    /// the environment lighting and copies its lighting vector into `uniforms`.
    void prepareEnvironment(const SceneEnvironment& environment, const LightSetup& light, FrameUniforms* uniforms);
    /// The frame's sky into an open pass, behind what it already holds, or
    /// untested over all of it; nothing without a sky or its pipeline.
    void drawSky(RenderPass& pass, const SkyView& view, bool reversedZ, bool tested = true);
    /// Whether the sky of `view` goes before the opaque batches of `list`,
    /// untested: when their box covers less of the view than
    /// `skyFirstCover`, filling it all costs less than testing every pixel
    /// behind them.
    bool drawsSkyFirst(const RenderList& list, const SkyView& view) const;
    /// The environment lighting's view of this renderer.
    EnvironmentLighting& environmentLighting() { return *environmentLighting_; }
    /// Asks the sky for c / (1 + c) in the main pass.
    bool encodesSky = false;
    /// The share of a view (0 to 1) below which the opaque surfaces' box
    /// lets the sky go first; 0 keeps it behind them, above 1 always first.
    /// The picture is the same either way.
    float skyFirstCover = 0.5f;

    // Main pass.
    void drawMainPass(RenderPass& pass, const RenderList& list, const FrameUniforms& uniforms,
                      const std::optional<TransientBuffer>& instances, bool reversedZ,
                      const LightClusters::GPUData* lights = nullptr, const ParticleSceneDepth* sceneDepth = nullptr,
                      const SkyView* sky = nullptr, const std::shared_ptr<GPUTexture>& reflection = nullptr,
                      bool probeSpheres = false);
    /// Made and cached on first use; none (after one line) when it can't be made.
    std::shared_ptr<RenderPipeline> pipeline(const PipelineKey& key);
    void bindMaterial(int64_t material, RenderPass& pass, int64_t skin,
                      const std::shared_ptr<GPUTexture>& reflection);
    /// Whether the material draws the planar reflection where its occlusion map would be.
    static bool drawsReflection(const Material& material, int64_t skin, const std::shared_ptr<GPUTexture>& reflection);
    /// The `SurfaceMap` bits of what the material binds.
    static int surfaceMapsOf(const Material& material, bool reflected);
    /// The skin block at uniform 2 for both stages: the material's constants
    /// (zero without one) and the pose at `skin` (identity when there is none).
    void bindSkin(int64_t skin, std::optional<int64_t> material, RenderPass& pass);

    // Lights and shadows.
    /// The five light arrays at uniforms 3 to 7; without data the empty buffer at each.
    void bindLights(const LightClusters::GPUData* data, RenderPass& pass, ShaderStage stage);
    /// One depth pass over the whole atlas, a scissor per tile; without a
    /// setup a new atlas is only cleared once.
    void renderShadowAtlas(const ShadowSetup* setup, Frame& frame, const ShadowCasterBatches* casters = nullptr);
    /// Draws depth batches, switching pipelines only when a batch needs
    /// another; the caller has bound the variant's base pipeline.
    void drawShadows(RenderPass& pass, std::span<const RenderBatch> batches,
                     const std::optional<TransientBuffer>& instances, DepthVariant variant, const vec3& eye);
    std::shared_ptr<RenderPipeline> maskedShadowPipeline();
    std::shared_ptr<RenderPipeline> skinnedShadowPipeline(bool alphaTested);
    /// Null until the graph's program is registered; a pipeline that fails
    /// is logged once and stays null.
    std::shared_ptr<RenderPipeline> graphDepthPipeline(const GraphDepthKey& key);

    // Wind (SceneRenderer+Wind.cpp).
    std::shared_ptr<RenderPipeline> windDepthPipeline(DepthVariant variant, bool alphaTested);
    std::optional<ShaderSource> windShader(bool painted, bool alphaTested);
    void bindWind(const MaterialUniforms& material, const MaterialWind& wind, RenderPass& pass);
    /// When set, the wind time in seconds; otherwise the world's time drives it.
    std::optional<float> windClock;
    const WindState& windState() const { return windState_; }

    // Fur (SceneRenderer+Fur.cpp).
    /// What was built for one pair of groom material and base mesh.
    struct FurMeshes {
        std::string tag;
        std::vector<std::string> keys;
        bool operator==(const FurMeshes&) const = default;
    };
    /// Builds and registers the fur meshes of every visible groomed mesh
    /// whose fur is new or has a new tag; run before gathering.
    void syncGroomMeshes(World& world);
    /// 16 vectors unskinned, 912 skinned (reallocated zero-filled when the
    /// length changes); untouched when the material has no fur.
    void furBlock(const Material& material, int64_t skin, std::vector<vec4>& block) const;
    void bindFur(const Material& material, int64_t skin, RenderPass& pass);
    /// Cached per skinned flag; a failure is printed and tried again next time.
    std::optional<ShaderSource> furShader(bool skinned);
    /// By groom material key, "|", base mesh key.
    const std::map<std::string, FurMeshes>& furMeshes() const { return furMeshes_; }

    // Line meshes (SceneRenderer+Lines.cpp).
    /// Rebuilds and registers the mesh of every line whose spec changed and
    /// releases the keys of lines that are gone; run during gathering.
    void syncLineMeshes(World& world);
    /// The spec each line's mesh was last built from.
    const std::unordered_map<Entity, LineRenderer::Spec>& lineMeshes() const { return lineMeshes_; }

    // Depth prepass.
    /// The opaque batches without fur; material −1 unless it masks depth or sways.
    std::vector<RenderBatch> depthBatches(const RenderList& list) const;
    void renderDepthPrepass(const std::shared_ptr<GPUTexture>& target, const RenderList& list,
                            const std::optional<TransientBuffer>& instances, const Mat4& viewProjection,
                            const vec3& eye, bool reversedZ, Frame& frame);
    std::shared_ptr<RenderPipeline> prepassPipeline(const PrepassKey& key);
    /// Reuses the texture when it has the size, else makes one; none (after a line) on failure.
    std::shared_ptr<GPUTexture> depthTexture(std::shared_ptr<GPUTexture>& texture, int64_t width, int64_t height);

    // Scene depth and decals (SceneRenderer+Decals.cpp).
    /// The camera view the frame's scene depth is rendered from.
    struct ParticleView {
        Mat4 viewProjection;
        Mat4 projection;
        vec3 eye{0, 0, 0};
        PixelSize size;
        bool reversedZ = false;
    };
    /// Creates the decal renderer on the first world with a decal, gathers
    /// the decals and requests their database materials.
    void gatherDecals(World& world);
    /// The graph decal resources of a registered, compiled material; none
    /// otherwise.
    std::optional<DecalRenderer::Graph> decalGraph(const std::string& key);
    /// The frame's scene depth, rendered only when something reads it.
    void renderParticleDepth(Frame& frame);
    const std::shared_ptr<DecalRenderer>& decals() const { return decals_; }
    /// Draws a debug list for the view, making the debug-draw renderer the
    /// first time a list has something in it; a renderer that can't be made
    /// is reported once and debug drawing stays off.
    void drawDebugList(const DebugDraw& list, RenderPass& pass, const DebugView& view);
    const std::unique_ptr<DebugDrawRenderer>& debugDrawRenderer() const { return debugRenderer_; }
    /// Creates the particle system on the first world with an emitter (a
    /// failure is printed and tried again next frame) and prepares it.
    void prepareParticles(World& world, const vec3& eye);
    const std::unique_ptr<ParticleSystem>& particles() const { return particles_; }
    const std::optional<ParticleView>& particleView() const { return particleView_; }
    /// Creates the world text renderer on the first world with a text mesh (a
    /// failure is printed and tried again next frame) and prepares it.
    void prepareWorldText(World& world);
    void drawWorldText(RenderPass& pass, const Mat4& view, const vec3& eye, bool reversedZ);
    const std::unique_ptr<WorldTextRenderer>& worldText() const { return worldText_; }
    /// This frame's scene depth, when one was rendered.
    const std::optional<ParticleSceneDepth>& particleDepth() const { return particleDepth_; }
    /// An editor view's scene depth, rendered only when something reads it.
    std::optional<ParticleSceneDepth> renderViewParticleDepth(const RenderList& list,
                                                              const std::optional<TransientBuffer>& instances,
                                                              const SceneView& view, PixelSize size, Frame& frame);

    // Volumetric fog (SceneRenderer+Volumetric.cpp): installed as the
    // post-processor's scene effect, which runs it on the scene image.
    void prepareVolumetricFog(const SceneEnvironment& environment, SceneRenderHost& host, PixelSize size);
    /// The scene depth the fog marches through; the frame's scene depth when there is one.
    void renderVolumetricDepth(Frame& frame);
    /// The fogged image; none when fog does not apply to this scene texture.
    std::shared_ptr<GPUTexture> runVolumetricFog(const std::shared_ptr<GPUTexture>& scene);
    const VolumetricFogState& volumetric() const { return *volumetric_; }

    // Depth of field (SceneRenderer+DepthOfField.cpp).
    void prepareDepthOfField(SceneRenderHost& host, const std::optional<Mat4>& projection,
                             const Mat4& viewProjection, const vec3& eye, bool reversedZ, PixelSize size);
    /// Hands the post-processor the frame's scene depth, rendering it only
    /// when no earlier pass did.
    void renderDepthOfFieldDepth(Frame& frame);
    /// An editor view's scene depth for its own post-processing; none when
    /// no depth texture can be had.
    std::optional<PostProcessor::Depth> renderDepth(const SceneView& view, PixelSize size, Frame& frame);
    const DepthOfFieldState& depthOfField() const { return *depthOfField_; }
    const std::map<std::pair<int64_t, int64_t>, std::shared_ptr<GPUTexture>>& viewParticleDepthTextures() const {
        return viewParticleDepthTextures_;
    }

    // Registration.
    /// Throws GraphicsError; a throw leaves every store as it was.
    MeshHandle registerMesh(const MeshGeometry& geometry, const std::string& key);
    MaterialHandle registerMaterial(const Material& material, const std::string& key);
    TextureHandle registerTexture(std::shared_ptr<GPUTexture> texture, const std::string& key);
    /// The slot stays and draws nothing; an unknown key is ignored.
    void unregisterMesh(const std::string& key);

    // Assets from the database (SceneRenderer+Assets.cpp).
    /// Turns a loaded texture asset into a device texture; may throw.
    using TextureUploader = std::function<std::shared_ptr<GPUTexture>(const TextureAsset&, RenderDevice&)>;
    /// The database keys are resolved from; setting it forgets the failed
    /// keys and the seen revision.
    const std::shared_ptr<AssetDatabase>& assets() const { return assets_; }
    void setAssets(std::shared_ptr<AssetDatabase> assets);
    const TextureUploader& textureUploader() const { return textureUploader_; }
    /// Also stops mip chains being prepared on workers.
    void setTextureUploader(TextureUploader uploader);
    bool usesDefaultTextureUploader() const { return usesDefaultTextureUploader_; }
    /// Makes the texture by the asset's pixel kind.
    static std::shared_ptr<GPUTexture> uploadTexture(const TextureAsset& texture, RenderDevice& device);
    /// Stands in for a material that is loading or deleted.
    static Material placeholderMaterial();
    /// Registered texture, else database texture, else none (a key that is
    /// neither warns once).
    std::shared_ptr<GPUTexture> texture(const TextureHandle& handle);
    /// Each resolves the key ignoring the budget first; null when it is not
    /// registered. Valid until the next registration.
    const Material* material(const MaterialHandle& handle);
    const MeshGeometry* geometry(const MeshHandle& handle);
    const GPUMesh* mesh(const MeshHandle& handle);
    /// The per-frame step at the start of gathering: pump, budget reset,
    /// re-uploads of changed assets, deleted assets.
    void syncAssets();
    /// Tries the keys the last gather missed; true when any became registered.
    bool resolveMissingAssets();
    /// Whether the key is registered now, resolving it from the database.
    bool resolveAsset(const std::string& key, AssetKind kind, bool ignoringBudget = false);
    /// Throws what the uploader throws.
    std::shared_ptr<GPUTexture> assetTexture(const AssetReference& reference, bool ignoringBudget);
    /// Bytes of database uploads per frame; the first upload of a frame
    /// always passes.
    int64_t assetUploadBudget = 32 * 1024 * 1024;
    /// Waits for loads and prepared levels and lifts the budget.
    void setBlocksOnAssetLoading(bool blocks) { blocksOnAssetLoading_ = blocks; }
    int64_t assetUploadedBytes() const { return assetUploadedBytes_; }
    bool assetsNeedRetry() const { return assetsNeedRetry_; }
    /// Keys registered from the database with their sync stamps: a mesh's
    /// asset revision, a material's texture signature, -2 loading, -3 deleted.
    const std::map<std::string, int64_t>& assetKeys() const { return assetKeys_; }
    const std::set<std::string>& failedAssetKeys() const { return failedAssetKeys_; }
    int64_t seenAssetRevision() const { return seenAssetRevision_; }
    /// Where mip chains are made; the shared job system unless set.
    void setTextureJobs(JobSystem& jobs) { textureJobs_ = &jobs; }
    const std::unordered_map<std::string, std::shared_ptr<PreparedTextureLevels>>& preparingTextures() const {
        return preparingTextures_;
    }

    const std::shared_ptr<RenderDevice>& device() const { return device_; }
    RenderQuality quality() const { return quality_; }
    const SceneRenderStats& stats() const { return stats_; }
    const RenderPrep& prep() const { return prep_; }
    const RenderList& list() const { return list_; }
    float graphTime() const { return graphTime_; }
    bool paintUnavailable() const { return paintUnavailable_; }
    const std::optional<FrameUniforms>& uniforms() const { return uniforms_; }
    const std::vector<GPUMesh>& meshes() const { return meshes_; }
    const std::vector<MeshGeometry>& geometries() const { return geometries_; }
    const std::shared_ptr<GPUTexture>& shadowMap() const { return shadowMap_; }
    const LightClusters& clusters() const { return clusters_; }
    const std::vector<PunctualLight>& punctualLights() const { return punctualLights_; }
    const std::optional<ShadowSetup>& shadowSetup() const { return shadowSetup_; }
    bool shadowsActive() const { return shadowsActive_; }
    const ShadowCasterBatches& shadowCasters() const { return shadowCasters_; }
    void setShowsShadowCascades(bool shows) { showsShadowCascades_ = shows; }
    const std::shared_ptr<GPUTexture>& whiteTexture() const { return whiteTexture_; }
    bool showsShadowCascades() const { return showsShadowCascades_; }
    bool blocksOnAssetLoading() const { return blocksOnAssetLoading_; }
    bool reversedZ() const { return reversedZ_; }

    std::optional<Entity> camera;
    /// Where every "SceneRenderer: " line goes, one whole line per call;
    /// standard output by default.
    std::function<void(const std::string&)> messageSink;
    /// Main-pass programs are built with the shadow filter radius, the
    /// shading model and the probe counts fixed, which draw the same pixels
    /// for less on devices that run every branch; off, they read them each pixel.
    bool specializesPrograms = true;
    /// Instance boxes times clustered lights a frame tests at most to draw
    /// the instances no light reaches without the light loop.
    static constexpr size_t maxLightReachTests = 16384;
    /// Draws a batch splits into at most by the lights' reach.
    static constexpr int64_t maxLightReachRuns = 8;
    /// Whether any of the lights can light a point of the world box.
    static bool reachedByLights(const Bounds& box, const LightClusters::GPUData& lights);

private:
    /// Atlas texels a tile's casters can reach: their bounds projected by the
    /// tile's matrix with a margin, within the tile (the whole tile when a
    /// corner lies behind the light).
    static PixelRect casterFootprint(const ShadowTile& tile, const ShadowAtlasLayout& layout,
                                     const ShadowCasterBatches& casters, size_t index);
    struct RegisteredMaterial {
        Material material;
        std::shared_ptr<GPUSampler> sampler;
    };
    struct DrawState {
        PipelineKey key;
        int64_t material = -1;
        int64_t skin = -1;
    };

    void print(const std::string& line) const;
    bool reserveUpload(int64_t bytes, bool ignoringBudget);
    std::pair<Material, int64_t> materialTextures(const MaterialAsset& material, const AssetReference& reference,
                                                  bool ignoringBudget);
    int64_t desiredSignature(const MaterialAsset& material, const AssetReference& reference) const;
    std::optional<std::pair<std::vector<TextureMipLevel>, TextureFormat>>
    preparedLevels(const TextureAsset& texture, const std::string& key, int64_t revision);
    void reportVanished(const std::string& key, bool isMesh);
    /// A re-upload that threw during sync: one line per key and revision.
    void reportSyncFailure(const std::string& key, const AssetReference& reference, const std::exception& error);
    void reportMissingKeys();
    void advanceWind(const Wind& wind);
    std::optional<ShaderSource> loadSource(const char* vertex, const char* fragment, const char* failure);
    /// A depth-only pipeline; the shadow variant biases, the prepass compares by its depth convention.
    std::shared_ptr<RenderPipeline> makeDepthPipeline(const std::optional<ShaderSource>& source, bool skinned,
                                                      bool fragment, DepthVariant variant, const char* failure);
    /// The editor views' depth texture of a size, from a cache of at most four sizes.
    std::shared_ptr<GPUTexture> viewDepthTexture(PixelSize size);

    std::shared_ptr<RenderDevice> device_;
    RenderQuality quality_;
    ResourceBundle bundle_;
    SceneRenderStats stats_;
    RenderPrep prep_;
    RenderList list_;
    std::vector<GPUMesh> meshes_;
    std::vector<MeshGeometry> geometries_;
    std::vector<RegisteredMaterial> materials_;
    std::unordered_map<std::string, std::shared_ptr<GPUTexture>> textures_;
    std::unordered_map<int64_t, std::shared_ptr<GPUBuffer>> graphBuffers_;
    std::unordered_map<std::string, MaterialGraphProgram> graphPrograms_;
    std::shared_ptr<GPUTexture> whiteTexture_;
    ShaderSource shader_;
    std::optional<ShaderSource> maskShader_;
    std::map<bool, ShaderSource> paintShaders_;
    std::map<bool, ShaderSource> skinnedShaders_;
    std::map<std::string, ShaderSource> environmentShaders_;
    bool paintUnavailable_ = false;
    /// Rewritten for every skinned draw.
    std::vector<vec4> skinBlock_;
    WindState windState_;
    std::map<std::string, FurMeshes> furMeshes_;
    std::map<bool, ShaderSource> furShaders_;
    std::unordered_map<Entity, LineRenderer::Spec> lineMeshes_;
    std::vector<std::pair<Entity, LineRenderer::Spec>> lineChanges_;
    std::unordered_set<Entity> linesSeen_;
    std::vector<vec4> furBlockScratch_;
    std::shared_ptr<RenderPipeline> shadowPipeline_;
    std::unordered_map<PipelineKey, std::shared_ptr<RenderPipeline>, PipelineKeyHash> pipelines_;
    float graphTime_ = 0;
    std::shared_ptr<GPUTexture> shadowMap_;
    bool showsShadowCascades_ = false;
    bool blocksOnAssetLoading_ = false;
    std::optional<FrameUniforms> uniforms_;
    bool reversedZ_ = false;
    /// The game view's sky matrices of this frame.
    std::optional<SkyView> skyView_;
    std::optional<TransientBuffer> uploaded_;
    std::optional<Mat4> previousViewProj_;
    std::set<std::string> reportedMissing_;
    std::set<std::pair<uint32_t, uint32_t>> reportedNonFinite_;
    std::optional<GPUMesh> vanishedMesh_;
    std::shared_ptr<GPUBuffer> emptyLightBuffer_;
    std::vector<PunctualLight> punctualLights_;
    LightClusters clusters_;
    std::unique_ptr<LightClusters::GPUData> lightData_ = std::make_unique<LightClusters::GPUData>();
    std::optional<ShadowSetup> shadowSetup_;
    bool shadowsActive_ = false;
    bool shadowMapCleared_ = false;
    /// Per tile of the last atlas pass, where it may hold depth below 1 (an
    /// empty rectangle where it holds none).
    std::vector<PixelRect> atlasStale_;
    ShadowCasterBatches shadowCasters_;
    /// What one tile of an atlas pass drew, when every caster in it was plain
    /// depth (no alpha test, skin, sway or material graph): the same key next
    /// frame draws the same depth, so the tile is kept as it is.
    struct TileKey {
        Mat4 clip;
        /// The tile's batches, counted from its first instance.
        std::vector<RenderBatch> batches;
        std::vector<Mat4> models;
        std::vector<const GPUBuffer*> meshes;
        bool operator==(const TileKey&) const = default;
    };
    struct AtlasKey {
        int64_t width = 0, height = 0;
        std::vector<ShadowRect> rects;
        /// Per tile; none when a caster of the tile isn't plain depth.
        std::vector<std::optional<TileKey>> tiles;
        bool operator==(const AtlasKey&) const = default;
    };
    bool plainCaster(const RenderBatch& batch) const;
    AtlasKey atlasKey(const ShadowSetup& setup, const ShadowCasterBatches& casters) const;
    std::optional<AtlasKey> atlasDrawn_;
    /// One plain caster: its mesh and where it stands.
    struct CasterKey {
        const GPUBuffer* mesh = nullptr;
        Mat4 model;
        bool operator==(const CasterKey&) const = default;
    };
    struct CasterKeyHash {
        size_t operator()(const CasterKey& key) const;
    };
    /// How many of each plain caster.
    using CasterSet = std::unordered_map<CasterKey, int64_t, CasterKeyHash>;
    /// How many of each plain caster, and for how many frames running its
    /// tile drew that many under the same clip.
    struct CasterRun {
        int64_t count = 0;
        int64_t frames = 0;
    };
    using CasterRuns = std::unordered_map<CasterKey, CasterRun, CasterKeyHash>;
    /// The depth of a tile's still plain casters, at the atlas's own texels:
    /// while they stay, a tile with moving or other casters copies it into
    /// the atlas and draws only the rest over it, the same depth as drawing
    /// all of them.
    struct StaticDepth {
        std::shared_ptr<GPUTexture> map;
        bool cleared = false;
        /// Per tile, the casters the map holds and the clip they were drawn with.
        std::vector<std::optional<std::pair<Mat4, CasterSet>>> held;
        /// Per tile, where the map may hold depth below 1.
        std::vector<PixelRect> stale;
        /// Per tile, the plain casters and clip of the last frame it was drawn.
        std::vector<CasterRuns> previous;
        std::vector<std::optional<Mat4>> previousClip;
        /// Per tile, frames drawn since the map last changed or failed it.
        std::vector<int64_t> calm;
    };
    StaticDepth staticDepth_;
    /// A shadow atlas with what its next redraw needs. The editor views keep
    /// one of their own, so views rendered before the game's main pass leave
    /// the atlas the game's frame was lit with as it was drawn.
    struct AtlasState {
        std::shared_ptr<GPUTexture> map;
        bool cleared = false;
        bool active = false;
        std::vector<PixelRect> stale;
        ShadowCasterBatches casters;
        std::optional<AtlasKey> drawn;
        StaticDepth statics;
    };
    AtlasState viewAtlas_;
    /// Exchanges the game's atlas members with `other`.
    void swapAtlas(AtlasState& other);
    std::shared_ptr<RenderPipeline> shadowMaskPipeline_;
    std::map<bool, std::shared_ptr<RenderPipeline>> skinnedShadowPipelines_;
    std::unordered_map<GraphDepthKey, std::shared_ptr<RenderPipeline>, GraphDepthKeyHash> graphDepthPipelines_;
    /// By (variant, alpha tested), packed as prepass | reversedZ << 1 | alphaTested << 2.
    std::unordered_map<WindDepthKey, std::shared_ptr<RenderPipeline>, WindDepthKeyHash> windDepthPipelines_;
    std::unordered_map<PrepassKey, std::shared_ptr<RenderPipeline>, PrepassKeyHash> prepassPipelines_;
    /// At most four sizes; emptied when a fifth arrives.
    std::map<std::pair<int64_t, int64_t>, std::shared_ptr<GPUTexture>> viewParticleDepthTextures_;
    /// The mirrored scene into `into`, from `base`'s constants; it never
    /// holds a reflection of itself.
    void renderReflectionPass(const ReflectionPass& pass, const FrameUniforms& base, const ShadowSetup* shadows,
                              const RenderTarget& into, Frame& frame);
    RenderList reflectionList_;
    LightClusters reflectionClusters_;
    std::unique_ptr<LightClusters::GPUData> reflectionLightData_ = std::make_unique<LightClusters::GPUData>();
    RenderList viewList_;
    LightClusters viewClusters_;
    std::unique_ptr<LightClusters::GPUData> viewLightData_ = std::make_unique<LightClusters::GPUData>();
    std::optional<FrameUniforms> viewUniforms_;
    std::optional<ViewsFrame> views_;
    /// The last gather: its world, its level-of-detail viewpoint and the
    /// frame it served (none until a frame's passes run), so a frame's views
    /// reuse it instead of gathering again and losing the motion history.
    struct LastGather {
        const World* world = nullptr;
        std::optional<vec3> viewpoint;
        std::optional<uint64_t> frame;
    };
    LastGather lastGather_;
    ReflectionState reflections_;
    std::unique_ptr<ProbeState> probes_;
    std::shared_ptr<RenderPipeline> probeSpherePipeline(bool reversedZ);
    std::vector<MeshInstance> probeSpheres_;
    std::shared_ptr<VolumetricFogState> volumetric_ = std::make_shared<VolumetricFogState>();
    std::shared_ptr<DepthOfFieldState> depthOfField_ = std::make_shared<DepthOfFieldState>();
    std::unique_ptr<EnvironmentLighting> environmentLighting_;
    vec3 shadowEye_{0, 0, 0};
    std::shared_ptr<DecalRenderer> decals_;
    std::unique_ptr<DebugDrawRenderer> debugRenderer_;
    bool debugUnavailable_ = false;
    /// The host's list and the game camera's view, from the latest prepare.
    DebugDraw* hostDebug_ = nullptr;
    std::optional<DebugView> hostDebugView_;
    std::unique_ptr<ParticleSystem> particles_;
    bool drawsParticles_ = false;
    std::optional<ParticleView> particleView_;
    std::optional<ParticleSceneDepth> particleDepth_;
    std::unique_ptr<WorldTextRenderer> worldText_;
    /// The game camera's view matrix and eye, from the latest prepare.
    std::optional<std::pair<Mat4, vec3>> worldTextView_;
    std::shared_ptr<GPUTexture> particleDepthTexture_;

    std::shared_ptr<AssetDatabase> assets_;
    /// Profiles the post-processing resolver found on earlier frames.
    PostFXResolver::ProfileCache postFXProfiles_;
    TextureUploader textureUploader_ = uploadTexture;
    bool usesDefaultTextureUploader_ = true;
    JobSystem* textureJobs_ = nullptr;
    std::unordered_map<std::string, std::shared_ptr<PreparedTextureLevels>> preparingTextures_;
    int64_t assetUploadedBytes_ = 0;
    bool assetsNeedRetry_ = false;
    std::set<std::string> reportedTextures_;
    std::map<std::string, int64_t> assetKeys_;
    struct AssetTexture {
        std::shared_ptr<GPUTexture> texture;
        int64_t revision = 0;
    };
    std::unordered_map<std::string, AssetTexture> assetTextures_;
    std::set<std::string> failedAssetKeys_;
    int64_t seenAssetRevision_ = -1;
    std::map<std::string, int64_t> reportedSyncFailures_;
};

} // namespace quarn
