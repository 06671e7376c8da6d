#include "EngineRendering/LightClusters.h"

#include "EngineAssets/Lights.h"
#include "EngineScene/JobSystem.h"
#include "EngineScene/Transform.h"
#include "EngineScene/World.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace quarn {

namespace {

bool lightsSomething(const vec3& color) {
    float brightest = std::max(color.x, std::max(color.y, color.z));
    return brightest > 0;
}

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

vec3 translationOf(const Mat4& m) { return {m.c3.x, m.c3.y, m.c3.z}; }

float clampInto(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

/// A floor clamped into [0, upper]; NaN gives 0.
int64_t floorInto(float value, int64_t upper) {
    if (!(value > 0)) return 0;
    if (!(value < float(upper))) return upper;
    return std::min(int64_t(std::floor(value)), upper);
}

/// The projection's x, y and w rows; its depth row is never read, so every
/// depth convention and jittered or orthographic projections work alike.
struct Projector {
    float p00, p20, p30, p11, p21, p31, p23, p33;

    explicit Projector(const Mat4& p)
        : p00(p.c0.x), p20(p.c2.x), p30(p.c3.x), p11(p.c1.y), p21(p.c2.y), p31(p.c3.y), p23(p.c2.w), p33(p.c3.w) {}

    struct Rect {
        float minX, maxX, minY, maxY;
    };

    std::optional<Rect> rect(const vec3& c, float r, float near, float far) const {
        float wNear = p33 - near * p23;
        float wFar = p33 - far * p23;
        if (std::max(wNear, wFar) <= 0) return std::nullopt;
        if (std::min(wNear, wFar) <= 0.0001f) return Rect{-1, 1, -1, 1};
        Rect out{INFINITY, -INFINITY, INFINITY, -INFINITY};
        for (auto [depth, w] : {std::pair{near, wNear}, std::pair{far, wFar}}) {
            float z = -depth;
            for (float s : {r, -r}) {
                float x = (p00 * (c.x + s) + p20 * z + p30) / w;
                float y = (p11 * (c.y + s) + p21 * z + p31) / w;
                out.minX = std::min(out.minX, x);
                out.maxX = std::max(out.maxX, x);
                out.minY = std::min(out.minY, y);
                out.maxY = std::max(out.maxY, y);
            }
        }
        out.minX = std::clamp(out.minX - 0.001f, -1.0f, 1.0f);
        out.maxX = std::clamp(out.maxX + 0.001f, -1.0f, 1.0f);
        out.minY = std::clamp(out.minY - 0.001f, -1.0f, 1.0f);
        out.maxY = std::clamp(out.maxY + 0.001f, -1.0f, 1.0f);
        return out;
    }
};

} // namespace

// ---- PunctualLight --------------------------------------------------

PunctualLight::PunctualLight(const PointLight& light, const vec3& position)
    : position(position), color(light.color * light.intensity), range(light.range),
      castsShadows(light.castsShadows) {}

PunctualLight::PunctualLight(const SpotLight& light, const vec3& position, const vec3& direction)
    : position(position), direction(normalize(direction)), color(light.color * light.intensity), range(light.range),
      castsShadows(light.castsShadows) {
    float outer = std::clamp(light.outerConeAngle, 0.0f, maxConeAngle);
    if (std::isnan(light.outerConeAngle)) outer = maxConeAngle;
    float inner = std::min(outer, light.innerConeAngle > 0 ? light.innerConeAngle : 0.0f);
    cosInner = std::cos(inner);
    cosOuter = std::cos(outer);
}

PunctualLight::Sphere PunctualLight::boundingSphere() const {
    if (!isSpot()) return {position, range};
    if (cosOuter >= 0.70710677f) {
        float r = range / (2 * cosOuter);
        return {position + direction * r, r};
    }
    return {position + direction * (cosOuter * range), std::sqrt(std::max(1 - cosOuter * cosOuter, 0.0f)) * range};
}

void PunctualLight::gather(World& world, std::vector<PunctualLight>& into) {
    into.clear();
    world.query<PointLight, GlobalTransform>([&](Entity, const PointLight& light, const GlobalTransform& transform) {
        vec3 position = translationOf(transform.matrix);
        if (!(light.range > 0) || !std::isfinite(light.range) || !lightsSomething(light.color * light.intensity) ||
            !finite(position))
            return;
        into.emplace_back(light, position);
    });
    world.query<SpotLight, GlobalTransform>([&](Entity, const SpotLight& light, const GlobalTransform& transform) {
        const Mat4& m = transform.matrix;
        vec3 direction{-m.c2.x, -m.c2.y, -m.c2.z};
        vec3 position = translationOf(m);
        if ((direction.x == 0 && direction.y == 0 && direction.z == 0) || !finite(direction) || !finite(position) ||
            !(light.range > 0) || !std::isfinite(light.range) || !lightsSomething(light.color * light.intensity))
            return;
        into.emplace_back(light, position, direction);
    });
}

std::vector<PunctualLight> PunctualLight::gather(World& world) {
    std::vector<PunctualLight> lights;
    gather(world, lights);
    return lights;
}

// ---- LightClusters --------------------------------------------------

LightClusters::LightClusters() : jobs(&JobSystem::shared()) {}

int64_t LightClusters::slice(float depth) const {
    if (!(depth > 0)) return 0;
    return floorInto(sliceScale * std::log2(depth / near), slices - 1);
}

LightClusters::Tile LightClusters::tile(vec2 ndc) {
    return {floorInto((ndc.x + 1) * 0.5f * 16, tilesX - 1), floorInto((1 - ndc.y) * 0.5f * 9, tilesY - 1)};
}

int64_t LightClusters::cluster(const vec3& viewPosition, const Mat4& projection) const {
    vec4 clip = projection * vec4{viewPosition.x, viewPosition.y, viewPosition.z, 1};
    if (!(clip.w > 0)) return -1;
    Tile t = tile({clip.x / clip.w, clip.y / clip.w});
    return clusterIndex(t.x, t.y, slice(-viewPosition.z));
}

std::vector<int64_t> LightClusters::lightsInCluster(int64_t cluster) const {
    if (cluster < 0 || size_t(cluster) >= cellFirst.size()) return {};
    std::vector<int64_t> out;
    for (uint16_t k = 0; k < cellCount[size_t(cluster)]; ++k)
        out.push_back(indices[size_t(cellFirst[size_t(cluster)]) + k]);
    return out;
}

void LightClusters::build(const std::vector<PunctualLight>& input, const Mat4& view, const Mat4& projection) {
    shadowedSpots = 0;
    shadowedPoints = 0;
    stats = {};
    Projector projector(projection);

    // Gathering: each batch keeps its visible lights at the start of its own
    // range, in input order, with its nearest and farthest depths and shadow
    // counts.
    constexpr int64_t gatherBatch = 32;
    const int64_t inputCount = int64_t(input.size());
    const size_t gatherBatches = size_t((inputCount + gatherBatch - 1) / gatherBatch);
    if (gathered_.size() < input.size()) gathered_.resize(input.size());
    if (gatherParts_.size() < gatherBatches) gatherParts_.resize(gatherBatches);
    const bool onWorkers = !jobs->isInline();
    // The order key, then the input place: a total order.
    auto before = [](const Candidate& a, const Candidate& b) {
        return (a.order < b.order) | ((a.order == b.order) & (a.light < b.light));
    };
    jobs->parallelFor(0, inputCount, gatherBatch, "light gather", [&](int64_t from, int64_t to) {
        GatherPart part;
        part.nearest = INFINITY;
        Candidate* out = gathered_.data() + from;
        for (int64_t i = from; i < to; ++i) {
            const PunctualLight& light = input[size_t(i)];
            PunctualLight::Sphere sphere = light.boundingSphere();
            vec4 c4 = view * vec4{sphere.center.x, sphere.center.y, sphere.center.z, 1};
            vec3 c{c4.x, c4.y, c4.z};
            float r = sphere.radius;
            if (!(r - c.z > 0) || !finite(c) || !std::isfinite(r)) continue;
            auto rect = projector.rect(c, r, -c.z - r, -c.z + r);
            if (!rect || !(rect->minX < rect->maxX) || !(rect->minY < rect->maxY)) continue;
            uint32_t key = UINT32_MAX;
            if (light.shadowSlot >= 0) {
                key = uint32_t(light.shadowSlot) + (light.isSpot() ? 0 : 65536u);
                ++(light.isSpot() ? part.shadowedSpots : part.shadowedPoints);
            }
            // Distances are finite or infinite and never negative, so their
            // bits order like their values.
            const float distance = std::max(0.0f, length(c) - r);
            out[part.count++] = {int32_t(i), c, r, uint64_t(key) << 32 | std::bit_cast<uint32_t>(distance)};
            part.nearest = std::min(part.nearest, -c.z - r);
            part.farthest = std::max(part.farthest, r - c.z);
        }
        if (onWorkers) std::sort(out, out + part.count, before);
        gatherParts_[size_t(from / gatherBatch)] = part;
    });

    candidates_.clear();
    runEnds_.clear();
    float nearest = INFINITY;
    float farthest = 0;
    for (size_t b = 0; b < gatherBatches; ++b) {
        const GatherPart& part = gatherParts_[b];
        const Candidate* first = gathered_.data() + b * size_t(gatherBatch);
        candidates_.insert(candidates_.end(), first, first + part.count);
        runEnds_.push_back(candidates_.size());
        nearest = std::min(nearest, part.nearest);
        farthest = std::max(farthest, part.farthest);
        shadowedSpots += part.shadowedSpots;
        shadowedPoints += part.shadowedPoints;
    }
    if (candidates_.empty()) {
        lights.clear();
        indices.clear();
        cellFirst.assign(size_t(clusterCount), 0);
        cellCount.assign(size_t(clusterCount), 0);
        return;
    }

    // On workers each gathering batch sorted its own run and the runs are
    // merged pairwise; on one thread a single sort costs less.
    if (!onWorkers) std::sort(candidates_.begin(), candidates_.end(), before);
    while (onWorkers && runEnds_.size() > 1) {
        merged_.resize(candidates_.size());
        size_t begin = 0;
        size_t kept = 0;
        for (size_t r = 0; r < runEnds_.size(); r += 2) {
            const size_t middle = runEnds_[r];
            const size_t end = r + 1 < runEnds_.size() ? runEnds_[r + 1] : middle;
            // Without branches on the comparison, which no predictor guesses.
            const Candidate* a = candidates_.data() + begin;
            const Candidate* aEnd = candidates_.data() + middle;
            const Candidate* b = aEnd;
            const Candidate* bEnd = candidates_.data() + end;
            Candidate* out = merged_.data() + begin;
            while (a < aEnd && b < bEnd) {
                const bool takeB = before(*b, *a);
                *out++ = *(takeB ? b : a);
                b += takeB;
                a += !takeB;
            }
            out = std::copy(a, aEnd, out);
            std::copy(b, bEnd, out);
            runEnds_[kept++] = end;
            begin = end;
        }
        runEnds_.resize(kept);
        std::swap(candidates_, merged_);
    }
    if (candidates_.size() > size_t(maxLights)) {
        candidates_.resize(size_t(maxLights));
        nearest = INFINITY;
        farthest = 0;
        for (const Candidate& c : candidates_) {
            nearest = std::min(nearest, -c.center.z - c.radius);
            farthest = std::max(farthest, c.radius - c.center.z);
        }
    }
    near = std::max(nearest, minimumNear);
    float far = std::max(farthest, 1.01f * near);
    sliceScale = 16 / std::log2(far / near);

    std::array<float, 17> bound;
    bound[0] = 0;
    for (int k = 1; k < 16; ++k) bound[size_t(k)] = near * std::exp2(float(k) / sliceScale);
    bound[16] = far;

    // A cluster box's x range depends only on its column and slice and its y
    // range only on its row and slice, so the ranges are made once per slice
    // and combined per cluster.
    auto spans = [&](int64_t s, Span* columns, Span* rows, int64_t rowLo, int64_t rowHi) {
        float d0 = bound[size_t(s)];
        float d1 = bound[size_t(s) + 1];
        float w0 = projector.p33 - d0 * projector.p23;
        float w1 = projector.p33 - d1 * projector.p23;
        auto range = [&](float ndc0, float ndc1, float scale, float shear, float offset) {
            float a = (ndc0 * w0 + shear * d0 - offset) / scale;
            float b = (ndc1 * w0 + shear * d0 - offset) / scale;
            float c = (ndc0 * w1 + shear * d1 - offset) / scale;
            float d = (ndc1 * w1 + shear * d1 - offset) / scale;
            return Span{std::min(std::min(a, b), std::min(c, d)), std::max(std::max(a, b), std::max(c, d))};
        };
        for (int64_t tx = 0; tx < tilesX; ++tx)
            columns[tx] = range(2.0f * float(tx) / 16 - 1, 2.0f * float(tx + 1) / 16 - 1, projector.p00,
                                projector.p20, projector.p30);
        for (int64_t ty = rowLo; ty <= rowHi; ++ty)
            rows[ty] = range(1 - 2.0f * float(ty) / 9, 1 - 2.0f * float(ty + 1) / 9, projector.p11, projector.p21,
                             projector.p31);
    };

    // The clusters of slice `s` in rows [rowLo, rowHi] that a candidate's
    // sphere reaches, row by row, to `emit`.
    auto binInSlice = [&](const Candidate& candidate, int64_t s, const Span* columns, const Span* rows,
                          int64_t rowLo, int64_t rowHi, auto&& emit) {
        const vec3& c = candidate.center;
        float d = -c.z;
        float r = candidate.radius;
        float reach = r * 1.001f + 0.0001f;
        float lo = std::min(std::max(bound[size_t(s)], d - r), d + r);
        float hi = std::max(std::min(bound[size_t(s) + 1], d + r), lo);
        float m = d < lo ? lo - d : (d > hi ? d - hi : 0.0f);
        float section = std::sqrt(std::max(r * r - m * m, 0.0f));
        auto rect = projector.rect(c, section, lo, hi);
        if (!rect) return;
        int64_t x0 = std::max<int64_t>(floorInto((rect->minX + 1) * 8, 16), 0);
        int64_t x1 = std::min<int64_t>(floorInto((rect->maxX + 1) * 8, 16), 15);
        int64_t y0 = std::max<int64_t>(floorInto((1 - rect->maxY) * 4.5f, 9), rowLo);
        int64_t y1 = std::min<int64_t>(floorInto((1 - rect->minY) * 4.5f, 9), rowHi);
        if (x0 > x1 || y0 > y1) return;
        // The point of a box nearest the centre, lane by lane.
        float z = c.z - clampInto(c.z, -bound[size_t(s) + 1], -bound[size_t(s)]);
        float dz2 = z * z;
        std::array<float, 16> dx2;
        std::array<float, 9> dy2;
        for (int64_t tx = x0; tx <= x1; ++tx) {
            const Span& span = columns[tx];
            float x = clampInto(c.x, span.lo, span.hi) - c.x;
            dx2[size_t(tx)] = x * x;
        }
        for (int64_t ty = y0; ty <= y1; ++ty) {
            const Span& span = rows[ty];
            float y = clampInto(c.y, span.lo, span.hi) - c.y;
            dy2[size_t(ty)] = y * y;
        }
        for (int64_t ty = y0; ty <= y1; ++ty)
            for (int64_t tx = x0; tx <= x1; ++tx)
                if (std::sqrt((dx2[size_t(tx)] + dy2[size_t(ty)]) + dz2) <= reach)
                    emit(uint16_t(clusterIndex(tx, ty, s)));
    };
    auto firstSlice = [&](const Candidate& c) { return slice((-c.center.z - c.radius) * 0.999f); };
    auto lastSlice = [&](const Candidate& c) { return slice((-c.center.z + c.radius) * 1.001f); };

    const size_t count = candidates_.size();
    reaches_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const Candidate& c = candidates_[i];
        const float d = -c.center.z;
        // Wider than the box test's reach, with room for rounding.
        const float margin = c.radius * 1.01f + 0.001f + std::abs(c.center.y) * 0.0001f;
        reaches_[i] = {(d - c.radius) * 0.999f, (d + c.radius) * 1.001f, c.center.y - margin, c.center.y + margin};
    }
    lights.resize(count);
    cellFirst.resize(size_t(clusterCount));
    cellCount.resize(size_t(clusterCount));

