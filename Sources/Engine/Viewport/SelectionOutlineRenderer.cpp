/*
 * Turns the current selection into a mask texture and then composites an outline from it. prepare
 * sorts the frame's gathered items into occluder and selected batches, renders them into the mask
 * in a separate pass and ends by filling pending_. draw does nothing without that record; with it,
 * it blends one triangle over the open pass, reading the mask and the style. Pipelines are made on
 * first use and cached by key, and a failure to make one prints a line and skips the draws that
 * need it. renderView runs the two halves in the order they need.
 */
#include "Engine/Viewport/SelectionOutlineRenderer.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace quarn {

namespace {

// Joins the line and its newline first, so that both go out in a single write, and flushes so the
// line shows at once.
void outlineToStandardOutput(const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

/// The id of every registered key of a registry, in id order.
template <class Value, class Each>
void forEachRegistered(const AssetRegistry<Value>& registry, Each&& each) {
    int64_t last = -1;
    for (const std::string& key : registry.keys()) {
        const int64_t id = registry.idOrMinusOne(key, last);
        // Ids outside 0 to count − 1 are skipped, so callers can index an array of count()
        // elements with the id unchecked.
        if (id >= 0 && id < registry.count()) each(id, key);
    }
}

} // namespace

// Members initialise in the order the class declares them, so bundle_ is ready when the two shader
// loads read it; declaring it after the shaders would break that. The skinned mask shader is left
// to the first skinned batch.
SelectionOutlineRenderer::SelectionOutlineRenderer(std::shared_ptr<RenderDevice> device, std::string maskLabel,
                                                   const ResourceBundle& bundle)
    : messageSink(outlineToStandardOutput), device_(std::move(device)), bundle_(bundle),
      maskShader_(ShaderSource::load("outline_mask", bundle_)),
      compositeShader_(ShaderSource::load("outline_composite", bundle_)) {
    // Goes through device_ because the device parameter has been moved from. The 1 × 1 size only
    // lasts until prepare resizes the mask to its target.
    mask_ = std::make_unique<RenderTarget>(device_, 1, 1, false, std::move(maskLabel));
    // Mask texels hold flags, not shades: filtering between neighbours would give values that mean
    // neither set nor unset.
    sampler_ = device_->makeSampler(SamplerDescriptor(SamplerFilter::nearest, SamplerFilter::nearest,
                                                      SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
}

const VertexLayout& SelectionOutlineRenderer::vertexLayout() {
    static const VertexLayout layout{64, {{0, VertexFormat::float3, 0}}};
    return layout;
}

const VertexLayout& SelectionOutlineRenderer::skinnedVertexLayout() {
    static const VertexLayout layout{
        96, {{0, VertexFormat::float3, 0}, {14, VertexFormat::float4, 64}, {15, VertexFormat::float4, 80}}};
    return layout;
}

const VertexLayout& SelectionOutlineRenderer::instanceLayout() {
    // Four float4 columns at 16-byte steps read the first 64 bytes of each instance. The stride
    // has to equal the size of MeshInstance, since prepare uploads an array of them and steps
    // through it by sizeof.
    static const VertexLayout layout{160,
                                     {{3, VertexFormat::float4, 0},
                                      {4, VertexFormat::float4, 16},
                                      {5, VertexFormat::float4, 32},
                                      {6, VertexFormat::float4, 48}}};
    return layout;
}

void SelectionOutlineRenderer::print(const std::string& line) const {
    // An empty sink drops the line; calling an empty std::function would throw instead.
    if (messageSink) messageSink(line);
}

std::shared_ptr<RenderPipeline> SelectionOutlineRenderer::pipeline(const PipelineKey& key) {
    if (auto found = pipelines_.find(key); found != pipelines_.end()) return found->second;
    using Kind = PipelineKey::Kind;
    const ShaderSource* shader = &maskShader_;
    if (key.kind == Kind::composite) {
        shader = &compositeShader_;
    } else if (key.skinned) {
        // Loaded once, when a skinned key is first asked for. After a failure the optional stays
        // empty, so a later request tries again, and unskinned outlines go on working meanwhile.
        if (!skinnedMaskShader_) {
            try {
                skinnedMaskShader_ = ShaderSource::load("outline_mask_skinned", "outline_mask", bundle_);
            } catch (const std::exception& error) {
                print(std::string("SelectionOutlineRenderer: skinned mask shader unavailable: ") + error.what());
                return nullptr;
            }
        }
        shader = &*skinnedMaskShader_;
    }

    // The composite binds no vertex buffers. Mask pipelines take two layouts, which prepare feeds
    // from slot 0 (vertices) and slot 1 (instances).
    PipelineDescriptor d = key.kind == Kind::composite
                               ? PipelineDescriptor(*shader, VertexLayout::none())
                               : PipelineDescriptor(*shader, key.skinned ? skinnedVertexLayout() : vertexLayout(),
                                                    instanceLayout());
    d.writesMotionVectors = false;
    d.blendMode = BlendMode::opaque;
    switch (key.kind) {
    case Kind::occluder:
        // Follows the material, so the back faces of a single-sided occluder hide nothing.
        d.cullMode = key.doubleSided ? CullMode::none : CullMode::back;
        d.depthTest = true;
        d.depthWrite = true;
        // With reversed depth the nearer surface has the larger value, so the comparison flips
        // along with the clear value chosen in prepare.
        d.depthCompare = key.reversedZ ? CompareFunction::greater : CompareFunction::less;
        d.colorWrites = false;
        break;
    case Kind::selected:
        // No culling and no depth test: a texel is marked as selected even where the surface is
        // behind an occluder or faces away.
        d.cullMode = CullMode::none;
        d.depthTest = false;
        d.depthWrite = false;
        break;
    case Kind::visible:
        d.cullMode = CullMode::none;
        d.depthTest = true;
        d.depthWrite = false;
        // The only depth in the mask is that of the occluders, and equality passes, so a selected
        // surface at exactly an occluder's depth counts as visible.
        d.depthCompare = key.reversedZ ? CompareFunction::greaterEqual : CompareFunction::lessEqual;
        break;
    case Kind::composite:
        d.cullMode = CullMode::none;
        d.depthTest = false;
        d.depthWrite = false;
        // Replaces the opaque mode set above, because this pipeline draws over the finished view
        // and the outline's coverage is in its alpha.
        d.blendMode = BlendMode::alpha;
        break;
    }
    std::shared_ptr<RenderPipeline> made;
    try {
        made = device_->makePipeline(d);
    } catch (const std::exception& error) {
        // Not remembered: the next frame tries again.
        print(std::string("SelectionOutlineRenderer: pipeline creation failed: ") + error.what());
        return nullptr;
    }
    // A null result that came without an exception is not cached either.
    if (made) pipelines_.emplace(key, made);
    return made;
}

void SelectionOutlineRenderer::prepare(const std::vector<Entity>& selection, std::optional<Entity> primary,
                                       const World& world, SceneRenderer& sceneRenderer, const SceneView& view,
                                       const RenderTarget& target, float pixelScale, Frame& frame) {
    // Cleared before anything else, so that each early return below leaves draw with nothing to do
    // instead of an outline from an earlier frame.
    pending_.reset();
    const std::unordered_map<Entity, bool> outlined =
        SelectionOutline::outlinedEntities(selection, primary, style.includesDescendants, world);
    if (outlined.empty()) {
        // Keeps lastDraws from reporting the batches of an earlier selection.
        lastDraws_ = {};
        return;
    }

    // Materials by id; an id without an entry is not double-sided.
    assertMainThread("SelectionOutlineRenderer.prepare");
    const RenderPrep& prep = sceneRenderer.prep();
    // Resets every entry to 0 at the registry's current size, so flags from the previous prepare
    // cannot linger.
    doubleSided_.assign(size_t(prep.materials.count()), 0);
    forEachRegistered(prep.materials, [&](int64_t id, const std::string& key) {
        const Material* material = sceneRenderer.material(MaterialHandle(key));
        doubleSided_[size_t(id)] = material && material->doubleSided;
    });

    const Mat4 viewProjection = view.projection * view.view;
    const Frustum frustum(viewProjection);
    // Occluders matter only if hidden parts look different. At an opacity of 1 or more, or NaN,
    // the comparison is false and the occluder batches and the visible pass are left out.
    const bool occlusion = style.hiddenOpacity < 1;
    lastDraws_ = SelectionOutline::draws(prep.items, outlined, frustum, occlusion, [&](int64_t material) {
        // An id outside the table, such as −1, reads as single-sided.
        return material >= 0 && material < int64_t(doubleSided_.size()) && doubleSided_[size_t(material)] != 0;
    });
    const SelectionOutline::Draws& draws = lastDraws_;

    // A width that is not finite draws no outline; a huge one is held.
    const std::optional<float> widthPx = SelectionOutline::widthInPixels(style.width, pixelScale);
    if (!widthPx) return;
    // One pixel beyond the width, rounded up: a width of 2 gives a radius of 3, and 2.5 gives 4.
    // With the width held at 63 or less, the radius stays within maxRadius.
    const int64_t radius = int64_t(std::ceil(*widthPx + 1));
    if (draws.selected.empty()) return;
    const std::optional<ScissorRect> scissor =
        SelectionOutline::scissor(draws.selectedBounds, viewProjection, target.width(), target.height(), radius);
    if (!scissor) return;
    try {
        // The mask matches the target's size, so a pixel of the view and its mask texel share
        // coordinates. A failed resize costs this frame's outline only, as pending_ is still
        // empty.
        mask_->resize(target.width(), target.height());
    } catch (const std::exception& error) {
        print(std::string("SelectionOutlineRenderer: resizing the mask failed: ") + error.what());
        return;
    }

    // Every key is registered, so these lookups register nothing and the
    // pointers stay valid through the pass.
    assertMainThread("SelectionOutlineRenderer.prepare");
    meshes_.assign(size_t(prep.meshes.count()), nullptr);
    forEachRegistered(prep.meshes, [&](int64_t id, const std::string& key) {
        meshes_[size_t(id)] = sceneRenderer.mesh(MeshHandle(key));
    });

    const TransientBuffer instances = frame.upload(draws.instances);
    const bool reversedZ = view.reversedZ;
    // Colour starts at zero, meaning no selection, and depth starts at the farthest value: 0 when
    // reversed, otherwise 1.
    frame.renderPass(*mask_, {0, 0, 0, 0}, reversedZ ? 0.0f : 1.0f, [&](RenderPass& pass) {
        auto drawBatch = [&](const SelectionOutline::Batch& batch, const PipelineKey& key, const vec4& color) {
            if (batch.mesh < 0 || batch.mesh >= int64_t(meshes_.size())) return;
            const GPUMesh* mesh = meshes_[size_t(batch.mesh)];
            if (!mesh || !mesh->vertexBuffer || !mesh->indexBuffer || mesh->indexCount <= 0) return;
            // The two vertex layouts differ in stride, 96 bytes against 64, so a batch whose skin
            // does not agree with its mesh would read the wrong bytes.
            if ((batch.skin >= 0) != mesh->isSkinned) return;
            std::shared_ptr<RenderPipeline> made = pipeline(key);
            // Only this batch is lost when its pipeline can't be made; the others still draw.
            if (!made) return;
            pass.setPipeline(made);
            pass.setPushConstants(MaskConstants{viewProjection, color});
            if (batch.skin >= 0) sceneRenderer.bindSkin(batch.skin, std::nullopt, pass);
            pass.setVertexBuffer(mesh->vertexBuffer, 0, 0);
            pass.setIndexBuffer(mesh->indexBuffer, IndexType::uint32);
            // Steps to the batch's own run in the shared upload: with 160-byte instances, first =
            // 3 starts 480 bytes past the upload's offset.
            pass.setVertexBuffer(instances.buffer, instances.offset + batch.first * int64_t(sizeof(MeshInstance)), 1);
            pass.drawIndexed(mesh->indexCount, batch.count, 0);
        };
        // Occluders lay down depth only.
        for (const SelectionOutline::Batch& batch : draws.occluders)
            drawBatch(batch, PipelineKey::occluder(batch.doubleSided, reversedZ, batch.skin >= 0), {0, 0, 0, 0});
        // Selected surfaces write no depth, so they never hide each other;
        // the primary batches come last and win where they overlap.
        const float green = occlusion ? 0.0f : 1.0f;
        // Red marks selection, green visibility and blue the primary group. With occlusion on,
        // green is left 0 here for the next pass to fill in.
        for (const SelectionOutline::Batch& batch : draws.selected)
            drawBatch(batch, PipelineKey::selected(batch.skin >= 0), {1, green, batch.primary ? 1.0f : 0.0f, 1});
        // Draws the same batches again, now tested against the occluders' depth. Texels that pass
        // become green as well; hidden ones keep the (1, 0, blue) written before.
        if (occlusion)
            for (const SelectionOutline::Batch& batch : draws.selected)
                drawBatch(batch, PipelineKey::visible(reversedZ, batch.skin >= 0),
                          {1, 1, batch.primary ? 1.0f : 0.0f, 1});
    });
    // Set last, once the mask has been rendered, so draw never composites a mask that this prepare
    // did not fill.
    pending_ = Pending{*scissor, *widthPx, radius};
}

void SelectionOutlineRenderer::draw(RenderPass& pass) {
    // The record is not used up by drawing: another call before the next prepare draws the same
    // outline again.
    if (!pending_) return;
    std::shared_ptr<RenderPipeline> composite = pipeline(PipelineKey::composite());
    if (!composite) return;
    pass.setPipeline(composite);
    // Limits the costly per-pixel search to the rectangle the outline can reach, although the
    // triangle covers the whole screen.
    pass.setScissorRect(pending_->scissor);
    pass.setTexture(mask_->texture(), 1);
    pass.setSampler(sampler_, 1);
    CompositeConstants constants;
    constants.primaryColor = style.primaryColor;
    constants.secondaryColor = style.secondaryColor;
    constants.params = {pending_->width, SelectionOutline::heldOpacity(style.hiddenOpacity), float(pending_->radius),
                        0};
    // The mask never exceeds the device's largest texture side.
    constants.maskMax = {int32_t(mask_->width() - 1), int32_t(mask_->height() - 1), 0, 0};
    pass.setPushConstants(constants);
    pass.draw(3, 1);
    // Whatever is drawn later in the same pass, such as renderView's overlay, would otherwise be
    // clipped to the selection.
    pass.setScissorRect(std::nullopt);
}

void SelectionOutlineRenderer::renderView(const SceneView& view, SceneRenderer& sceneRenderer, const World& world,
                                          const std::vector<Entity>& selection, std::optional<Entity> primary,
                                          const RenderTarget& into, float pixelScale, Frame& frame,
                                          const DebugDraw* debugDraw,
                                          const std::function<void(RenderPass&)>& overlay) {
    // Opens a render pass of its own, so it has to finish before the scene renderer opens the
    // view's pass.
    prepare(selection, primary, world, sceneRenderer, view, into, pixelScale, frame);
    sceneRenderer.renderView(view, into, frame, debugDraw, [&](RenderPass& pass) {
        draw(pass);
        if (overlay) overlay(pass);
    });
}

} // namespace quarn
