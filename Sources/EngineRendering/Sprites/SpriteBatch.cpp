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
    groupKeys_.clear();
    groupIndex_.clear();
    quads_.clear();
    keys_.clear();
    warnedFull_ = false;
}

uint32_t SpriteBatch::groupOf(const std::shared_ptr<GPUTexture>& texture, const std::shared_ptr<GPUSampler>& sampler,
                              SpriteBlend blend) {
    const Key key{texture.get(), sampler.get(), blend};
    // A frame mostly holds a handful of groups, and submission often
    // alternates between them: scanning those beats hashing every quad.
    constexpr size_t scannedGroups = 16;
    if (groupKeys_.size() <= scannedGroups) {
        for (size_t g = 0; g < groupKeys_.size(); ++g)
            if (groupKeys_[g] == key) return uint32_t(g);
    } else if (auto found = groupIndex_.find(key); found != groupIndex_.end()) {
        return found->second;
    }
    const auto group = uint32_t(groups_.size());
    groups_.push_back({texture, sampler, blend});
    groupKeys_.push_back(key);
    groupIndex_.emplace(key, group);
    return group;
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
    const float x0 = -pivot.x * size.x, x1 = (1 - pivot.x) * size.x;
    const float y0 = -pivot.y * size.y, y1 = (1 - pivot.y) * size.y;
    const bool flipX = flip.contains(SpriteFlip::horizontal), flipY = flip.contains(SpriteFlip::vertical);
    const float leftU = flipX ? uvMax.x : uvMin.x, rightU = flipX ? uvMin.x : uvMax.x;
    const float bottomV = flipY ? uvMin.y : uvMax.y, topV = flipY ? uvMax.y : uvMin.y;

    // The products are shared between corners; each sum keeps the order
    // (a·x + b·y) + t.
    const vec4& a = transform.c0;
    const vec4& b = transform.c1;
    const vec4& t = transform.c3;
    const vec3 ax0(a.x * x0, a.y * x0, a.z * x0), ax1(a.x * x1, a.y * x1, a.z * x1);
    const vec3 by0(b.x * y0, b.y * y0, b.z * y0), by1(b.x * y1, b.y * y1, b.z * y1);
    const std::array<vec3, 4> corners{vec3(ax0.x + by0.x + t.x, ax0.y + by0.y + t.y, ax0.z + by0.z + t.z),
                                      vec3(ax1.x + by0.x + t.x, ax1.y + by0.y + t.y, ax1.z + by0.z + t.z),
                                      vec3(ax1.x + by1.x + t.x, ax1.y + by1.y + t.y, ax1.z + by1.z + t.z),
                                      vec3(ax0.x + by1.x + t.x, ax0.y + by1.y + t.y, ax0.z + by1.z + t.z)};
    // A size, pivot or matrix that overflows (or is not finite) draws
    // nothing: no corner that is not finite reaches the vertices.
    for (const vec3& corner : corners)
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y) || !std::isfinite(corner.z)) return;
    const uint32_t group = groupOf(texture, sampler, blend);
    Quad& quad = quads_.emplace_back();
    quad.corners = corners;
    quad.uv = {leftU, rightU, bottomV, topV};
    quad.tint = tint;
    keys_.push_back(uint64_t(spriteOrderKey(order)) << 32 | group);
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
    const size_t n = quads_.size();
    // Every element is written below, so storage of the right size is kept as it is.
    if (out.vertices.size() != n * 4) out.vertices.resize(n * 4);
    if (out.indices.size() != n * 6) out.indices.resize(n * 6);
    if (n == 0) return;

    // Keys already in order (one group, or submitted sorted) need no sort;
    // otherwise only the digits where some keys differ are sorted on.
    const uint64_t keyMask = sortsByTexture ? ~uint64_t(0) : ~uint64_t(0) << 32;
    bool inOrder = true;
    uint64_t differing = 0;
    const uint64_t firstKey = keys_[0] & keyMask;
    for (size_t i = 1; i < n; ++i) {
        const uint64_t key = keys_[i] & keyMask;
        inOrder &= key >= (keys_[i - 1] & keyMask);
        differing |= key ^ firstKey;
    }

    if (!inOrder) {
        // A stable radix sort of (key, index) pairs: ties stay in submission order.
        std::array<size_t, 8> digits{};
        size_t digitCount = 0;
        for (size_t d = 0; d < 8; ++d)
            if ((differing >> (8 * d)) & 0xff) digits[digitCount++] = d;
        sortKeys_.resize(n);
        sortScratch_.resize(n);
        std::array<std::array<uint32_t, 256>, 8> counts{};
        for (size_t i = 0; i < n; ++i) {
            const uint64_t key = keys_[i] & keyMask;
            sortKeys_[i] = {key, uint32_t(i), uint32_t(keys_[i])};
            for (size_t j = 0; j < digitCount; ++j) ++counts[j][(key >> (8 * digits[j])) & 0xff];
        }
        for (size_t j = 0; j < digitCount; ++j) {
            std::array<uint32_t, 256>& count = counts[j];
            const size_t shift = 8 * digits[j];
            uint32_t start = 0;
            for (uint32_t& c : count) {
                const uint32_t here = c;
                c = start;
                start += here;
            }
            for (const SortKey& k : sortKeys_) sortScratch_[count[(k.key >> shift) & 0xff]++] = k;
            sortKeys_.swap(sortScratch_);
        }
        destinations_.resize(n);
        for (size_t i = 0; i < n; ++i) destinations_[sortKeys_[i].index] = uint32_t(i);
    }

    // One draw per run of a group in the sorted order.
    int64_t previousGroup = -1;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t group = inOrder ? uint32_t(keys_[i]) : sortKeys_[i].group;
        if (int64_t(group) == previousGroup) continue;
        if (!out.draws.empty()) out.draws.back().indexCount = int64_t(6 * i) - out.draws.back().firstIndex;
        const Group& g = groups_[group];
        out.draws.push_back({g.texture, g.sampler, g.blend, int64_t(6 * i), 0});
        previousGroup = group;
    }
    out.draws.back().indexCount = int64_t(6 * n) - out.draws.back().firstIndex;

    uint32_t* indices = out.indices.data();
    for (size_t i = 0; i < n; ++i) {
        const auto b = uint32_t(4 * i);
        uint32_t* q = indices + 6 * i;
        q[0] = b;
        q[1] = b + 1;
        q[2] = b + 2;
        q[3] = b;
        q[4] = b + 2;
        q[5] = b + 3;
    }

    // Quads are read in submission order and each written whole to its
    // sorted place: reading them in sorted order instead strides through
    // memory and costs far more.
    SpriteVertex* vertices = out.vertices.data();
    for (size_t i = 0; i < n; ++i) {
        const Quad& quad = quads_[i];
        SpriteVertex* v = vertices + 4 * size_t(inOrder ? uint32_t(i) : destinations_[i]);
        // Corners run bottom-left, bottom-right, top-right, top-left.
        const std::array<vec2, 4> uvs = {vec2(quad.uv[0], quad.uv[2]), vec2(quad.uv[1], quad.uv[2]),
                                         vec2(quad.uv[1], quad.uv[3]), vec2(quad.uv[0], quad.uv[3])};
        for (size_t c = 0; c < 4; ++c) {
            v[c].position = {quad.corners[c].x, quad.corners[c].y};
            v[c].z = quad.corners[c].z;
            v[c].reserved0 = 0;
            v[c].uv = uvs[c];
            v[c].reserved1[0] = v[c].reserved1[1] = 0;
            v[c].color = quad.tint;
        }
    }
}

} // namespace quarn