    // Binning, the per-cluster limit and the fill in one loop: each batch
    // owns a band of rows of one slice, so it sees every candidate that
    // reaches its clusters, in candidate order, and nobody else counts
    // them. It also copies its share of the lights.
    // On workers each slice is split into bands of rows, so the crowded far
    // slices do not hold up the loop; a band passes over the candidates that
    // cannot reach its rows before their rectangles are made. On one thread
    // the split would only repeat the rectangles of lights that straddle two
    // bands.
    const int64_t bands = onWorkers ? 3 : 1;
    const int64_t binBatches = slices * bands;
    if (binParts_.size() < size_t(binBatches)) binParts_.resize(size_t(binBatches));
    const size_t lightShare = (count + size_t(binBatches) - 1) / size_t(binBatches);
    // Batch b's slice and its first and last row, for the loop and the placing.
    struct Band {
        int64_t s, rowLo, rowHi;
    };
    auto bandOf = [bands](int64_t b) {
        return Band{b / bands, b % bands * tilesY / bands, (b % bands + 1) * tilesY / bands - 1};
    };
    jobs->parallelFor(0, binBatches, 1, "light clusters", [&](int64_t from, int64_t to) {
        for (int64_t b = from; b < to; ++b) {
            const auto [s, rowLo, rowHi] = bandOf(b);
            std::array<Span, tilesX> columns;
            std::array<Span, tilesY> rows;
            spans(s, columns.data(), rows.data(), rowLo, rowHi);
            // The band's rows in view space: a sphere farther than its reach
            // from all of them touches none of its clusters.
            float bandLo = INFINITY;
            float bandHi = -INFINITY;
            for (int64_t ty = rowLo; ty <= rowHi; ++ty) {
                bandLo = std::min(bandLo, rows[size_t(ty)].lo);
                bandHi = std::max(bandHi, rows[size_t(ty)].hi);
            }
            const size_t base = size_t(clusterIndex(0, rowLo, s));
            const size_t owned = size_t(tilesX * (rowHi - rowLo + 1));
            // Counted and listed in this batch's own storage, so batches on
            // other processors never write next to one another.
            std::array<uint16_t, tilesX * tilesY> counts{};
            BinPart& part = binParts_[size_t(b)];
            std::vector<uint32_t> pairs = std::move(part.pairs);
            pairs.clear();
            int64_t dropped = 0;
            // Depths well clear of a slice's bounds settle whether a candidate
            // reaches it; only those near a bound take the slice function.
            const float below = s > 0 ? bound[size_t(s)] : -INFINITY;
            const float above = s < slices - 1 ? bound[size_t(s) + 1] : INFINITY;
            const float skipBelow = below * 0.99f;
            const float skipAbove = above * 1.01f;
            // The candidates that may reach the band, listed without branches
            // in candidate order.
            std::array<uint16_t, maxLights> listed;
            size_t listedCount = 0;
            for (size_t i = 0; i < count; ++i) {
                const Reach& e = reaches_[i];
                listed[listedCount] = uint16_t(i);
                listedCount += size_t(!(e.farEnd < skipBelow) & !(e.nearEnd > skipAbove) & !(e.yHigh < bandLo) &
                                      !(e.yLow > bandHi));
            }
            for (size_t k = 0; k < listedCount; ++k) {
                const size_t i = listed[k];
                const float nearEnd = reaches_[i].nearEnd;
                const float farEnd = reaches_[i].farEnd;
                const Candidate& candidate = candidates_[i];
                if (!(farEnd >= below * 1.01f) && lastSlice(candidate) < s) continue;
                if (!(nearEnd <= above * 0.99f) && firstSlice(candidate) > s) continue;
                binInSlice(candidate, s, columns.data(), rows.data(), rowLo, rowHi, [&](uint16_t cluster) {
                    uint16_t& n = counts[cluster - base];
                    if (n < maxLightsPerCluster) {
                        ++n;
                        pairs.push_back(uint32_t(cluster - base) << 16 | uint32_t(i));
                    } else {
                        ++dropped;
                    }
                });
            }
            std::copy(counts.begin(), counts.begin() + std::ptrdiff_t(owned), cellCount.begin() + std::ptrdiff_t(base));
            std::array<uint16_t, tilesX * tilesY> cursor;
            uint16_t running = 0;
            uint16_t most = 0;
            for (size_t k = 0; k < owned; ++k) {
                cursor[k] = running;
                cellFirst[base + k] = running;
                running = uint16_t(running + counts[k]);
                most = std::max(most, counts[k]);
            }
            std::vector<uint16_t> sorted = std::move(part.indices);
            sorted.resize(pairs.size());
            for (uint32_t pair : pairs) sorted[cursor[pair >> 16]++] = uint16_t(pair);
            part.most = most;
            part.dropped = dropped;
            part.indices = std::move(sorted);
            part.pairs = std::move(pairs);
            for (size_t k = size_t(b) * lightShare; k < std::min(count, size_t(b + 1) * lightShare); ++k)
                lights[k] = input[size_t(candidates_[k].light)];
        }
    });

