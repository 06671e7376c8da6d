/*
 * Draws editor-style views of a world next to the game's own frame. beginViews runs first and does
 * the work that all views share: the gather, lighting, probe bake and shadow atlas, stored in
 * views_. renderView can then run per view, reading that state and building its own render list,
 * light clusters, depth and reflection before the main pass. The views' shadows live in
 * viewAtlas_, which is swapped in while they are drawn or sampled and swapped out again
 * afterwards.
 */
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <chrono>
#include <cmath>

namespace quarn {

// Yields nothing when the entity has no Camera. The cached GlobalTransform is preferred; an entity
// without one gets its matrix from the world directly, so a missing cache does not lose the view.
// Near and far handling travels with the view through reversedZ, which later picks the depth clear
// value.
std::optional<SceneView> SceneView::camera(Entity entity, World& world, float aspect) {
    std::optional<Camera> camera = world.get<Camera>(entity);
    if (!camera) return std::nullopt;
    std::optional<GlobalTransform> global = world.get<GlobalTransform>(entity);
    Mat4 matrix = global ? global->matrix : world.worldMatrix(entity);
    return SceneView{Camera::viewMatrix(matrix), camera->projection(aspect), camera->reversedZ, camera->clearColor};
}

// Must run before renderView, which draws nothing while views_ is empty. shadowFocus supplies both
// the viewpoint for levels of detail and the volume the shadows are fitted to; without it the
// world's camera gives only a view matrix.
void SceneRenderer::beginViews(World& world, Frame& frame, const std::optional<SceneView>& shadowFocus) {
    assertMainThread("SceneRenderer.beginViews");
    auto start = std::chrono::steady_clock::now();
    Profiler::begin("render prep");

    // The viewpoint only picks levels of detail; without any, the game
    // view's gather of this frame serves the views as it is.
    std::optional<vec3> viewpoint = shadowFocus ? std::optional<vec3>(shadowFocus->eye()) : std::nullopt;
    const bool picksLevels = world.existingStore<MeshLOD>() || world.existingStore<GroomRenderer>();
    // A gather is reusable only for the same world and the same frame serial. The viewpoint
    // matters just when something picks levels by distance: with no MeshLOD or GroomRenderer
    // store, a gather made from another eye still serves.
    const bool gathered = lastGather_.world == &world && lastGather_.frame == frame.serial() &&
                          (!picksLevels || !viewpoint || lastGather_.viewpoint == viewpoint);
    if (!gathered) {
        gather(world, viewpoint);
        lastGather_.frame = frame.serial();
    }
    ShadowSetup::Focus focus{Mat4::identity, std::nullopt, std::nullopt};
    if (shadowFocus) {
        // With an explicit focus the projection and frustum are known too; the camera fallback
        // below leaves both unset, and with no camera found the identity view remains.
        focus = {shadowFocus->view, shadowFocus->projection, Frustum(shadowFocus->viewProjection())};
    } else if (auto found = RenderPrep::findCamera(world, camera)) {
        focus.view = Camera::viewMatrix(found->world);
    }
    LightSetup light = lightSetup(world, focus);
    // The eye is recovered from the view matrix alone, so an identity projection is enough here.
    shadowEye_ = SceneView{focus.view, Mat4::identity}.eye();
    SceneEnvironment environment = RenderPrep::findEnvironment(world);
    prepareEnvironment(environment, light, nullptr);
    environmentLighting_->render();
    // From here to the matching swap below, shadow drawing goes to the views' atlas. The two calls
    // must stay paired, or the game's view would go on with the wrong one.
    swapAtlas(viewAtlas_);
    // A bake draws its shadows into the views' atlas, which is drawn again below.
    noteProbeFrame(*probes_, light.toLight, light.color, light.intensity, light.bias, environment);
    renderProbeBake(frame);
    buildShadowCasters(light.shadows);
    // Set before the atlas is drawn because renderShadowAtlas can switch it off on failure; the
    // check that follows relies on reading it afterwards.
    shadowsActive_ = light.shadows.has_value();
    renderShadowAtlas(shadowsActive_ ? &*light.shadows : nullptr, frame);
    // An atlas that could not be made for the layout leaves the views unshadowed.
    if (!shadowsActive_) light.shadows.reset();
    swapAtlas(viewAtlas_);
    // The light is moved, so this has to follow its last use, including the reset of its shadows.
    views_ = ViewsFrame{std::move(light), environment};
    // Particles are prepared here once they exist. World text prepared by
    // this frame's game view serves the views as it is.
    if (!gathered) prepareWorldText(world);

    Profiler::end();
    stats_.prepareTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Requires beginViews to have filled views_, which is only read here, so several views can share
// it. Lists, clusters and uniforms are rebuilt for each call. The depth and reflection passes are
// recorded before the main pass because that pass samples their results.
void SceneRenderer::renderView(const SceneView& view, const RenderTarget& target, Frame& frame,
                               const DebugDraw* debugDraw, const std::function<void(RenderPass&)>& overlay) {
    assertMainThread("SceneRenderer.renderView");
    if (!views_) return;
    const ViewsFrame& shared = *views_;
    // The views' atlas stands in for the game's while the view is drawn.
    struct AtlasSwap {
        SceneRenderer& renderer;
        // Swapping in the constructor and back in the destructor restores the game's atlas on each
        // way out of the function, exceptions included.
        explicit AtlasSwap(SceneRenderer& r) : renderer(r) { renderer.swapAtlas(renderer.viewAtlas_); }
        ~AtlasSwap() { renderer.swapAtlas(renderer.viewAtlas_); }
    } atlasSwap(*this);
    Mat4 viewProjection = view.viewProjection();
    vec3 eye = view.eye();

    viewList_.build(prep_.items, Frustum(viewProjection), eye, std::nullopt, true);
    stats_.list = viewList_.stats();
    std::optional<TransientBuffer> instances;
    // An empty list uploads nothing, and the passes below receive an empty optional.
    if (!viewList_.instances().empty()) instances = frame.upload(viewList_.instances());

    // Editor views carry no motion history.
    FrameUniforms u = makeUniforms(viewProjection, viewProjection, viewProjection, eye, shared.light,
                                   shared.environment);
    u.environment = environmentLighting_->lighting();

    viewClusters_.build(punctualLights_, view.view, view.projection);
    stats_.lights = viewClusters_.stats;
    const LightClusters::GPUData* lights = nullptr;
    if (!viewClusters_.isEmpty()) {
        viewClusters_.write(*viewLightData_);
        lights = viewLightData_.get();
        // The dot product with a world position gives the negated view-space z, the depth by which
        // a cluster slice is chosen.
        u.viewDepth = -view.view.row(2);
        // The first two lanes turn pixels into tiles: at a width of 1920, pixel 960 gives 960 * 16
        // / 1920 = 8. The max keeps a zero-sized target from dividing by zero. The last two fit
        // log2(depth) * scale + offset, which is 0 at depth = near.
        u.clusterScale = {16.0f / float(std::max<int64_t>(target.width(), 1)),
                          9.0f / float(std::max<int64_t>(target.height(), 1)), viewClusters_.sliceScale,
                          -std::log2(viewClusters_.near) * viewClusters_.sliceScale};
        u.clusterGrid = {16, 9, 16, 1};
    }
    // Takes the clusters as input, so they must be built first.
    if (shared.light.shadows) u.shadows = shared.light.shadows->uniforms(viewClusters_);
    viewUniforms_ = u;

    PixelSize size{target.width(), target.height()};
    std::optional<ParticleSceneDepth> depth = renderViewParticleDepth(viewList_, instances, view, size, frame);
    std::shared_ptr<GPUTexture> reflection;
    if (auto pass = reflections_.setUp(view.view, view.projection, eye, view.reversedZ, size, view.clearColor)) {
        // Each view takes its own target, reused by position next frame.
        if (RenderTarget* mirror = viewReflectionTarget(pass->size)) {
            u.setReflection(*pass);
            viewUniforms_ = u;
            renderReflectionPass(*pass, u, shared.light.shadows ? &*shared.light.shadows : nullptr, *mirror, frame);
            reflection = mirror->texture();
        }
    }
    // Reversed depth puts the far plane at 0, hence the clear value of 0 instead of 1. The lambda
    // captures locals by reference and must not outlive this call. The overlay is recorded last
    // and lands on top of the scene, text and debug lines.
    frame.renderPass(target, {view.clearColor.x, view.clearColor.y, view.clearColor.z, view.clearColor.w},
                     view.reversedZ ? 0.0f : 1.0f, [&](RenderPass& pass) {
                         SkyView sky{view.projection, view.view};
                         drawMainPass(pass, viewList_, u, instances, view.reversedZ, lights,
                                      depth ? &*depth : nullptr, &sky, reflection, true);
                         drawWorldText(pass, view.view, eye, view.reversedZ);
                         if (debugDraw)
                             drawDebugList(*debugDraw, pass, DebugView(view.view, view.projection, size,
                                                                       view.reversedZ));
                         if (overlay) overlay(pass);
                     });
}

// Draws the view's opaque depth ahead of the main pass, or returns nothing when no decal would
// read it or the texture could not be had. The caller then passes a null depth on.
std::optional<ParticleSceneDepth> SceneRenderer::renderViewParticleDepth(const RenderList& list,
                                                                         const std::optional<TransientBuffer>& instances,
                                                                         const SceneView& view, PixelSize size,
                                                                         Frame& frame) {
    assertMainThread("SceneRenderer.renderViewParticleDepth");
    // Decals are the only reader so far.
    if (!decals_ || decals_->items().empty()) return std::nullopt;
    std::shared_ptr<GPUTexture> texture = viewDepthTexture(size);
    if (!texture) return std::nullopt;
    Mat4 viewProjection = view.viewProjection();
    vec3 eye = view.eye();
    renderDepthPrepass(texture, list, instances, viewProjection, eye, view.reversedZ, frame);
    // These two projection entries undo the depth mapping: for a perspective matrix with w = -z,
    // the distance is c3.z / (depth + c2.z).
    return ParticleSceneDepth{texture, viewProjection, eye, vec2{view.projection.c3.z, view.projection.c2.z}};
}

} // namespace quarn
