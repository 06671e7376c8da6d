#include "EngineRendering/Sprites/SpriteBatch.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineRendering/Sprites/SpriteAtlas.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace quarn {

std::string_view EnumText<SpriteBlend>::name(SpriteBlend blend) {
    switch (blend) {
    case SpriteBlend::alpha: return "alpha";
    case SpriteBlend::opaque: return "opaque";
    case SpriteBlend::additive: return "additive";
    }
    return "alpha";
}

std::optional<SpriteBlend> EnumText<SpriteBlend>::fromName(std::string_view text) {
    for (SpriteBlend blend : allCases)
        if (name(blend) == text) return blend;
    return std::nullopt;
}

namespace {

// Orders floats as unsigned keys: negatives below positives, -0 equal to
// +0, and every NaN after every number and equal to the others.
uint32_t spriteOrderKey(float order) {
    if (std::isnan(order)) return UINT32_MAX;
    if (order == 0) order = 0;
    const auto bits = std::bit_cast<uint32_t>(order);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

} // namespace

SpriteBatch::SpriteBatch(int64_t quadLimit) : quadLimit_(std::clamp<int64_t>(quadLimit, 0, maxQuads)) {}

void SpriteBatch::clear() {
    groups_.clear();
    groupIndex_.clear();
    entries_.clear();
    lastGroup_ = -1;
    warnedFull_ = false;
}

uint32_t SpriteBatch::groupOf(const std::shared_ptr<GPUTexture>& texture, const std::shared_ptr<GPUSampler>& sampler,
                              SpriteBlend blend) {
    const Key key{texture.get(), sampler.get(), blend};
    if (lastGroup_ >= 0 && key == lastKey_) return uint32_t(lastGroup_);
    auto [found, added] = groupIndex_.try_emplace(key, uint32_t(groups_.size()));
    if (added) groups_.push_back({texture, sampler, blend});
    lastKey_ = key;
    lastGroup_ = found->second;
    return found->second;
}

void SpriteBatch::draw(const std::shared_ptr<GPUTexture>& texture, const std::shared_ptr<GPUSampler>& sampler,
                       vec2 uvMin, vec2 uvMax, vec2 size, vec2 pivot, const Mat4& transform, vec4 tint,
                       SpriteFlip flip, float order, SpriteBlend blend) {
    if (count() >= quadLimit_) {
        if (!warnedFull_)
            EngineLog::warning("SpriteBatch: the batch holds " + std::to_string(quadLimit_) +
                                   " quads; further quads are dropped until it is cleared",
                               EngineLog::Category::rendering);
        warnedFull_ = true;
        return;
    }
    const uint32_t group = groupOf(texture, sampler, blend);
    const float x0 = -pivot.x * size.x, x1 = (1 - pivot.x) * size.x;
    const float y0 = -pivot.y * size.y, y1 = (1 - pivot.y) * size.y;
    const bool flipX = flip.contains(SpriteFlip::horizontal), flipY = flip.contains(SpriteFlip::vertical);
    const float leftU = flipX ? uvMax.x : uvMin.x, rightU = flipX ? uvMin.x : uvMax.x;
    const float bottomV = flipY ? uvMin.y : uvMax.y, topV = flipY ? uvMax.y : uvMin.y;

    Entry& entry = entries_.emplace_back();
    entry.group = group;
    entry.order = order;
    auto corner = [&](SpriteVertex& v, float x, float y, float u, float tv) {
        const vec4& a = transform.c0;
        const vec4& b = transform.c1;
        const vec4& t = transform.c3;
        v.position = {a.x * x + b.x * y + t.x, a.y * x + b.y * y + t.y};
        v.z = a.z * x + b.z * y + t.z;
        v.reserved0 = 0;
        v.uv = {u, tv};
        v.reserved1[0] = v.reserved1[1] = 0;
        v.color = tint;
    };
    corner(entry.corners[0], x0, y0, leftU, bottomV);
    corner(entry.corners[1], x1, y0, rightU, bottomV);
    corner(entry.corners[2], x1, y1, rightU, topV);
    corner(entry.corners[3], x0, y1, leftU, topV);
}

void SpriteBatch::draw(const SpriteAtlas& atlas, int64_t frame, vec2 position, float z, float rotation, vec2 scale,
                       std::optional<vec2> pivot, vec4 tint, SpriteFlip flip, float order, SpriteBlend blend) {
    if (frame < 0 || frame >= atlas.frameCount()) return;
    const Mat4 transform = Mat4::translation({position.x, position.y, z}) * Mat4::rotation(rotation, {0, 0, 1}) *
                           Mat4::scale({scale.x, scale.y, 1});
    draw(atlas, frame, transform, std::nullopt, pivot, tint, flip, order, blend);
}

void SpriteBatch::draw(const SpriteAtlas& atlas, int64_t frame, const Mat4& transform, std::optional<vec2> size,
                       std::optional<vec2> pivot, vec4 tint, SpriteFlip flip, float order, SpriteBlend blend) {
    if (frame < 0 || frame >= atlas.frameCount()) return;
    const SpriteFrame& f = atlas.frames()[size_t(frame)];
    const float ppu = atlas.pixelsPerUnit();
    const vec2 drawn = size ? *size : vec2(float(f.width) / ppu, float(f.height) / ppu);
    draw(atlas.texture(), atlas.sampler(), f.uvMin, f.uvMax, drawn, pivot ? *pivot : f.pivot, transform, tint, flip,
         order, blend);
}

SpriteBatchData SpriteBatch::prepare() const {
    SpriteBatchData data;
    prepare(data);
    return data;
}

void SpriteBatch::prepare(SpriteBatchData& out) const {
    out.draws.clear();
    const size_t n = entries_.size();
    // Every element is written below, so storage of the right size is kept as it is.
    if (out.vertices.size() != n * 4) out.vertices.resize(n * 4);
    if (out.indices.size() != n * 6) out.indices.resize(n * 6);
    if (n == 0) return;

    // A stable radix sort of (order, group) keys: ties stay in submission
    // order, and digits every key shares are skipped.
    sortKeys_.resize(n);
    sortScratch_.resize(n);
    std::array<std::array<uint32_t, 256>, 8> counts{};
    for (size_t i = 0; i < n; ++i) {
        const uint64_t key = uint64_t(spriteOrderKey(entries_[i].order)) << 32 |
                             (sortsByTexture ? entries_[i].group : 0u);
        sortKeys_[i] = {key, uint32_t(i)};
        for (size_t d = 0; d < 8; ++d) ++counts[d][(key >> (8 * d)) & 0xff];
    }
    for (size_t d = 0; d < 8; ++d) {
        std::array<uint32_t, 256>& count = counts[d];
        if (count[(sortKeys_[0].key >> (8 * d)) & 0xff] == n) continue;
        uint32_t start = 0;
        for (uint32_t& c : count) {
            const uint32_t here = c;
            c = start;
            start += here;
        }
        for (const SortKey& k : sortKeys_) sortScratch_[count[(k.key >> (8 * d)) & 0xff]++] = k;
        sortKeys_.swap(sortScratch_);
    }

    SpriteVertex* vertices = out.vertices.data();
    uint32_t* indices = out.indices.data();
    int64_t previousGroup = -1;
    for (size_t i = 0; i < n; ++i) {
        const Entry& entry = entries_[sortKeys_[i].index];
        if (int64_t(entry.group) != previousGroup) {
            const Group& g = groups_[entry.group];
            out.draws.push_back({g.texture, g.sampler, g.blend, int64_t(6 * i), 0});
            previousGroup = entry.group;
        }
        out.draws.back().indexCount += 6;
        const auto b = uint32_t(4 * i);
        std::memcpy(vertices + 4 * i, entry.corners.data(), sizeof(entry.corners));
        uint32_t* q = indices + 6 * i;
        q[0] = b;
        q[1] = b + 1;
        q[2] = b + 2;
        q[3] = b;
        q[4] = b + 2;
        q[5] = b + 3;
    }
}

} // namespace quarn
