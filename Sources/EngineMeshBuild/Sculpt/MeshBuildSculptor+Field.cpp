/*
 * Defines the sculpt as a field that is negative inside, and samples it on a grid. make turns the
 * children into primitives and a bounding box, grid lays points over that box, and sample fills in
 * the values, which contouring later reads. field folds the primitives in order, so their order
 * matters. With the block pass on, sample evaluates points only near the surface and records which
 * primitives each block needs, so later field and normal calls can skip the rest.
 */
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Threads/Concurrency.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::meshbuild {

namespace {

constexpr float sculptFieldFar = std::numeric_limits<float>::max();

// Rises from 0 to 1 with zero first and second derivatives at both ends, so noise shows no creases
// at cell borders.
float sculptFade(float t) { return t * t * t * (t * (6 * t - 15) + 10); }

float sculptClampUnit(float t) { return std::min(std::max(t, 0.0f), 1.0f); }

// a + (b − a)·t + bump·t(1 − t), giving a or b untouched at the ends: a
// primitive too far to matter must leave the field bit for bit as it was,
// so skipping it in a far block changes nothing.
float sculptSmoothMix(float a, float b, float t, float bump) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    return a + (b - a) * t + bump * t * (1 - t);
}

} // namespace

// Bodies may run at the same time, so each must write only to its own slots. Callers read the
// results right after, relying on the loop returning once all are done.
void MeshBuildSculptor::perform(int64_t count, const std::function<void(int64_t)>& body) const {
    if (count <= 0) return;
    if (loop) loop(count, body);
    else concurrentPerform(count, body);
}

// Keeps `primitives` and `groups` in step: a child that gives no primitive is left out of both,
// though its warnings are still passed on. Returns none unless the first primitive kept is an add,
// since there would be nothing to cut from.
std::optional<MeshBuildSculptor> MeshBuildSculptor::make(const MeshBuildPart& sculpt,
                                                         const std::vector<int64_t>& groups,
                                                         std::vector<std::string>& warnings) {
    MeshBuildSculptor out;
    for (std::size_t i = 0; i < sculpt.sculptChildren.size(); ++i) {
        const MeshBuildSculptChild& child = sculpt.sculptChildren[i];
        std::vector<std::string> own;
        if (std::optional<SculptPrimitive> prim = primitive(child, own)) {
            int64_t group = 0;
            if (i < groups.size()) {
                group = groups[i];
                if (group < std::numeric_limits<int32_t>::min() || group > std::numeric_limits<int32_t>::max())
                    engineFatal("sculpt group " + std::to_string(group) + " does not fit 32 bits");
            } else {
                // Without a given group, adds share group 0, and cutting shapes get -1, which does
                // not raise the group count.
                group = prim->blend == MeshBuildBlend::add ? 0 : -1;
            }
            out.primitives.push_back(std::move(*prim));
            out.groups.push_back(int32_t(group));
        }
        for (const std::string& warning : own)
            warnings.push_back("sculpt child '" + child.part.name + "': " + warning);
    }
    int64_t largest = -1;
    for (int32_t g : out.groups) largest = std::max<int64_t>(largest, g);
    out.groupCount = out.groups.empty() ? 1 : std::max<int64_t>(1, largest + 1);
    out.resolution = sculpt.resolution ? std::clamp<int64_t>(*sculpt.resolution, 8, 128) : 64;
    // displacement divides by the scale, so noise with a zero, negative or non-finite scale is
    // ignored.
    if (sculpt.noise && std::isfinite(sculpt.noise->amount) && sculpt.noise->amount != 0 &&
        std::isfinite(sculpt.noise->scale) && sculpt.noise->scale > 0)
        out.noise = sculpt.noise;

    const float inf = std::numeric_limits<float>::infinity();
    vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const SculptPrimitive& p : out.primitives) {
        // Only adds can extend the shape. A smooth join bulges by at most a quarter of its smooth
        // value, reached where both distances are equal, so 0.4 widens the box by 0.1. Bounds that
        // are not numbers are skipped.
        if (p.blend != MeshBuildBlend::add) continue;
        for (int axis = 0; axis < 3; ++axis) {
            const float l = p.lo[axis] - p.smooth / 4, h = p.hi[axis] + p.smooth / 4;
            if (!std::isnan(l) && l < lo[axis]) lo[axis] = l;
            if (!std::isnan(h) && h > hi[axis]) hi[axis] = h;
        }
    }
    if (out.primitives.empty() || !(hi.x >= lo.x) || out.primitives.front().blend != MeshBuildBlend::add) {
        if (!sculpt.sculptChildren.empty()) warnings.emplace_back(sculptNeedsAddMessage);
        else
            warnings.push_back("a sculpt draws its children: give it child parts (parent: '" + sculpt.name +
                               "'); nothing was built");
        return std::nullopt;
    }
    // A negative size would mirror the mesh and could turn its triangles inside out.
    out.scale = vec3(std::fabs(sculpt.size.x), std::fabs(sculpt.size.y), std::fabs(sculpt.size.z));
    const float widen = out.noise ? std::fabs(out.noise->amount) : 0.0f;
    out.lo = lo - widen;
    out.hi = hi + widen;
    return out;
}

