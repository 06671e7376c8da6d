#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Descriptors.h"
#include "EngineGraphics/GPUResources.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class SpriteAtlas;

/// Mirroring of a sprite's picture; written to JSON as its raw integer.
struct SpriteFlip {
    int64_t rawValue = 0;

    constexpr SpriteFlip() = default;
    constexpr explicit SpriteFlip(int64_t raw) : rawValue(raw) {}
    constexpr SpriteFlip(std::initializer_list<SpriteFlip> members) {
        for (auto m : members) rawValue |= m.rawValue;
    }

    static const SpriteFlip horizontal, vertical;

    constexpr bool contains(SpriteFlip o) const { return (rawValue & o.rawValue) == o.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    friend constexpr SpriteFlip operator|(SpriteFlip a, SpriteFlip b) { return SpriteFlip(a.rawValue | b.rawValue); }
    constexpr bool operator==(const SpriteFlip&) const = default;

    void encode(Encoder& encoder) const { encoder.singleValueContainer().encode(rawValue); }
    static SpriteFlip decode(Decoder& decoder) { return SpriteFlip(decoder.singleValueContainer().decode<int64_t>()); }
};

inline constexpr SpriteFlip SpriteFlip::horizontal{int64_t(1)};
inline constexpr SpriteFlip SpriteFlip::vertical{int64_t(2)};

/// How a sprite's pixels meet what is already drawn.
enum class SpriteBlend : uint8_t { alpha, opaque, additive };

template <>
struct EnumText<SpriteBlend> : EnumTextFromCases<SpriteBlend> {
    static constexpr std::array<SpriteBlend, 3> allCases = {SpriteBlend::alpha, SpriteBlend::opaque,
                                                            SpriteBlend::additive};
    static std::string_view name(SpriteBlend blend);
};

/// One corner of a sprite quad as the GPU reads it; the reserved lanes are
/// kept zero.
struct SpriteVertex {
    vec2 position;
    float z = 0;
    float reserved0 = 0;
    vec2 uv;
    float reserved1[2] = {0, 0};
    vec4 color{1, 1, 1, 1};

    bool operator==(const SpriteVertex& o) const {
        return position == o.position && z == o.z && uv == o.uv && color == o.color;
    }

    /// Position and depth at 0, texture coordinates at 1, colour at 2.
    static VertexLayout layout() {
        return {48, {{0, VertexFormat::float3, 0}, {1, VertexFormat::float2, 16}, {2, VertexFormat::float4, 32}}};
    }
};

static_assert(sizeof(SpriteVertex) == 48);
static_assert(offsetof(SpriteVertex, uv) == 16);
static_assert(offsetof(SpriteVertex, color) == 32);

/// One indexed draw: a run of quads of one texture, sampler and blend.
struct SpriteDraw {
    std::shared_ptr<GPUTexture> texture;
    /// None: the renderer's default sampler.
    std::shared_ptr<GPUSampler> sampler;
    SpriteBlend blend = SpriteBlend::alpha;
    int64_t firstIndex = 0;
    int64_t indexCount = 0;

    int64_t spriteCount() const { return indexCount / 6; }
};

struct SpriteBatchData {
    std::vector<SpriteVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<SpriteDraw> draws;
};

struct SpriteBatchStats {
    int64_t sprites = 0;
    int64_t drawCalls = 0;
    int64_t vertices = 0;
    bool operator==(const SpriteBatchStats&) const = default;
};

/// Textured quads for one frame, stored already transformed. `prepare()`
/// sorts them by order (then group when `sortsByTexture`, then
/// submission) and gives one draw per run of a group. Main thread only.
class SpriteBatch {
public:
    /// 32-bit indices reach 2^32 - 1: four vertices a quad.
    static constexpr int64_t maxQuads = int64_t(1) << 30;

    /// A batch that takes at most `quadLimit` quads (held to 0 ... `maxQuads`);
    /// past it a quad is refused with one "rendering" warning until `clear()`.
    explicit SpriteBatch(int64_t quadLimit = maxQuads);

    bool sortsByTexture = true;

    int64_t count() const { return int64_t(quads_.size()); }
    /// Drops every quad and group; the storage stays for the next frame.
    void clear();

    void draw(const std::shared_ptr<GPUTexture>& texture, const std::shared_ptr<GPUSampler>& sampler, vec2 uvMin,
              vec2 uvMax, vec2 size, vec2 pivot, const Mat4& transform, vec4 tint = {1, 1, 1, 1},
              SpriteFlip flip = {}, float order = 0, SpriteBlend blend = SpriteBlend::alpha);
    /// A frame at a position and depth, turned counter-clockwise about z and
    /// scaled; nothing for a frame out of range.
    void draw(const SpriteAtlas& atlas, int64_t frame, vec2 position, float z = 0, float rotation = 0,
              vec2 scale = {1, 1}, std::optional<vec2> pivot = std::nullopt, vec4 tint = {1, 1, 1, 1},
              SpriteFlip flip = {}, float order = 0, SpriteBlend blend = SpriteBlend::alpha);
    /// A frame under a matrix; size and pivot default to the frame's.
    void draw(const SpriteAtlas& atlas, int64_t frame, const Mat4& transform, std::optional<vec2> size = std::nullopt,
              std::optional<vec2> pivot = std::nullopt, vec4 tint = {1, 1, 1, 1}, SpriteFlip flip = {},
              float order = 0, SpriteBlend blend = SpriteBlend::alpha);

    SpriteBatchData prepare() const;
    /// As `prepare()`, into `out`, reusing its storage.
    void prepare(SpriteBatchData& out) const;

private:
    struct Key {
        const GPUTexture* texture;
        const GPUSampler* sampler;
        SpriteBlend blend;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept {
            size_t h = std::hash<const void*>()(k.texture);
            h ^= std::hash<const void*>()(k.sampler) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
            return h ^ size_t(k.blend);
        }
    };
    struct Group {
        std::shared_ptr<GPUTexture> texture;
        std::shared_ptr<GPUSampler> sampler;
        SpriteBlend blend;
    };
    /// A quad as stored: its transformed corners, the texture coordinates
    /// after flipping (left, right, bottom, top) and its tint; `prepare()`
    /// widens it to four vertices.
    struct Quad {
        std::array<vec3, 4> corners;
        std::array<float, 4> uv;
        vec4 tint;
    };
    struct SortKey {
        /// The order's key in the high half, the group (when sorted by it) in the low.
        uint64_t key;
        uint32_t index;
        uint32_t group;
    };

    uint32_t groupOf(const std::shared_ptr<GPUTexture>& texture, const std::shared_ptr<GPUSampler>& sampler,
                     SpriteBlend blend);

    int64_t quadLimit_;
    bool warnedFull_ = false;
    std::vector<Group> groups_;
    // Keys of `groups_` in the same order, scanned while there are few.
    std::vector<Key> groupKeys_;
    std::unordered_map<Key, uint32_t, KeyHash> groupIndex_;
    std::vector<Quad> quads_;
    /// Per quad, the order's key in the high half and the group in the low.
    std::vector<uint64_t> keys_;
    mutable std::vector<SortKey> sortKeys_, sortScratch_;
    // Per quad, its place in the sorted order.
    mutable std::vector<uint32_t> destinations_;
};

} // namespace quarn
