/*
 * Turns the sprites of a world into quads in a batch and replays that batch as indexed draws in an
 * open render pass, with a 2D camera that converts between world space and viewport pixels. draw()
 * resolves each sprite's atlas key and appends to the batch; render() has the batch fill
 * prepared_, binds state only where it changes between draws, then empties the batch. Quads from
 * several draw() calls therefore add up until the next render(). An atlas has to be registered
 * before draw() meets its key, because a sprite without one is skipped, not kept for later.
 */
#include "EngineRendering/Sprites/SpriteRenderer.h"

#include "EngineGraphics/ShaderSource.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <array>
#include <cmath>
#include <string_view>

namespace quarn {

namespace {

BlendMode spriteDeviceBlend(SpriteBlend blend) {
    switch (blend) {
    case SpriteBlend::alpha: return BlendMode::alpha;
    case SpriteBlend::opaque: return BlendMode::opaque;
    case SpriteBlend::additive: return BlendMode::additive;
    }
    // Reached only by a value outside the three enumerators, which then blends as alpha.
    return BlendMode::alpha;
}

} // namespace

SpriteRenderer::SpriteRenderer(std::shared_ptr<RenderDevice> device, DepthMode depth, const ResourceBundle& bundle)
    : device_(std::move(device)), depthMode_(depth) {
    assertMainThread("SpriteRenderer.init");
    const ShaderSource shader = ShaderSource::load("sprite", bundle);
    // The blend's numeric value is the slot in pipelines_, here and in render(), so another
    // SpriteBlend needs a larger array as well as a case in spriteDeviceBlend().
    for (SpriteBlend blend : EnumText<SpriteBlend>::allCases) {
        PipelineDescriptor d(shader, SpriteVertex::layout());
        d.cullMode = CullMode::none;
        d.depthWrite = false;
        d.depthTest = depth.isTested;
        // Equal depth passes in both directions, so a sprite lying exactly at the stored depth is
        // still drawn.
        if (depth.isTested) d.depthCompare = depth.reversedZ ? CompareFunction::greaterEqual : CompareFunction::lessEqual;
        d.blendMode = spriteDeviceBlend(blend);
        pipelines_[size_t(blend)] = device_->makePipeline(d);
    }
    defaultSampler_ = device_->makeSampler(
        SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::none, SamplerAddressMode::clampToEdge));
}

void SpriteRenderer::registerAtlas(std::shared_ptr<SpriteAtlas> atlas, const std::string& key) {
    // A null atlas can be stored; draw() then skips its sprites as it does for an unknown key.
    atlases_[key] = std::move(atlas);
}

std::shared_ptr<SpriteAtlas> SpriteRenderer::atlas(const SpriteAtlasHandle& handle) const {
    auto found = atlases_.find(handle.key);
    return found == atlases_.end() ? nullptr : found->second;
}

void SpriteRenderer::draw(World& world) {
    assertMainThread("SpriteRenderer.draw");
    // Sprites mostly use a few atlases, often interleaved: the keys met last
    // are checked before the map, the latest first.
    struct RecentAtlas {
        std::string_view key;
        const SpriteAtlas* atlas;
    };
    // Entries borrow the key and the pointer from atlases_, so they last for one call and cannot
    // go stale when a key is registered again between draws.
    std::array<RecentAtlas, 4> recent{};
    size_t recentCount = 0, latest = 0;
    auto atlasFor = [&](const std::string& key) -> const SpriteAtlas* {
        for (size_t k = 0; k < recentCount; ++k) {
            const size_t slot = (latest + k) % recentCount;
            if (recent[slot].key == key) {
                latest = slot;
                return recent[slot].atlas;
            }
        }
        auto found = atlases_.find(key);
        if (found == atlases_.end()) return nullptr;
        // The map's own key outlives the query; a sprite's string might not.
        const size_t slot = recentCount < recent.size() ? recentCount++ : (latest + recent.size() - 1) % recent.size();
        // Up to four entries are appended; after that the slot before the latest, which is probed
        // last, is overwritten. With latest at 0 that is (0 + 4 - 1) % 4 = 3.
        recent[slot] = {found->first, found->second.get()};
        latest = slot;
        return found->second.get();
    };
    world.query<Sprite, GlobalTransform>([&](Entity, const Sprite& sprite, const GlobalTransform& transform) {
        if (!sprite.visible) return;
        const SpriteAtlas* atlas = atlasFor(sprite.atlas.key);
        if (!atlas || sprite.frame < 0 || sprite.frame >= atlas->frameCount()) return;
        SpriteFlip flip;
        if (sprite.flipX) flip = flip | SpriteFlip::horizontal;
        if (sprite.flipY) flip = flip | SpriteFlip::vertical;
        batch_.draw(*atlas, sprite.frame, transform.matrix, sprite.size, sprite.pivot, sprite.tint, flip,
                    sprite.order, sprite.blend);
    });
}