// Gradient noise: each corner of the lattice cell gets a hashed gradient, and their slopes are
// blended across the cell. The result is 0 at the lattice points themselves.
float MeshBuildSculptor::gradientNoise(vec3 p, int64_t seed) {
    std::array<uint32_t, 3> cell{};
    vec3 f;
    for (int axis = 0; axis < 3; ++axis) {
        // A lattice point outside the 64-bit range has no cell: no noise there.
        const std::optional<int64_t> floored = floorToInt64(p[axis]);
        if (!floored) return 0;
        // Unsigned arithmetic wraps, so cells below zero stay continuous: cell -1 becomes
        // 4294967295, and adding 1 gives 0, the same corner its neighbour uses.
        cell[size_t(axis)] = uint32_t(uint64_t(*floored));
        f[axis] = p[axis] - std::floor(p[axis]);
    }
    const uint32_t seedHash = uint32_t(uint64_t(seed)) * 2654435761u;
    float corners[8];
    for (int c = 0; c < 8; ++c) {
        const uint32_t cx = c & 1, cy = (c >> 1) & 1, cz = (c >> 2) & 1;
        uint32_t h = ((cell[0] + cx) * 73856093u) ^ ((cell[1] + cy) * 19349663u) ^ ((cell[2] + cz) * 83492791u) ^
                     seedHash;
        h = (h ^ (h >> 16)) * 73244475u;
        h = h ^ (h >> 16);
        // Three bytes of the hash become the gradient, each mapped from 0...255 to -1...1.
        const vec3 g = vec3(float(h & 255), float((h >> 8) & 255), float((h >> 16) & 255)) / 127.5f - 1.0f;
        corners[c] = dot(g, f - vec3(float(cx), float(cy), float(cz)));
    }
    const float u = sculptFade(f.x), v = sculptFade(f.y), w = sculptFade(f.z);
    auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
    const float x00 = mix(corners[0], corners[1], u), x10 = mix(corners[2], corners[3], u);
    const float x01 = mix(corners[4], corners[5], u), x11 = mix(corners[6], corners[7], u);
    return mix(mix(x00, x10, v), mix(x01, x11, v), w) * 1.4f;
}

// Sums three layers with amplitudes 0.6, 0.3 and 0.15, each about twice as fine as the one before.
// The shift and the changed seed keep the layers from lining up, and the unsigned sum lets any
// seed wrap.
float MeshBuildSculptor::fbm(vec3 p, int64_t seed) {
    float sum = 0, amplitude = 0.6f;
    for (int64_t i = 0; i < 3; ++i) {
        sum += amplitude * gradientNoise(p, int64_t(uint64_t(seed) + uint64_t(1013 * i)));
        p = p * 2.03f + vec3(17.1f, 31.7f, 7.3f);
        amplitude /= 2;
    }
    return sum;
}

float MeshBuildSculptor::displacement(vec3 p) const {
    if (!noise) return 0;
    return noise->amount * fbm(p / noise->scale, noise->seed);
}

