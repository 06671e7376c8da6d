/*
 * Turns a world and its camera into a frame in three steps: prepare gathers the scene and computes
 * lists, lights and constants, renderShadows uploads the instances and runs the offscreen passes,
 * and draw fills the open scene pass. The steps must run in that order, since they hand their
 * results on through members. uniforms_ is the gate between them: prepare empties it when no
 * camera is found, and the two later steps then return without drawing. Every step asserts the
 * main thread.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineAssets/Components/RenderComponents.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineRendering/Probes/IrradianceVolume.h"
#include "EngineRendering/Shadows/ShadowAtlasLayout.h"
#include "EngineScene/World/World.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarn {

namespace {

void printToStandardOutput(const std::string& line) {
    std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

bool environmentIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

} // namespace

// Makes the resources that frames share. The white texture has to exist before the environment
// lighting is handed it. A throw from a load or creation call leaves the constructor, so no
// half-made renderer remains.
SceneRenderer::SceneRenderer(std::shared_ptr<RenderDevice> device, RenderQuality quality, const ResourceBundle& bundle)
    : messageSink(printToStandardOutput), device_(std::move(device)), quality_(quality), bundle_(bundle) {
    assertMainThread("SceneRenderer.init");
    // Scenes that name render components by text must find them, the lines
    // this renderer meshes among them (a type of this module, which the
    // asset module's list cannot name).
    RenderComponents::registerComponents();
    ComponentRegistry::registerTypes<LineRenderer>();
    registerLightingComponents();
    showsShadowCascades_ = environmentIs("ENGINE_SHOW_CASCADES", "1");
    // The variable's presence is enough here, so even an empty value or 0 turns blocking on, while
    // the cascade view above needs exactly 1.
    blocksOnAssetLoading_ = std::getenv("ENGINE_SCREENSHOT") != nullptr;
    prep_.reportNonFinite = [this](Entity entity) {
        // Keyed by index and generation, so an entity that reuses a freed index gets its own line;
        // insert reports false for a pair already seen, which ends the call.
        if (!reportedNonFinite_.insert({entity.index, entity.generation}).second) return;
        print("SceneRenderer: entity " + std::to_string(entity.index) + "." + std::to_string(entity.generation) +
              " has a non-finite transform; it is not drawn");
    };

    shader_ = ShaderSource::load("mesh", bundle_);

    PipelineDescriptor shadow(ShaderSource::load("mesh_shadow", bundle_), MeshVertex::layout(), MeshInstance::layout());
    shadow.target = PipelineTarget::depthOnly();
    shadow.cullMode = CullMode::none;
    shadow.depthBias = DepthBias{1.5f, 2.5f};
    shadowPipeline_ = device_->makePipeline(shadow);

    ShadowAtlasLayout atlas(quality_.shadowMapSize(), quality_.shadowCascades(), false);
    shadowMap_ = device_->makeTexture(TextureDescriptor{atlas.width, atlas.height, TextureFormat::depth32Float, false});
    // Sized by the views' first atlas pass.
    viewAtlas_.map = device_->makeTexture(TextureDescriptor{1, 1, TextureFormat::depth32Float, false});

    const uint8_t white[4] = {255, 255, 255, 255};
    whiteTexture_ = makeTexture(*device_, white, 1, 1, TextureFormat::rgba8Unorm, false);

    // 1024 vectors of four floats make 16 KiB of zeros, bound where the light arrays go when a
    // draw has no light data.
    std::vector<vec4> zeros(1024, vec4{0, 0, 0, 0});
    emptyLightBuffer_ = device_->makeBuffer(zeros, BufferUsage::uniform);

    probes_ = std::make_unique<ProbeState>(device_);

    environmentLighting_ = std::make_unique<EnvironmentLighting>(*device_, whiteTexture_, bundle_,
                                                                 [this](const std::string& line) { print(line); });

    // Built-in shapes and the default material are registered under the fixed keys of their
    // handles, so scenes can use them with no asset database.
    registerMesh(MeshGeometry::cube(1), MeshHandle::cube.key);
    registerMesh(MeshGeometry::plane(1, 1), MeshHandle::plane.key);
    registerMesh(MeshGeometry::sphere(0.5f, 32, 16), MeshHandle::sphere.key);
    for (const MeshHandle* handle : {&MeshHandle::cylinder, &MeshHandle::capsule, &MeshHandle::cone, &MeshHandle::torus})
        registerMesh(*MeshGeometry::builtin(*handle), handle->key);

    Material standard;
    standard.shading = ShadingModel::blinnPhong;
    standard.baseColor = {0.8f, 0.8f, 0.8f, 1};
    registerMaterial(standard, MaterialHandle::default_.key);
}

SceneRenderer::SceneRenderer(SceneRenderHost& host, const ResourceBundle& bundle)
    : SceneRenderer(host.device(), host.quality(), bundle) {}

void SceneRenderer::print(const std::string& line) const {
    if (messageSink) messageSink(line);
}

// ---- Frame ----------------------------------------------------------

void SceneRenderer::renderOffscreen(World& world, SceneRenderHost& host, Frame& frame) {
    prepare(world, host);
    renderShadows(frame);
}

void SceneRenderer::prepare(World& world, SceneRenderHost& host) {
    assertMainThread("SceneRenderer.prepare");
    quality_ = host.quality();
    auto start = std::chrono::steady_clock::now();
    Profiler::begin("render prep");
    // Both exits below call this, so the profiler's begin and end stay paired and the time is
    // stored; a new return has to call it too.
    auto finish = [&] {
        Profiler::end();
        stats_.prepareTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    gather(world);
    prepareWorldText(world);
    // Per-frame results are dropped before the camera search, so a frame without a camera can't
    // reuse the text view, fog, focus or scene depth of the frame before.
    worldTextView_.reset();
    host.setPostProcess(PostProcessSettings::find(world));
    volumetric_->setup.reset();
    depthOfField_->setup.reset();
    if (auto chain = host.postProcessor()) chain->sceneDepth.reset();

    // Points into the host without owning: the list has to live until draw reads it.
    hostDebug_ = &host.debugDraw();
    hostDebugView_.reset();
    auto found = RenderPrep::findCamera(world, camera);
    if (!found) {
        // With no constants, renderShadows and draw return early; the stats are zeroed too, or
        // they would show the last frame that had a camera.
        uniforms_.reset();
        skyView_.reset();
        particleView_.reset();
        stats_.list = {};
        stats_.lights = {};
        stats_.shadows = {};
        finish();
        return;
    }
    const Camera& cam = found->camera;
    reversedZ_ = cam.reversedZ;
    host.setPostProcess(PostFXResolver::resolve(world, cam, found->world, assets_, postFXProfiles_));
    host.setClearColor({cam.clearColor.x, cam.clearColor.y, cam.clearColor.z, cam.clearColor.w});
    host.setClearDepth(reversedZ_ ? 0 : 1);

    Mat4 view = Camera::viewMatrix(found->world);
    // Under reversed depth the planes trade places, so a camera with near 0.1 and far 1000 passes
    // 1000 and 0.1. The near plane then lands at depth 1 and the far plane at 0, which is why the
    // clear depth above is 0.
    float near = reversedZ_ ? cam.far : cam.near;
    float far = reversedZ_ ? cam.near : cam.far;
    Mat4 projection = Mat4::perspective(cam.fovY, host.aspectRatio(), near, far);
    // Two matrices are kept: the jittered one draws the scene, the steady one is compared with
    // last frame's, so jitter does not read as camera motion.
    Mat4 current = projection * view;
    Mat4 jittered = host.jittered(projection);
    Mat4 viewProj = jittered * view;

    vec3 eye{found->world.c3.x, found->world.c3.y, found->world.c3.z};
    shadowEye_ = eye;
    worldTextView_ = {view, eye};
    SceneEnvironment environment = RenderPrep::findEnvironment(world);
    Frustum frustum(viewProj);
    LightSetup light = lightSetup(world, ShadowSetup::Focus{view, projection, frustum});
    shadowsActive_ = light.shadows.has_value();

    list_.build(prep_.items, frustum, eye, std::nullopt, true);
    // Has to come before buildShadowCasters, which adds the shadow batches to these stats;
    // assigned later, it would wipe them.
    stats_.list = list_.stats();
    buildShadowCasters(light.shadows);

    // On the first frame, or after resetMotion, there is no previous matrix and the current one
    // stands in, which gives zero camera motion.
    Mat4 previous = previousViewProj_.value_or(current);
    previousViewProj_ = current;
    uniforms_ = makeUniforms(viewProj, current, previous, eye, light, environment);
    prepareEnvironment(environment, light, &*uniforms_);
    noteProbeFrame(*probes_, light.toLight, light.color, light.intensity, light.bias, environment);
    skyView_ = SkyView{jittered, view};
    reflections_.pass = reflections_.setUp(view, projection, eye, reversedZ_, host.renderSize(),
                                           {cam.clearColor.x, cam.clearColor.y, cam.clearColor.z, cam.clearColor.w});
    if (reflections_.pass) uniforms_->setReflection(*reflections_.pass);

    clusters_.build(punctualLights_, view, jittered);
    clusters_.write(*lightData_);
    stats_.lights = clusters_.stats;
    if (!clusters_.isEmpty()) {
        PixelSize size = host.renderSize();
        uniforms_->viewDepth = -view.row(2);
        // x and y turn pixels into 16 by 9 tiles: at width 1920, pixel 960 gives 960 * 16 / 1920 =
        // 8. z and w are the scale and offset of a logarithmic slice, log2(depth / near) *
        // sliceScale, so the near plane falls on slice 0. The max keeps a zero-sized target from
        // dividing by zero.
        uniforms_->clusterScale = {16.0f / float(std::max<int64_t>(size.width, 1)),
                                   9.0f / float(std::max<int64_t>(size.height, 1)), clusters_.sliceScale,
                                   -std::log2(clusters_.near) * clusters_.sliceScale};
        uniforms_->clusterGrid = {16, 9, 16, 1};
    }
    if (light.shadows) uniforms_->shadows = light.shadows->uniforms(clusters_);
    // Moved only now, because the calls above take light with its shadows still inside.
    shadowSetup_ = std::move(light.shadows);
    PixelSize size = host.renderSize();
    hostDebugView_ = DebugView(viewProj, eye, size, reversedZ_, jittered.c1.y);
    particleView_ = ParticleView{viewProj, jittered, eye, size, reversedZ_};
    prepareParticles(world, eye);
    prepareVolumetricFog(environment, host, size);
    prepareDepthOfField(host, projection, viewProj, eye, reversedZ_, size);
    finish();
}

// Asset, line and fur meshes are synced first so that prep_.gather finds their keys registered. A
// caller may pass its own viewpoint for level of detail; otherwise the camera's position is used,
// looked up only if the world has a level-of-detail or groom store.
void SceneRenderer::gather(World& world, std::optional<vec3> viewpoint) {
    // The remainder is taken in double and then narrowed, so the float keeps fine steps after long
    // runs: 7325.5 seconds become 125.5. It is set before advanceWind, which reads it when no wind
    // clock is given.
    graphTime_ = float(std::fmod(world.time.elapsed, 3600.0));
    advanceWind(RenderPrep::findEnvironment(world).wind);
    syncAssets();
    syncLineMeshes(world);
    syncGroomMeshes(world);
    reflections_.find(world);
    findProbes(world);
    prep_.furTime = windState_.time;
    if (!viewpoint && (world.existingStore<MeshLOD>() || world.existingStore<GroomRenderer>())) {
        if (auto found = RenderPrep::findCamera(world, camera))
            viewpoint = vec3{found->world.c3.x, found->world.c3.y, found->world.c3.z};
    }
    prep_.lodViewpoint = viewpoint;
    lastGather_ = {&world, viewpoint, std::nullopt};
    prep_.lowQuality = quality_ == RenderQuality::low;
    prep_.gather(world);
    // The first gather finds out which keys are missing. If some could be registered now, a second
    // one lets their entities draw in this frame instead of the next.
    if (resolveMissingAssets()) prep_.gather(world);
    PunctualLight::gather(world, punctualLights_);
    gatherDecals(world);
    reportMissingKeys();
}

void SceneRenderer::reportMissingKeys() {
    // Keys found since are forgotten, so frames walk only what is still
    // missing and a key that goes missing again is reported again.
    std::erase_if(prep_.missingMeshKeys, [&](const std::string& key) { return prep_.meshes.contains(key); });
    std::erase_if(prep_.missingMaterialKeys, [&](const std::string& key) { return prep_.materials.contains(key); });
    std::erase_if(prep_.missingKeys, [&](const std::string& key) {
        if (!prep_.meshes.contains(key) && !prep_.materials.contains(key)) return false;
        reportedMissing_.erase(key);
        return true;
    });
    for (const std::string& key : prep_.missingKeys) {
        if (reportedMissing_.contains(key)) continue;
        // A database key still loading is not missing yet.
        if (assets_ && AssetReference::parse(key) && !failedAssetKeys_.contains(key)) continue;
        reportedMissing_.insert(key);
        print("SceneRenderer: no mesh or material registered as '" + loggable(key) + "'; entities using it are skipped");
    }
}

SceneRenderer::LightSetup SceneRenderer::lightSetup(World& world, const ShadowSetup::Focus& focus) {
    // Without a directional light the defaults stay: black colour, zero intensity and a fixed
    // direction. The shadow build still runs then, because it also takes the punctual lights.
    LightSetup setup;
    std::optional<DirectionalLight> directional;
    if (auto found = RenderPrep::findLight(world)) {
        setup.toLight = found->light.travelDirection(found->world) * -1.0f;
        setup.color = found->light.color;
        setup.intensity = found->light.intensity;
        setup.bias = found->light.shadowBias;
        directional = found->light;
    }
    setup.shadows = ShadowSetup::build(directional, setup.toLight, focus, punctualLights_, prep_.items, quality_,
                                       showsShadowCascades_);
    stats_.shadows = setup.shadows ? setup.shadows->stats : ShadowStats{};
    return setup;
}

void SceneRenderer::buildShadowCasters(const std::optional<ShadowSetup>& setup) {
    if (!setup) return;
    std::vector<ShadowTileCulling> tiles;
    tiles.reserve(setup->tiles.size());
    for (const ShadowTile& tile : setup->tiles) tiles.push_back(tile.culling);
    shadowCasters_.build(prep_.items, tiles);
    stats_.list.shadowCasters = shadowCasters_.drawn;
    stats_.list.culledShadowCasters = shadowCasters_.culled;
    stats_.list.drawCalls += int64_t(shadowCasters_.batches.size());
}

FrameUniforms SceneRenderer::makeUniforms(const Mat4& viewProj, const Mat4& current, const Mat4& previous,
                                          const vec3& eye, const LightSetup& light,
                                          const SceneEnvironment& environment) const {
    FrameUniforms u;
    u.viewProj = viewProj;
    if (light.shadows && !light.shadows->tiles.empty()) u.lightViewProj = light.shadows->tiles.front().clip;
    u.currentViewProj = current;
    u.previousViewProj = previous;
    u.lightDir = {light.toLight.x, light.toLight.y, light.toLight.z, light.intensity};
    bool cascades = light.shadows && light.shadows->stats.cascades > 0;
    // w is 1 only when the setup has cascades; shadows from punctual lights alone leave it 0.
    u.lightColor = {light.color.x, light.color.y, light.color.z, cascades ? 1.0f : 0.0f};
    u.cameraPos = {eye.x, eye.y, eye.z, environment.fogBaseHeight};
    u.fogColor = {environment.fogColor.x, environment.fogColor.y, environment.fogColor.z, environment.fogDensity};
    u.skyColor = {environment.skyColor.x, environment.skyColor.y, environment.skyColor.z,
                  environment.ambientIntensity};
    u.groundColor = {environment.groundColor.x, environment.groundColor.y, environment.groundColor.z,
                     environment.fogHeightFalloff};
    u.shadowParams = {1.0f / float(shadowMap_->width()), light.bias, float(quality_.shadowFilterRadius()), 0};
    u.probes = probes_->constant();
    return u;
}

// All seven members change hands together, because the cleared flag, stale rectangles, drawn key
// and held static depth describe what this very texture contains. Swapping again with the same
// state puts the game's atlas back.
void SceneRenderer::swapAtlas(AtlasState& other) {
    std::swap(shadowMap_, other.map);
    std::swap(shadowMapCleared_, other.cleared);
    std::swap(shadowsActive_, other.active);
    std::swap(atlasStale_, other.stale);
    std::swap(shadowCasters_, other.casters);
    std::swap(atlasDrawn_, other.drawn);
    std::swap(staticDepth_, other.statics);
}

// Clears the camera's previous matrix and the prep's motion history together; clearing one alone
// would leave false motion in the next frame.
void SceneRenderer::resetMotion() {
    previousViewProj_.reset();
    prep_.motion.reset();
}

void SceneRenderer::renderShadows(Frame& frame) {
    assertMainThread("SceneRenderer.renderShadows");
    if (lastGather_.world && !lastGather_.frame) lastGather_.frame = frame.serial();
    if (!uniforms_) return;
    // Last frame's upload is transient, so it is dropped even when this frame has no instances to
    // replace it.
    uploaded_.reset();
    if (!list_.instances().empty()) uploaded_ = frame.upload(list_.instances());
    environmentLighting_->render();
    // A bake hands over a new probe buffer, which this frame already draws with.
    if (renderProbeBake(frame)) uniforms_->probes = probes_->constant();
    renderShadowAtlas(shadowsActive_ && shadowSetup_ ? &*shadowSetup_ : nullptr, frame);
    renderReflection(frame);
    // Scene depth comes first, because the fog and depth-of-field steps reuse it when there is
    // one.
    renderParticleDepth(frame);
    renderVolumetricDepth(frame);
    renderDepthOfFieldDepth(frame);
    if (particles_) particles_->simulate(frame);
}

void SceneRenderer::draw(RenderPass& pass) {
    assertMainThread("SceneRenderer.draw");
    if (!uniforms_) return;
    drawsParticles_ = true;
    drawMainPass(pass, list_, *uniforms_, uploaded_, reversedZ_, clusters_.isEmpty() ? nullptr : lightData_.get(),
                 particleDepth_ ? &*particleDepth_ : nullptr, skyView_ ? &*skyView_ : nullptr,
                 reflections_.rendered && reflections_.main ? reflections_.main->texture() : nullptr, true);
    drawsParticles_ = false;
    if (worldTextView_) drawWorldText(pass, worldTextView_->first, worldTextView_->second, reversedZ_);
    if (hostDebug_ && hostDebugView_) drawDebugList(*hostDebug_, pass, *hostDebugView_);
}

void SceneRenderer::drawDebugList(const DebugDraw& list, RenderPass& pass, const DebugView& view) {
    assertMainThread("SceneRenderer.drawDebugList");
    if (debugUnavailable_ || list.isEmpty()) return;
    if (!debugRenderer_) {
        try {
            debugRenderer_ = std::make_unique<DebugDrawRenderer>(device_, bundle_);
        } catch (const std::exception& error) {
            print(std::string("SceneRenderer: debug drawing unavailable: ") + error.what());
            // A failure is final here, unlike world text, which tries again each frame; otherwise
            // the line above would be printed for every non-empty list.
            debugUnavailable_ = true;
            return;
        }
        debugRenderer_->print = [this](const std::string& line) { print(line); };
    }
    debugRenderer_->draw(list, pass, view);
}

} // namespace quarn