SpriteBatchStats SpriteRenderer::render(RenderPass& pass, const Mat4& viewProjection) {
    assertMainThread("SpriteRenderer.render");
    batch_.prepare(prepared_);
    // Taken before the batch is cleared, since its count would be lost.
    stats_ = {batch_.count(), int64_t(prepared_.draws.size()), int64_t(prepared_.vertices.size())};
    if (prepared_.draws.empty()) {
        batch_.clear();
        return stats_;
    }
    // The first pipeline is bound ahead of the loop, so the loop switches only when a later draw
    // has another blend.
    SpriteBlend boundBlend = prepared_.draws.front().blend;
    pass.setPipeline(pipelines_[size_t(boundBlend)]);
    pass.setPushConstants(bytesOfValue(viewProjection));
    pass.setVertexData(bytesOf(prepared_.vertices), 0);
    pass.setIndexData(bytesOf(prepared_.indices), IndexType::uint32);
    const GPUTexture* boundTexture = nullptr;
    const GPUSampler* boundSampler = nullptr;
    for (const SpriteDraw& draw : prepared_.draws) {
        if (draw.blend != boundBlend) {
            boundBlend = draw.blend;
            pass.setPipeline(pipelines_[size_t(boundBlend)]);
        }
        if (draw.texture.get() != boundTexture) {
            boundTexture = draw.texture.get();
            pass.setTexture(draw.texture, 1, ShaderStage::fragment);
        }
        const std::shared_ptr<GPUSampler>& sampler = draw.sampler ? draw.sampler : defaultSampler_;
        if (sampler.get() != boundSampler) {
            boundSampler = sampler.get();
            pass.setSampler(sampler, 1, ShaderStage::fragment);
        }
        pass.drawIndexed(draw.indexCount, 1, draw.firstIndex);
    }
    batch_.clear();
    return stats_;
}

Mat4 SpriteCamera::viewProjection() const {
    // Half the visible extent in world units: a viewport 800 pixels wide at zoom 2 gives hx = 200.
    const float hx = viewport.x / (2 * zoom), hy = viewport.y / (2 * zoom);
    const Mat4 projection = Mat4::orthographic(-hx, hx, -hy, hy, -1000, 1000);
    // The inverse of the camera's placement: the world is moved by -position first, then turned by
    // -rotation.
    const Mat4 view = Mat4::rotation(-rotation, {0, 0, 1}) * Mat4::translation({-position.x, -position.y, 0});
    return projection * view;
}

vec2 SpriteCamera::worldPosition(vec2 pixel) const {
    // Undoes viewProjection() from the viewport's centre, with y turned upward. For an 800 by 600
    // viewport, zoom 2, no rotation and position (0, 0), pixel (600, 0) gives dx = 200, dy = 300
    // and the world point (100, 150).
    const float dx = pixel.x - viewport.x / 2, dy = viewport.y / 2 - pixel.y;
    const float c = std::cos(rotation), s = std::sin(rotation);
    return {position.x + (dx * c - dy * s) / zoom, position.y + (dx * s + dy * c) / zoom};
}

} // namespace quarn