// A null `active` means all primitives; an empty list means none. Until the first add the field
// stays at the largest float, and subtracts or intersects before it do nothing.
float MeshBuildSculptor::field(float x, float y, float z, const std::vector<int32_t>* active) const {
    const float n = displacement(vec3(x, y, z));
    float f = sculptFieldFar;
    bool none = true;
    auto one = [&](const SculptPrimitive& p) {
        const float g = p.distance(x, y, z), k = p.smooth;
        switch (p.blend) {
        case MeshBuildBlend::add: {
            const float gn = g + n;
            if (none) {
                f = gn;
                none = false;
            } else if (k > 0) {
                // When the new shape is at least k further out than the field, t is 1 and f is
                // kept exactly. With both at 0.1 and k = 0.4, t is 0.5 and the result dips to 0,
                // which is the fillet.
                const float t = sculptClampUnit(0.5f + 0.5f * (gn - f) / k);
                f = sculptSmoothMix(gn, f, t, -k);
            } else {
                f = std::min(f, gn);
            }
            break;
        }
        case MeshBuildBlend::subtract: {
            if (none) break;
            // The negated distance is the outside of the cutter, and taking the larger value
            // removes the cutter from the shape. A cutter far enough away gives t = 0 and leaves f
            // untouched.
            const float o = -(g - n);
            if (k > 0) {
                const float t = sculptClampUnit(0.5f - 0.5f * (f + (g - n)) / k);
                f = sculptSmoothMix(f, o, t, k);
            } else {
                f = std::max(f, o);
            }
            break;
        }
        case MeshBuildBlend::intersect: {
            if (none) break;
            if (k > 0) {
                // Unlike the other two, a distant intersect shape still decides the result,
                // because everything outside it must go.
                const float t = sculptClampUnit(0.5f - 0.5f * (g - f) / k);
                f = sculptSmoothMix(g, f, t, k);
            } else {
                f = std::max(f, g);
            }
            break;
        }
        }
    };
    if (active)
        for (int32_t index : *active) one(primitives[size_t(index)]);
    else
        for (const SculptPrimitive& p : primitives) one(p);
    return f;
}

// Four samples at the corners of a tetrahedron give the gradient, two fewer than central
// differences need.
vec3 MeshBuildSculptor::normal(vec3 at, float s, const std::vector<int32_t>* active) const {
    const float f1 = field(at.x + s, at.y - s, at.z - s, active);
    const float f2 = field(at.x - s, at.y - s, at.z + s, active);
    const float f3 = field(at.x - s, at.y + s, at.z - s, active);
    const float f4 = field(at.x + s, at.y + s, at.z + s, active);
    const vec3 g(f1 - f2 - f3 + f4, -f1 - f2 + f3 + f4, -f1 + f2 - f3 + f4);
    const float squared = dot(g, g);
    // Samples where nothing was added sit at the largest float, and their
    // differences overflow: flat as well.
    if (!(squared > 0) || !std::isfinite(squared)) return vec3(0, 1, 0);
    return g / std::sqrt(squared);
}

// Null means the caller must use all primitives, either because no block pass ran or because the
// block is far from the surface.
const std::vector<int32_t>* MeshBuildSculptor::ActiveLists::list(int64_t i, int64_t j, int64_t k) const {
    if (lists.empty()) return nullptr;
    // Blocks are 4 cells wide, and the last grid point can fall one past the end: with 69 points
    // there are 17 blocks, and 68 / 4 = 17 is clamped to 16.
    const int64_t bi = std::min(i / 4, bx - 1), bj = std::min(j / 4, by - 1), bk = std::min(k / 4, bz - 1);
    const std::optional<std::vector<int32_t>>& found = lists[size_t(bi + bx * (bj + by * bk))];
    return found ? &*found : nullptr;
}

// The longest side is divided into `resolution` cells. The 5 extra points make room for two empty
// cells on each side, so the contour can close around the shape. A 2 by 1 by 1 box at 64 gets
// cells of 0.03125 and 69 by 37 by 37 points.
std::optional<MeshBuildSculptor::Grid> MeshBuildSculptor::grid() const {
    const vec3 extent = hi - lo;
    // A box that overflowed has no grid; a finite one has at most
    // resolution + 5 points along its longest side.
    if (!isFinite(lo) || !isFinite(hi) || !isFinite(extent)) return std::nullopt;
    float cell = std::max(extent.x, std::max(extent.y, extent.z)) / float(resolution);
    if (!(cell > 0.00001f)) cell = 0.00001f;
    Grid g;
    g.cell = cell;
    for (int axis = 0; axis < 3; ++axis) {
        const float cells = std::ceil(extent[axis] / cell);
        // Rounding may add one cell to the longest side; anything beyond that, or not a number, is
        // refused before it can size an array.
        if (!(cells >= 0) || cells > float(resolution + 1)) return std::nullopt;
        g.n[size_t(axis)] = int64_t(cells) + 5;
    }
    g.origin = lo - 2 * cell;
    return g;
}

