/*
 * Turns the world's decals into box draws that paint onto the scene depth. `gather` filters and
 * sorts the decals into a list; `draw` walks that list, culls each box, picks a plain or material
 * graph pipeline, fills the constants and issues the draw. The list stays until the next `gather`,
 * so `draw` must come after it and can run again for another view. Pipelines are made on first
 * need and cached; a failed one is reported through `print` and its decals are skipped.
 */
#include "EngineRendering/Effects/DecalRenderer.h"

#include "EngineCore/Math/Frustum.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// True for a column shorter than about 1e-6, since the squared length is compared. The negated
// test also returns true for a NaN sum.
bool flattened(const vec4& column) {
    float squared = column.x * column.x + column.y * column.y + column.z * column.z + column.w * column.w;
    return !(squared > 1e-12f);
}

bool finite(const Mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

float clamped(float value, float lower, float upper) {
    // NaN falls to the lower end.
    if (!(value > lower)) return lower;
    return value < upper ? value : upper;
}

} // namespace

DecalRenderer::DecalRenderer(std::shared_ptr<RenderDevice> device, const ResourceBundle& bundle)
    : device_(std::move(device)), bundle_(bundle) {
    sampler_ = device_->makeSampler(SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::linear,
                                                      SamplerAddressMode::clampToEdge));
    // One white texel, bound where a decal has no texture of its own so that the slot is not left
    // unset.
    const uint8_t white[4] = {255, 255, 255, 255};
    whiteTexture_ = makeTexture(*device_, white, 1, 1, TextureFormat::rgba8Unorm, false);
}

int64_t DecalRenderer::sortKey(int64_t sortOrder, uint32_t entityIndex) {
    // Multiplying by 2^32 leaves the low half free for the index: order 1 with index 5 gives
    // 4294967301, and order -1 with index 5 gives -4294967291, still below every key of order 0.
    // Without the clamp a large order would overflow 64 bits.
    int64_t order = std::clamp<int64_t>(sortOrder, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max());
    return order * (int64_t(1) << 32) + int64_t(entityIndex);
}

void DecalRenderer::gather(World& world) {
    assertMainThread("DecalRenderer.gather");
    items_.clear();
    world.query<Decal, GlobalTransform>([&](Entity entity, const Decal& decal, const GlobalTransform& transform) {
        const Mat4& m = transform.matrix;
        // Drops decals that are hidden or whose box has collapsed along an axis, as `uniforms`
        // needs a model matrix with an inverse. A NaN opacity fails the comparison and is dropped
        // too.
        if (!decal.isVisible || !(decal.opacity > 0) || flattened(m.c0) || flattened(m.c1) || flattened(m.c2)) return;
        if (!finite(m)) {
            if (reportNonFinite) reportNonFinite(entity);
            return;
        }
        items_.push_back(Item{decal, m, sortKey(decal.sortOrder, entity.index)});
    });
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return a.sortKey < b.sortKey; });
}

DecalRenderer::Uniforms DecalRenderer::uniforms(const Decal& decal, const Mat4& model, const Mat4& inverseViewProj,
                                                bool textured) {
    Uniforms u;
    u.model = model;
    u.inverseModel = model.inverse();
    u.inverseViewProj = inverseViewProj;
    u.color = {decal.tint.x, decal.tint.y, decal.tint.z, clamped(decal.opacity, 0, 1)};
    float emissive = decal.emissive > 0 ? decal.emissive : 0;
    float fade = decal.angleFade > 0 ? decal.angleFade : 0;
    // Roughness stays within 0.045 to 1, so 0 becomes 0.045. Emission and angle fade have a floor
    // of 0 but no ceiling.
    u.params = {emissive, clamped(decal.roughness, 0.045f, 1), fade, textured ? 1.0f : 0.0f};
    // The third column also carries the box's scale, so it is normalised to leave only the
    // direction.
    vec3 axis = normalize(-model.c2.xyz());
    u.axis = {axis.x, axis.y, axis.z, 0};
    return u;
}

void DecalRenderer::say(const std::string& line) const {
    if (print) print(line);
}

PipelineDescriptor DecalRenderer::descriptor(ShaderSource source) const {
    PipelineDescriptor d(std::move(source), VertexLayout::none());
    // The back faces: the box still draws with the camera inside it.
    d.cullMode = CullMode::front;
    // Back faces can lie behind the surface being painted, where a depth test would reject them.
    // Writing depth would let the invisible box hide later draws.
    d.depthTest = false;
    d.depthWrite = false;
    d.blendMode = BlendMode::alpha;
    return d;
}