    int64_t total = 0;
    for (int64_t b = 0; b < binBatches; ++b) total += int64_t(binParts_[size_t(b)].pairs.size());
    if (total <= maxReferences) {
        // Under the reference limit only the per-cluster limit refuses, and
        // the batches applied it; the bands follow one another in cluster
        // order.
        indices.resize(size_t(total));
        uint16_t offset = 0;
        uint16_t most = 0;
        for (int64_t b = 0; b < binBatches; ++b) {
            const BinPart& part = binParts_[size_t(b)];
            const auto [s, rowLo, rowHi] = bandOf(b);
            const size_t base = size_t(clusterIndex(0, rowLo, s));
            for (size_t k = base; k < base + size_t(tilesX * (rowHi - rowLo + 1)); ++k)
                cellFirst[k] = uint16_t(cellFirst[k] + offset);
            std::copy(part.indices.begin(), part.indices.end(), indices.begin() + offset);
            offset = uint16_t(offset + part.indices.size());
            stats.droppedReferences += part.dropped;
            most = std::max(most, part.most);
        }
        stats.maxClusterLights = most;
        stats.lights = int64_t(count);
        stats.references = total;
        return;
    }

    // Over the reference limit the references go in candidate order, so
    // nearer and shadowed lights win both limits; a refused entry is marked
    // for the fill below.
    std::array<Span, slices * tilesX> columns;
    std::array<Span, slices * tilesY> rows;
    for (int64_t s = 0; s < slices; ++s)
        spans(s, columns.data() + s * tilesX, rows.data() + s * tilesY, 0, tilesY - 1);
    if (binned_.size() < count) binned_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint16_t>& out = binned_[i];
        out.clear();
        for (int64_t s = firstSlice(candidates_[i]); s <= lastSlice(candidates_[i]); ++s)
            binInSlice(candidates_[i], s, columns.data() + s * tilesX, rows.data() + s * tilesY, 0, tilesY - 1,
                       [&](uint16_t cluster) { out.push_back(cluster); });
    }
    std::fill(cellCount.begin(), cellCount.end(), uint16_t(0));
    constexpr uint16_t refused = UINT16_MAX;
    int64_t accepted = 0;
    for (size_t i = 0; i < count; ++i) {
        for (uint16_t& cluster : binned_[i]) {
            uint16_t& n = cellCount[cluster];
            if (accepted < maxReferences && n < maxLightsPerCluster) {
                ++n;
                ++accepted;
            } else {
                ++stats.droppedReferences;
                cluster = refused;
            }
        }
    }
    uint32_t running = 0;
    uint16_t most = 0;
    for (size_t c = 0; c < size_t(clusterCount); ++c) {
        cellFirst[c] = uint16_t(running);
        running += cellCount[c];
        most = std::max(most, cellCount[c]);
    }
    stats.maxClusterLights = most;
    indices.resize(size_t(accepted));
    fill_.assign(cellFirst.begin(), cellFirst.end());
    for (size_t i = 0; i < count; ++i)
        for (uint16_t cluster : binned_[i])
            if (cluster != refused) indices[fill_[cluster]++] = uint16_t(i);
    stats.lights = int64_t(count);
    stats.references = accepted;
}

