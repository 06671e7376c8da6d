#include "EngineRendering/Lighting/LightClusters.h"

#include "EngineAssets/Components/Lights.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

namespace quarn {

namespace {

bool lightsSomething(const vec3& color) {
    float brightest = std::max(color.x, std::max(color.y, color.z));
    return brightest > 0;
}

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

/// Sorts by `order`, least significant byte first and stable, so equal
/// keys keep their places; bytes the same in every key take no pass.
template <class T>
void sortByOrder(std::vector<T>& items, std::vector<T>& scratch) {
    uint64_t all = ~uint64_t(0);
    uint64_t any = 0;
    for (const T& item : items) {
        all &= item.order;
        any |= item.order;
    }
    const uint64_t varying = all ^ any;
    scratch.resize(items.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (((varying >> shift) & 0xFF) == 0) continue;
        std::array<uint32_t, 256> starts{};
        for (const T& item : items) ++starts[(item.order >> shift) & 0xFF];
        uint32_t sum = 0;
        for (uint32_t& start : starts) sum += std::exchange(start, sum);
        for (const T& item : items) scratch[starts[(item.order >> shift) & 0xFF]++] = item;
        items.swap(scratch);
    }
}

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
            !isFinite(position))
            return;
        into.emplace_back(light, position);
    });
    world.query<SpotLight, GlobalTransform>([&](Entity, const SpotLight& light, const GlobalTransform& transform) {
        const Mat4& m = transform.matrix;
        vec3 direction{-m.c2.x, -m.c2.y, -m.c2.z};
        vec3 position = translationOf(m);
        if ((direction.x == 0 && direction.y == 0 && direction.z == 0) || !isFinite(direction) || !isFinite(position) ||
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

template <class Item, class Tail>
void LightClusters::Stage::run(bool alone, size_t items, Item&& item, Tail&& tail) {
    if (alone) {
        for (size_t k = 0; k < items; ++k) item(k);
        tail();
        return;
    }
    // A stage without items still has its tail run once.
    const size_t claims = std::max<size_t>(items, 1);
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < claims;) {
        if (k < items) item(k);
        if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == claims) {
            tail();
            done.store(claims + 1, std::memory_order_release);
        }
    }
    // Only claimed items are waited for, and an item waits at most for one
    // claimed before it, so however few threads come the stage ends.
    for (int spins = 1; done.load(std::memory_order_acquire) <= claims; ++spins) {
        if (spins % 256 == 0)
            std::this_thread::yield();
        else
            JobSystem::spinPause();
    }
}

void LightClusters::Stages::reset() {
    for (Stage* stage : {&gather, &bin, &place}) {
        stage->next.store(0, std::memory_order_relaxed);
        stage->done.store(0, std::memory_order_relaxed);
    }
}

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

    const size_t inputCount = input.size();
    const bool alone = jobs->isInline() || inputCount < workerLights;
    const size_t gatherItems = (inputCount + size_t(gatherBatch) - 1) / size_t(gatherBatch);
    if (gathered_.size() < inputCount) {
        gathered_.resize(inputCount);
        gatheredReaches_.resize(inputCount);
        gatheredKeys_.resize(inputCount);
        rankOf_.resize(inputCount);
    }
    if (gatherParts_.size() < gatherItems) gatherParts_.resize(gatherItems);
    // On workers each slice's candidates are shared out between items, in
    // proportion to how many the slice had in the last build, so the
    // crowded slices do not hold up the others.
    std::array<size_t, slices + 1> firstItem;
    std::array<uint8_t, slices * maxSharesPerSlice> sliceOfItem;
    firstItem[0] = 0;
    int64_t load = 0;
    for (uint16_t had : sliceLoad_) load += had + 4;
    for (size_t s = 0; s < size_t(slices); ++s) {
        const int64_t wanted = alone ? 1 : (3 * slices * (sliceLoad_[s] + 4) + load / 2) / load;
        const size_t shares = size_t(std::clamp<int64_t>(wanted, 1, maxSharesPerSlice));
        firstItem[s + 1] = firstItem[s] + shares;
        std::fill(sliceOfItem.begin() + std::ptrdiff_t(firstItem[s]), sliceOfItem.begin() + std::ptrdiff_t(firstItem[s + 1]),
                  uint8_t(s));
    }
    const size_t binItems = firstItem[slices];
    if (binParts_.size() < binItems) binParts_.resize(binItems);

    // What the last to finish a stage settles for the stages after it.
    size_t gatheredCount = 0;
    size_t count = 0;
    std::array<float, 17> bound;
    int64_t total = 0;

    // Gathering: each item keeps its visible lights at the start of its own
    // range, in input order, with their reaches and order keys, its nearest
    // and farthest depths and its shadow counts.
    auto gather = [&](size_t item) {
        GatherPart part;
        part.nearest = INFINITY;
        const size_t from = item * size_t(gatherBatch);
        const size_t to = std::min(inputCount, from + size_t(gatherBatch));
        for (size_t i = from; i < to; ++i) {
            const PunctualLight& light = input[i];
            PunctualLight::Sphere sphere = light.boundingSphere();
            vec4 c4 = view * vec4{sphere.center.x, sphere.center.y, sphere.center.z, 1};
            vec3 c{c4.x, c4.y, c4.z};
            float r = sphere.radius;
            if (!(r - c.z > 0) || !isFinite(c) || !std::isfinite(r)) continue;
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
            const uint64_t order = uint64_t(key) << 32 | std::bit_cast<uint32_t>(distance);
            const float d = -c.z;
            const size_t slot = from + size_t(part.count++);
            gathered_[slot] = {int32_t(i), c, r, order};
            gatheredKeys_[slot] = {order, int32_t(i), uint32_t(slot)};
            gatheredReaches_[slot] = {(d - r) * 0.999f, (d + r) * 1.001f};
            part.nearest = std::min(part.nearest, d - r);
            part.farthest = std::max(part.farthest, r + d);
        }
        gatherParts_[item] = part;
    };

    // The candidates in order, with each one's place in it. Gathered order
    // is input order, which the sort keeps among equal keys: the order key,
    // then the input place.
    auto order = [&] {
        sorted_.clear();
        for (size_t item = 0; item < gatherItems; ++item) {
            const auto first = gatheredKeys_.begin() + std::ptrdiff_t(item * size_t(gatherBatch));
            sorted_.insert(sorted_.end(), first, first + gatherParts_[item].count);
        }
        sortByOrder(sorted_, sortScratch_);
        for (size_t k = 0; k < sorted_.size(); ++k) rankOf_[sorted_[k].slot] = uint16_t(std::min(k, count));
    };

    // Once every item has gathered: the number of candidates and the
    // slicing. Over the light limit the order comes first, as only the
    // candidates it keeps count for the slicing; the others reach nothing.
    auto settle = [&] {
        float nearest = INFINITY;
        float farthest = 0;
        for (size_t item = 0; item < gatherItems; ++item) {
            const GatherPart& part = gatherParts_[item];
            gatheredCount += size_t(part.count);
            nearest = std::min(nearest, part.nearest);
            farthest = std::max(farthest, part.farthest);
            shadowedSpots += part.shadowedSpots;
            shadowedPoints += part.shadowedPoints;
        }
        if (gatheredCount == 0) return;
        count = std::min(gatheredCount, size_t(maxLights));
        if (count < gatheredCount) {
            order();
            nearest = INFINITY;
            farthest = 0;
            for (size_t k = 0; k < gatheredCount; ++k) {
                const uint32_t slot = sorted_[k].slot;
                if (k >= count) {
                    gatheredReaches_[slot] = {NAN, NAN};
                    continue;
                }
                const Candidate& c = gathered_[slot];
                nearest = std::min(nearest, -c.center.z - c.radius);
                farthest = std::max(farthest, c.radius - c.center.z);
            }
        }
        near = std::max(nearest, minimumNear);
        float far = std::max(farthest, 1.01f * near);
        sliceScale = 16 / std::log2(far / near);
        bound[0] = 0;
        for (int k = 1; k < 16; ++k) bound[size_t(k)] = near * std::exp2(float(k) / sliceScale);
        bound[16] = far;
        lights.resize(count);
    };

    // A cluster box's x range depends only on its column and slice and its y
    // range only on its row and slice, so the ranges are made once per slice
    // and combined per cluster.
    auto spans = [&](int64_t s, Span* columns, Span* rows) {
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
        for (int64_t ty = 0; ty < tilesY; ++ty)
            rows[ty] = range(1 - 2.0f * float(ty) / 9, 1 - 2.0f * float(ty + 1) / 9, projector.p11, projector.p21,
                             projector.p31);
    };

    // The clusters of slice `s` that a candidate's sphere reaches, row by
    // row, to `emit`.
    auto binInSlice = [&](const Candidate& candidate, int64_t s, const Span* columns, const Span* rows,
                          auto&& emit) {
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
        int64_t y0 = std::max<int64_t>(floorInto((1 - rect->maxY) * 4.5f, 9), 0);
        int64_t y1 = std::min<int64_t>(floorInto((1 - rect->minY) * 4.5f, 9), 8);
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
                    emit(uint8_t(tx + tilesX * ty));
    };
    auto firstSlice = [&](const Candidate& c) { return slice((-c.center.z - c.radius) * 0.999f); };
    auto lastSlice = [&](const Candidate& c) { return slice((-c.center.z + c.radius) * 1.001f); };

    // Binning: the items of one slice share out its gathering items, and
    // each bins the candidates of its own in gathered order. The order is
    // not needed here, so it is made meanwhile; the placing applies it.
    auto bin = [&](size_t b) {
        const int64_t s = sliceOfItem[b];
        const size_t share = b - firstItem[size_t(s)];
        const size_t shares = firstItem[size_t(s) + 1] - firstItem[size_t(s)];
        // Depths well clear of a slice's bounds settle whether a candidate
        // reaches it; only those near a bound take the slice function.
        const float below = s > 0 ? bound[size_t(s)] : -INFINITY;
        const float above = s < slices - 1 ? bound[size_t(s) + 1] : INFINITY;
        const float skipBelow = below * 0.99f;
        const float skipAbove = above * 1.01f;
        BinPart& part = binParts_[b];
        std::vector<uint32_t>& binned = part.binned;
        binned.resize(count + 1);
        // The share's own gathering items, listed without branches; a
        // candidate over the light limit has no reach to compare.
        size_t listedCount = 0;
        for (size_t item = gatherItems * share / shares; item < gatherItems * (share + 1) / shares; ++item) {
            const size_t from = item * size_t(gatherBatch);
            for (size_t j = from; j < from + size_t(gatherParts_[item].count); ++j) {
                const Reach& e = gatheredReaches_[j];
                binned[listedCount] = uint32_t(j);
                listedCount += size_t((e.farEnd >= skipBelow) & (e.nearEnd <= skipAbove));
            }
        }
        part.listed = uint16_t(std::min<size_t>(listedCount, UINT16_MAX));
        std::array<Span, tilesX> columns;
        std::array<Span, tilesY> rows;
        spans(s, columns.data(), rows.data());
        std::array<uint16_t, tilesX * tilesY>& counts = part.counts;
        counts.fill(0);
        part.ends.clear();
        part.clusters.clear();
        size_t kept = 0;
        for (size_t k = 0; k < listedCount; ++k) {
            const uint32_t slot = binned[k];
            const Reach& e = gatheredReaches_[slot];
            const Candidate& candidate = gathered_[slot];
            if (!(e.farEnd >= below * 1.01f) && lastSlice(candidate) < s) continue;
            if (!(e.nearEnd <= above * 0.99f) && firstSlice(candidate) > s) continue;
            const size_t before = part.clusters.size();
            binInSlice(candidate, s, columns.data(), rows.data(), [&](uint8_t cluster) {
                ++counts[cluster];
                part.clusters.push_back(cluster);
            });
            if (part.clusters.size() == before) continue;
            binned[kept++] = slot;
            part.ends.push_back(uint32_t(part.clusters.size()));
        }
        binned.resize(kept);
        part.most = *std::max_element(counts.begin(), counts.end());
    };

    // Per slice, the references the per-cluster limit keeps, and where its
    // indices start: the slices follow one another in cluster order. Unless
    // a slice's items reached one cluster more often than the limit between
    // them, they keep everything.
    auto offsets = [&] {
        for (size_t s = 0; s < size_t(slices); ++s) {
            SlicePart& slice = sliceParts_[s];
            int64_t reached = 0;
            int64_t most = 0;
            for (size_t b = firstItem[s]; b < firstItem[s + 1]; ++b) {
                reached += int64_t(binParts_[b].clusters.size());
                most += binParts_[b].most;
            }
            slice.kept = reached;
            slice.limited = most > maxLightsPerCluster;
            if (slice.limited) {
                slice.kept = 0;
                for (size_t c = 0; c < size_t(tilesX * tilesY); ++c) {
                    int64_t n = 0;
                    for (size_t b = firstItem[s]; b < firstItem[s + 1]; ++b) n += binParts_[b].counts[c];
                    slice.kept += std::min(n, maxLightsPerCluster);
                }
            }
            slice.offset = total;
            total += slice.kept;
        }
        if (total <= maxReferences) indices.resize(size_t(total));
    };

    // Placing one slice: its candidates taken in order, each one's
    // references appended to its clusters, of which the per-cluster limit
    // keeps the first.
    auto place = [&](size_t s) {
        SlicePart& slice = sliceParts_[s];
        const size_t base = size_t(clusterIndex(0, 0, int64_t(s)));
        constexpr size_t owned = size_t(tilesX * tilesY);
        // Lane by lane first, then the running start.
        std::array<uint16_t, owned> reached = binParts_[firstItem[s]].counts;
        for (size_t b = firstItem[s] + 1; b < firstItem[s + 1]; ++b)
            for (size_t c = 0; c < owned; ++c) reached[c] = uint16_t(reached[c] + binParts_[b].counts[c]);
        // Unless the limit may refuse, every cluster keeps all it reached.
        std::array<uint16_t, owned> room = reached;
        int64_t dropped = 0;
        if (slice.limited) {
            for (size_t c = 0; c < owned; ++c) {
                room[c] = std::min(reached[c], uint16_t(maxLightsPerCluster));
                dropped += reached[c] - room[c];
            }
        }
        const uint16_t most = *std::max_element(room.begin(), room.end());
        std::array<uint16_t, owned> cursor;
        uint16_t running = uint16_t(slice.offset);
        for (size_t c = 0; c < owned; ++c) {
            cursor[c] = running;
            running = uint16_t(running + room[c]);
        }
        std::copy(cursor.begin(), cursor.end(), cellFirst.begin() + std::ptrdiff_t(base));
        std::copy(room.begin(), room.end(), cellCount.begin() + std::ptrdiff_t(base));
        slice.dropped = dropped;
        slice.most = most;
        // Places are distinct and below the light limit: marked in bits and
        // read back in order, without the mispredictions of sorting by
        // comparison.
        std::array<uint64_t, maxLights / 64> marked{};
        std::array<uint16_t, maxLights> whose;
        for (size_t b = firstItem[s]; b < firstItem[s + 1]; ++b) {
            const BinPart& part = binParts_[b];
            for (size_t i = 0; i < part.binned.size(); ++i) {
                const uint16_t k = rankOf_[part.binned[i]];
                marked[k >> 6] |= uint64_t(1) << (k & 63);
                whose[k] = uint16_t((b - firstItem[s]) << 12 | i);
            }
        }
        for (size_t w = 0; w < (count + 63) / 64; ++w) {
            for (uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
                const uint16_t k = uint16_t(w * 64 + size_t(std::countr_zero(bits)));
                const BinPart& part = binParts_[firstItem[s] + (whose[k] >> 12)];
                const size_t i = whose[k] & 0xFFFu;
                // Without the limit every cluster has room for all it reached.
                for (size_t j = i > 0 ? part.ends[i - 1] : 0; j < part.ends[i]; ++j) {
                    const uint8_t c = part.clusters[j];
                    if (room[c] == 0) continue;
                    --room[c];
                    indices[cursor[c]++] = k;
                }
            }
        }
    };
    auto copyLights = [&](size_t item, size_t items) {
        const size_t share = (count + items - 1) / items;
        for (size_t k = item * share; k < std::min(count, (item + 1) * share); ++k)
            lights[k] = input[size_t(sorted_[k].light)];
    };

    cellFirst.resize(size_t(clusterCount));
    cellCount.resize(size_t(clusterCount));
    // One loop for the whole build: a stage's items go to whoever comes,
    // and the last to finish a stage settles what the next needs, so the
    // workers pass from stage to stage without leaving the loop.
    stages_.reset();
    // Set once the order is known; copying the lights, the only items that
    // wait for another, are claimed after it.
    std::atomic<bool> ordered{false};
    auto run = [&] {
        stages_.gather.run(alone, gatherItems, gather, settle);
        if (count == 0) return;
        // The order is one item beside the slices' items and is claimed
        // first; the far slices, which hold the most lights, come next, and
        // the copies of the lights, which need the order, last.
        constexpr size_t copies = 8;
        stages_.bin.run(alone, binItems + 1 + copies, [&](size_t item) {
            if (item == 0) {
                if (count == gatheredCount) order();
                ordered.store(true, std::memory_order_release);
            } else if (item <= binItems) {
                bin(binItems - item);
            } else {
                while (!ordered.load(std::memory_order_acquire)) JobSystem::spinPause();
                copyLights(item - binItems - 1, copies);
            }
        }, offsets);
        if (total > maxReferences) return;
        stages_.place.run(alone, size_t(slices), [&](size_t item) { place(size_t(slices) - 1 - item); }, [] {});
    };
    if (alone)
        run();
    else
        jobs->parallelFor(0, jobs->threadCount(), 1, "light clusters", [&](int64_t, int64_t) { run(); });

    if (count == 0) {
        lights.clear();
        indices.clear();
        std::fill(cellFirst.begin(), cellFirst.end(), uint16_t(0));
        std::fill(cellCount.begin(), cellCount.end(), uint16_t(0));
        return;
    }
    stats.lights = int64_t(count);
    for (size_t s = 0; s < size_t(slices); ++s) {
        sliceLoad_[s] = 0;
        for (size_t b = firstItem[s]; b < firstItem[s + 1]; ++b)
            sliceLoad_[s] = uint16_t(std::min(sliceLoad_[s] + binParts_[b].listed, int(UINT16_MAX)));
    }
    if (total <= maxReferences) {
        uint16_t most = 0;
        for (const SlicePart& slice : sliceParts_) {
            stats.droppedReferences += slice.dropped;
            most = std::max(most, slice.most);
        }
        stats.maxClusterLights = most;
        stats.references = total;
        return;
    }

    // Over the reference limit the references go in candidate order, so
    // nearer and shadowed lights win both limits; a refused entry is marked
    // for the fill below.
    std::array<Span, slices * tilesX> columns;
    std::array<Span, slices * tilesY> rows;
    for (int64_t s = 0; s < slices; ++s) spans(s, columns.data() + s * tilesX, rows.data() + s * tilesY);
    if (binned_.size() < count) binned_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const Candidate& candidate = gathered_[sorted_[i].slot];
        std::vector<uint16_t>& out = binned_[i];
        out.clear();
        for (int64_t s = firstSlice(candidate); s <= lastSlice(candidate); ++s)
            binInSlice(candidate, s, columns.data() + s * tilesX, rows.data() + s * tilesY,
                       [&](uint8_t cluster) { out.push_back(uint16_t(clusterIndex(0, 0, s) + cluster)); });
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
    data.count = std::min(lights.size(), GPUData::entries);
    for (size_t i = 0; i < data.count; ++i) {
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