std::shared_ptr<RenderPipeline> DecalRenderer::pipeline(bool reversedZ) {
    if (auto found = pipelines_.find(reversedZ); found != pipelines_.end()) return found->second;
    try {
        // The shader is loaded once and copied into each descriptor. When loading or creation
        // throws, nothing is cached, so the next call tries and reports again.
        if (!shader_) shader_ = ShaderSource::load("decal", "decal", bundle_);
        auto made = device_->makePipeline(descriptor(*shader_));
        pipelines_.emplace(reversedZ, made);
        return made;
    } catch (const std::exception& error) {
        say(std::string("SceneRenderer: decal pipeline creation failed: ") + error.what());
        return nullptr;
    }
}

std::shared_ptr<RenderPipeline> DecalRenderer::graphPipeline(const GraphPipelineKey& key,
                                                             const MaterialGraphProgram& program) {
    if (auto found = graphPipelines_.find(key); found != graphPipelines_.end()) return found->second;
    // The Vulkan build needs only the SPIR-V decal fragment.
    if (!program.spirvDecalFragment) return nullptr;
    try {
        ShaderSource source = ShaderSource::load("decal", "decal_graph", bundle_);
        source.metalFragmentSource = program.metalDecalFragment;
        source.metalFragmentColor0Source.reset();
        source.spirvFragment = program.spirvDecalFragment;
        source.wgslFragment = program.wgslDecalFragment;
        auto made = device_->makePipeline(descriptor(std::move(source)));
        // Emptying the cache at 64 entries bounds its growth. Entries are shared pointers, so a
        // pipeline still held elsewhere survives, and dropped ones are rebuilt when next asked
        // for.
        if (graphPipelines_.size() >= 64) graphPipelines_.clear();
        graphPipelines_.emplace(key, made);
        return made;
    } catch (const std::exception& error) {
        say(std::string("SceneRenderer: material graph decal pipeline creation failed: ") + error.what());
        return nullptr;
    }
}

DecalRenderer::Drawn DecalRenderer::draw(RenderPass& pass, const Mat4& viewProjection, bool reversedZ,
                                         const ParticleSceneDepth& depth, float time, const TextureLookup& texture,
                                         const GraphLookup& graph) {
    assertMainThread("DecalRenderer.draw");
    Drawn drawn;
    if (items_.empty()) return drawn;
    Frustum frustum(viewProjection);
    // The inverse must belong to the matrix stored with the depth texture, because positions are
    // rebuilt from that depth; culling uses the view passed in.
    Mat4 inverseViewProj = depth.viewProjection.inverse();
    std::optional<std::string> current;
    for (const Item& item : items_) {
        Bounds box = Decal::bounds(item.model);
        if (!frustum.intersects(box.center, box.halfExtent)) continue;
        std::optional<Graph> found;
        if (item.decal.material && graph) found = graph(*item.decal.material);
        // A graph without a program falls back to the plain path.
        if (found && !found->program) found.reset();
        static const std::string plain;
        const std::string& key = found ? found->program->key : plain;
        // Neighbours that share a key reuse the bound pipeline. Items are not regrouped by
        // pipeline, because their order decides which decal paints over which.
        if (!current || *current != key) {
            auto made = found ? graphPipeline({reversedZ, key}, *found->program) : pipeline(reversedZ);
            // `current` is left alone here, since the pass still holds the earlier pipeline.
            if (!made) continue;
            pass.setPipeline(made);
            if (found) {
                // Graph decals fill texture slots 1 to 5 below, so their depth goes to slot 7.
                // Returning to the plain pipeline must bind slot 2 and sampler 1 again, as a graph
                // decal has overwritten both.
                pass.setTexture(depth.texture, 7);
            } else {
                pass.setSampler(sampler_, 1);
                pass.setTexture(depth.texture, 2);
            }
            drawn.rawValue |= Drawn::boundPipeline;
            current = key;
        }
        if (!found) {
            std::shared_ptr<GPUTexture> image;
            if (item.decal.texture && texture) image = texture(*item.decal.texture);
            pass.setUniformData(uniforms(item.decal, item.model, inverseViewProj, image != nullptr), 2,
                                ShaderStage::all);
            pass.setTexture(image ? image : whiteTexture_, 1);
        } else {
            pass.setUniformData(uniforms(item.decal, item.model, inverseViewProj, false), 2, ShaderStage::all);
            pass.setStorageBuffer(found->values, 0, ShaderStage::fragment);
            pass.setPushConstants(GraphPush{{time, 0, 0, 0}, {0, 0, 0, 0}});
            for (size_t slot = 0; slot < 5; ++slot) {
                const std::shared_ptr<GPUTexture>* t = slot < found->textures.size() ? &found->textures[slot] : nullptr;
                pass.setTexture(t && *t ? *t : whiteTexture_, int64_t(slot) + 1);
            }
            pass.setSampler(found->sampler, 1);
            drawn.rawValue |= Drawn::boundGraph;
        }
        // Six faces of two triangles each, drawn without a vertex buffer.
        pass.draw(36, 1);
    }
    return drawn;
}

} // namespace quarn
