/*
 * Turns a grid description into the list of copies to draw. The requested counts first pass
 * through dimensions(), which shrinks oversized grids, and both instanceCount() and placements()
 * work from its result rather than from the raw fields. Each cell's tint and off state come from a
 * stateless hash of the seed and the cell's number, so equal settings give equal copies on every
 * call. offset() applies a copy's offset to a model matrix.
 */
#include "EngineAssets/Meshes/MeshArray.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;

uint32_t Hash32::hash(int64_t a, int64_t b, int64_t c, int64_t d) {
    // The casts keep the low 32 bits, so negative arguments work too. Each argument has its own
    // odd multiplier, which makes their order matter; the shifts and multiplies below then spread
    // the bits. Four zeros hash to 0.
    uint32_t h = (uint32_t(a) * 0x9e3779b1u) ^ (uint32_t(b) * 0x85ebca6bu) ^ (uint32_t(c) * 0xc2b2ae35u) ^
                 (uint32_t(d) * 0x27d4eb2fu);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

float Hash32::unit(int64_t a, int64_t b, int64_t c, int64_t d) { return float(hash(a, b, c, d) >> 8) / 16777216.0f; }

FieldHintTable MeshArray::fieldHints() {
    return {
        {"countX", ranged(1, 4096, 1)},
        {"countY", ranged(1, 4096, 1)},
        {"countZ", ranged(1, 4096, 1)},
        {"spacing", componentCoding::tooltip("Distance between copies along the entity's local axes")},
        {"centered", componentCoding::tooltip("Center the grid on the entity instead of starting at its origin")},
        {"seed", componentCoding::tooltip("Seeds the random tint and off choices")},
        {"tintVariation", ranged(0, 1, 0.01, "Each copy's color channels are darkened by up to this fraction")},
        {"offFraction", ranged(0, 1, 0.01, "Fraction of copies that are off")},
        {"offMode", componentCoding::tooltip(
                        "hidden: off copies are not drawn. tinted: they are drawn with the tint times offTint")},
        {"offTint", FieldHints{.color = true, .tooltip = "Tint multiplier of off copies (offMode tinted)"}},
    };
}

std::array<int64_t, 3> MeshArray::dimensions() const {
    int64_t x = countX > 0 ? countX : 0, y = countY > 0 ? countY : 0, z = countZ > 0 ? countZ : 0;
    // Each factor is at most 2^63, so the product is taken with 128 bits.
    auto product = [&] { return (unsigned __int128)x * (unsigned __int128)y * (unsigned __int128)z; };
    // A 4096 × 4096 × 1 request holds 16777216 cells; x and y take turns shrinking through 3072,
    // 2304, 1728 and 1296 until 972 × 972 × 1 = 944784 fits.
    while (product() > (unsigned __int128)maxInstances) {
        int64_t& axis = (x >= y && x >= z) ? x : (z > y ? z : y);
        // 3n/4 rounded down, without forming 3n (which can overflow).
        axis = axis / 4 * 3 + (axis % 4) * 3 / 4;
    }
    return {x, y, z};
}

// Counts grid cells, hidden ones included, so placements() may return fewer entries.
int64_t MeshArray::instanceCount() const {
    auto [x, y, z] = dimensions();
    return x * y * z;
}

std::vector<MeshArray::Placement> MeshArray::placements() const {
    auto [x, y, z] = dimensions();
    std::vector<Placement> out;
    out.reserve(size_t(x * y * z));
    const vec3 s = spacing;
    // Half the grid's span lies on each side: 3 copies spaced 2 apart start at -2 and land on -2,
    // 0 and 2.
    const vec3 origin = centered ? vec3(-float(x - 1) * s.x * 0.5f, -float(y - 1) * s.y * 0.5f,
                                        -float(z - 1) * s.z * 0.5f)
                                 : vec3(0);
    int64_t n = 0;
    // n advances in the loop header, so a hidden cell skipped by continue still uses up its
    // number.
    for (int64_t k = 0; k < z; ++k)
        for (int64_t j = 0; j < y; ++j)
            for (int64_t i = 0; i < x; ++i, ++n) {
                // The third hash argument separates the draws: 1 decides off, 2 to 4 the tint
                // channels. As unit() stays below 1, an offFraction of 1 switches every copy off.
                const bool off = offFraction > 0 && Hash32::unit(seed, n, 1, 0) < offFraction;
                if (off && offMode == OffMode::hidden) continue;
                vec3 tint(1);
                if (tintVariation > 0)
                    tint = vec3(1 - tintVariation * Hash32::unit(seed, n, 2, 0),
                                1 - tintVariation * Hash32::unit(seed, n, 3, 0),
                                1 - tintVariation * Hash32::unit(seed, n, 4, 0));
                if (off) tint = tint * offTint;
                out.push_back({origin + vec3(float(i) * s.x, float(j) * s.y, float(k) * s.z), tint});
            }
    return out;
}

Mat4 MeshArray::offset(const Mat4& model, const vec3& offset) {
    // With a model scaled by 2 along x, an offset.x of 3 still moves the copy 3 units, not 6.
    vec3 moved = normalize(model.c0.xyz()) * offset.x + normalize(model.c1.xyz()) * offset.y +
                 normalize(model.c2.xyz()) * offset.z;
    Mat4 result = model;
    result.c3 = vec4(model.c3.xyz() + moved, model.c3.w);
    return result;
}

void MeshArray::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(countX, "countX");
    c.encode(countY, "countY");
    c.encode(countZ, "countZ");
    c.encode(spacing, "spacing");
    c.encode(centered, "centered");
    c.encode(seed, "seed");
    c.encode(tintVariation, "tintVariation");
    c.encode(offFraction, "offFraction");
    c.encode(offMode, "offMode");
    c.encode(offTint, "offTint");
}

// Counts are taken as read; negative or oversized ones are dealt with later, in dimensions().
MeshArray MeshArray::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    MeshArray a;
    readDefaulted(c, "countX", a.countX);
    readDefaulted(c, "countY", a.countY);
    readDefaulted(c, "countZ", a.countZ);
    readDefaulted(c, "spacing", a.spacing);
    readDefaulted(c, "centered", a.centered);
    readDefaulted(c, "seed", a.seed);
    readDefaulted(c, "tintVariation", a.tintVariation);
    readDefaulted(c, "offFraction", a.offFraction);
    readDefaulted(c, "offMode", a.offMode);
    readDefaulted(c, "offTint", a.offTint);
    return a;
}

} // namespace quarn