MeshBuildSculptor::Sampling MeshBuildSculptor::sample(vec3 origin, float cell, std::array<int64_t, 3> n) const {
    Sampling out;
    ActiveLists& active = out.active;
    const int64_t nx = n[0], ny = n[1], nz = n[2];
    out.values.assign(size_t(nx * ny * nz), 0.0f);
    if (!blockPass) {
        perform(nz, [&](int64_t k) {
            for (int64_t j = 0; j < ny; ++j)
                for (int64_t i = 0; i < nx; ++i)
                    out.values[size_t(i + nx * (j + ny * k))] =
                        field(origin.x + cell * float(i), origin.y + cell * float(j), origin.z + cell * float(k));
        });
        return out;
    }
    active.bx = (nx - 1 + 3) / 4;
    active.by = (ny - 1 + 3) / 4;
    active.bz = (nz - 1 + 3) / 4;
    const int64_t bx = active.bx, by = active.by, bz = active.bz;
    active.lists.assign(size_t(bx * by * bz), std::nullopt);
    std::vector<float> centres(size_t(bx * by * bz), 0.0f);
    // Bytes rather than bools, because a vector of bools packs several into one byte and parallel
    // writes would clash.
    std::vector<uint8_t> near(size_t(bx * by * bz), 0);
    const float amplitude = noise ? std::fabs(noise->amount) : 0.0f;
    // The distance from a block's centre to its corner is 2 * sqrt(3) cells. The factor 1.2, the
    // extra cell and twice the noise leave slack for a field that is not an exact distance.
    // Without noise and with cells of 0.1, reach is about 0.516.
    const float reach = cell + 1.2f * (2 * std::sqrt(3.0f) * cell) + 2 * amplitude;
    perform(bz, [&](int64_t bk) {
        for (int64_t bj = 0; bj < by; ++bj)
            for (int64_t bi = 0; bi < bx; ++bi) {
                const size_t b = size_t(bi + bx * (bj + by * bk));
                const vec3 minimum = origin + cell * vec3(float(4 * bi), float(4 * bj), float(4 * bk));
                const vec3 centre = origin + cell * vec3(float(4 * bi + 2), float(4 * bj + 2), float(4 * bk + 2));
                const float value = field(centre.x, centre.y, centre.z);
                centres[b] = value;
                if (!(std::fabs(value) <= reach)) continue;
                near[b] = 1;
                std::vector<int32_t> listed;
                // Widened by one cell on each side, because normals and moved vertices read the
                // field slightly outside the block.
                const vec3 boxLo = minimum - cell, boxHi = minimum + 5 * cell;
                for (size_t p = 0; p < primitives.size(); ++p) {
                    const SculptPrimitive& prim = primitives[p];
                    // A primitive beyond its smooth range leaves the field unchanged and can be
                    // skipped, but an intersect acts at any distance and is always listed.
                    if (prim.blend == MeshBuildBlend::intersect ||
                        prim.lowerBound(boxLo, boxHi) <= prim.smooth + std::max(3 * cell, cell + prim.smooth / 4))
                        listed.push_back(int32_t(p));
                }
                active.lists[b] = std::move(listed);
            }
    });
    // Needs the first pass complete, as a point also looks at the `near` flags of neighbouring
    // blocks.
    perform(nz, [&](int64_t k) {
        // A point on a block boundary belongs to the blocks on both sides.
        auto blocksOf = [](int64_t i, int64_t count, int64_t into[2]) {
            int64_t m = 0;
            into[m++] = std::min(i / 4, count - 1);
            // Point 8 lies in blocks 2 and 1, while point 0 has only block 0. If either block is
            // near, the exact value is needed for the edges there.
            if (i > 0 && i % 4 == 0 && i / 4 - 1 != into[0]) into[m++] = i / 4 - 1;
            return m;
        };
        int64_t zs[2], ys[2], xs[2];
        const int64_t zc = blocksOf(k, bz, zs);
        for (int64_t j = 0; j < ny; ++j) {
            const int64_t yc = blocksOf(j, by, ys);
            for (int64_t i = 0; i < nx; ++i) {
                const int64_t xc = blocksOf(i, bx, xs);
                bool isNear = false;
                for (int64_t c = 0; c < zc && !isNear; ++c)
                    for (int64_t b = 0; b < yc && !isNear; ++b)
                        for (int64_t a = 0; a < xc && !isNear; ++a)
                            isNear = near[size_t(xs[a] + bx * (ys[b] + by * zs[c]))] != 0;
                float& value = out.values[size_t(i + nx * (j + ny * k))];
                if (isNear)
                    value = field(origin.x + cell * float(i), origin.y + cell * float(j), origin.z + cell * float(k),
                                  active.list(i, j, k));
                else
                    value = centres[size_t(xs[0] + bx * (ys[0] + by * zs[0]))];
            }
        }
    });
    return out;
}

} // namespace quarn::meshbuild