void LightClusters::write(GPUData& data) const {
    for (size_t i = 0; i < lights.size(); ++i) {
        const PunctualLight& l = lights[i];
        float scale = 0;
        float offset = 1;
        if (l.isSpot()) {
            scale = 1 / std::max(l.cosInner - l.cosOuter, 0.0001f);
            offset = -l.cosOuter * scale;
        }
        data.positions[i] = {l.position.x, l.position.y, l.position.z, 1 / (l.range * l.range)};
        data.colors[i] = {l.color.x, l.color.y, l.color.z, scale};
        data.directions[i] = {l.direction.x, l.direction.y, l.direction.z, offset};
    }
    for (size_t c = 0; c < size_t(clusterCount); ++c)
        data.cells[c] = c < cellCount.size() ? uint32_t(cellCount[c]) << 16 | cellFirst[c] : 0;
    for (size_t j = 0; j < indices.size(); ++j) {
        uint32_t& word = data.indices[j / 3];
        uint32_t shift = uint32_t(j % 3) * 10;
        // A word's first index clears it whole, so its top two bits stay zero.
        if (shift == 0) word = 0;
        word = (word & ~(0x3FFu << shift)) | (uint32_t(indices[j]) & 0x3FFu) << shift;
    }
}

} // namespace quarn
