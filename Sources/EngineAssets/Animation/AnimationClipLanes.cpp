#include "EngineAssets/Animation/AnimationClipLanes.h"

#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationLaneMath.h"
#include "EngineAssets/Animation/AnimationPose.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quarn {

namespace clipLaneMath {

// The hot helpers are forced inline, so the lanes of the two samples of a
// blend interleave instead of waiting on one another's calls.
#define QUARN_LANES_INLINE inline __attribute__((always_inline))

QUARN_LANES_INLINE Row splat(float s) { return Row{s, s, s, s}; }

QUARN_LANES_INLINE Row squareRoot(Row x) {
#if defined(__SSE__)
    return Row(_mm_sqrt_ps(__m128(x)));
#else
    return Row{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

/// 1/√x to within a few parts in 10⁷: the estimate and one Newton step.
QUARN_LANES_INLINE Row inverseRoot(Row x) {
#if defined(__SSE__)
    const Row e = Row(_mm_rsqrt_ps(__m128(x)));
    return e * (splat(1.5f) - splat(0.5f) * x * e * e);
#else
    return splat(1) / squareRoot(x);
#endif
}

/// acos on [0, 1], to about 2·10⁻⁷; the polynomial in pairs (Estrin), so
/// its terms do not wait in one long chain.
QUARN_LANES_INLINE Row arcCosine(Row x) {
    const Row x2 = x * x, x4 = x2 * x2;
    const Row p01 = splat(1.5707963050f) + splat(-0.2145988016f) * x;
    const Row p23 = splat(0.0889789874f) + splat(-0.0501743046f) * x;
    const Row p45 = splat(0.0308918810f) + splat(-0.0170881256f) * x;
    const Row p67 = splat(0.0066700901f) + splat(-0.0012624911f) * x;
    const Row p = (p01 + p23 * x2) + (p45 + p67 * x2) * x4;
    return squareRoot(splat(1) - x) * p;
}

/// sin on [0, π/2], to about 10⁻⁷.
QUARN_LANES_INLINE Row sine(Row x) {
    const Row x2 = x * x, x4 = x2 * x2;
    const Row q01 = splat(-1.6666667e-1f) + splat(8.3333333e-3f) * x2;
    const Row q23 = splat(-1.9841270e-4f) + splat(2.7557319e-6f) * x2;
    const Row p = q01 + (q23 + splat(-2.5052108e-8f) * x4) * x4;
    return x + x * x2 * p;
}

struct QuatRows;
QUARN_LANES_INLINE QuatRows slerp(const QuatRows& a, QuatRows b, Row u);

/// Positions or scales of four lanes: lerped between keys.
struct Vec3Rows {
    Row x, y, z;

    static Vec3Rows rows(const Row* r) { return {r[0], r[1], r[2]}; }
    static Vec3Rows identity() { return {splat(0), splat(0), splat(0)}; }
    static QUARN_LANES_INLINE Vec3Rows between(const Vec3Rows& a, const Vec3Rows& b, Row u) {
        return {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u};
    }
    void set(uint32_t lane, const AnimationSampler& sampler, float time) {
        const vec3 v = sampler.sampleVec3(time);
        x[lane] = v.x;
        y[lane] = v.y;
        z[lane] = v.z;
    }
};

/// Rotations of four lanes: slerped between keys.
struct QuatRows {
    Row x, y, z, w;

    static QuatRows rows(const Row* r) { return {r[0], r[1], r[2], r[3]}; }
    static QuatRows identity() { return {splat(0), splat(0), splat(0), splat(1)}; }
    static QUARN_LANES_INLINE QuatRows between(const QuatRows& a, const QuatRows& b, Row u) { return slerp(a, b, u); }
    void set(uint32_t lane, const AnimationSampler& sampler, float time) {
        const Quat q = sampler.sampleQuat(time);
        x[lane] = q.x();
        y[lane] = q.y();
        z[lane] = q.z();
        w[lane] = q.w();
    }
};

QUARN_LANES_INLINE Row dot(const QuatRows& a, const QuatRows& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

/// Every lane normalised; the identity for a lane of length 0 (or NaN).
QUARN_LANES_INLINE QuatRows normalized(const QuatRows& q) {
    const Row squared = dot(q, q);
    const Mask usable = squared > splat(0);
    const Row s = pick(usable, inverseRoot(squared), splat(0));
    return {q.x * s, q.y * s, q.z * s, pick(usable, q.w * s, splat(1))};
}

/// The sampler's slerp lane by lane: b into a's hemisphere, a linear blend
/// for nearly equal keys, else the sines of the angle; normalised.
QUARN_LANES_INLINE QuatRows slerp(const QuatRows& a, QuatRows b, Row u) {
    Row d = dot(a, b);
    const Mask flip = d < splat(0);
    const Row sign = pick(flip, splat(-1), splat(1));
    b = {b.x * sign, b.y * sign, b.z * sign, b.w * sign};
    d = d * sign;
    const Mask near = d > splat(0.9995f);
    const Row theta = arcCosine(pick(near, splat(0.9995f), d));
    const Row inverseSine = splat(1) / sine(theta);
    Row wa = sine((splat(1) - u) * theta) * inverseSine, wb = sine(u * theta) * inverseSine;
    wa = pick(near, splat(1) - u, wa);
    wb = pick(near, u, wb);
    return normalized({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

/// Lanes of `v` into the vectors at `to` (target 0 is lane 0), where `lanes` has a bit.
QUARN_LANES_INLINE void storeLanes(const Vec3Rows& v, unsigned lanes, vec3* to) {
    Row r[4] = {v.x, v.y, v.z, splat(0)};
    transpose(r[0], r[1], r[2], r[3]);
    for (unsigned lane = 0; lane < 4; ++lane)
        if (lanes >> lane & 1) std::memcpy(static_cast<void*>(&to[lane]), &r[lane], sizeof(vec3));
}

QUARN_LANES_INLINE void storeLanes(const QuatRows& q, unsigned lanes, Quat* to) {
    Row r[4] = {q.x, q.y, q.z, q.w};
    transpose(r[0], r[1], r[2], r[3]);
    for (unsigned lane = 0; lane < 4; ++lane)
        if (lanes >> lane & 1) std::memcpy(static_cast<void*>(&to[lane]), &r[lane], sizeof(Quat));
}

/// The rest transforms of a group's lanes, as rows; zero until loaded.
struct RestRows {
    Vec3Rows position{splat(0), splat(0), splat(0)}, scale = position;
    QuatRows rotation{splat(0), splat(0), splat(0), splat(0)};

    /// Lanes of `count` (at most 4) targets from `from`, the others identity.
    void load(const Transform* from, std::size_t count) {
        Row p[4], q[4], s[4];
        for (std::size_t lane = 0; lane < 4; ++lane) {
            p[lane] = s[lane] = Row{0, 0, 0, 0};
            q[lane] = Row{0, 0, 0, 1};
            if (lane >= count) continue;
            const Transform& t = from[lane];
            std::memcpy(&p[lane], &t.position, sizeof(vec3));
            std::memcpy(&q[lane], &t.rotation, sizeof(Quat));
            std::memcpy(&s[lane], &t.scale, sizeof(vec3));
        }
        transpose(p[0], p[1], p[2], p[3]);
        transpose(q[0], q[1], q[2], q[3]);
        transpose(s[0], s[1], s[2], s[3]);
        position = {p[0], p[1], p[2]};
        rotation = {q[0], q[1], q[2], q[3]};
        scale = {s[0], s[1], s[2]};
    }
};

/// A mask with every bit of the lanes set in `lanes`.
inline Mask laneMask(unsigned lanes) {
    return Mask{lanes & 1 ? -1 : 0, lanes & 2 ? -1 : 0, lanes & 4 ? -1 : 0, lanes & 8 ? -1 : 0};
}

QUARN_LANES_INLINE Vec3Rows pickRows(Mask mask, const Vec3Rows& a, const Vec3Rows& b) {
    return {pick(mask, a.x, b.x), pick(mask, a.y, b.y), pick(mask, a.z, b.z)};
}
QUARN_LANES_INLINE QuatRows pickRows(Mask mask, const QuatRows& a, const QuatRows& b) {
    return {pick(mask, a.x, b.x), pick(mask, a.y, b.y), pick(mask, a.z, b.z), pick(mask, a.w, b.w)};
}

/// Up to this many key-time lists, a sample without a cursor finds each
/// list's segment once, on the stack.
constexpr std::size_t stackSegments = 32;

} // namespace clipLaneMath

using namespace clipLaneMath;

// ---- Building -----------------------------------------------------------

namespace {

/// Key k of a linear or step track as a row: the element (0 padded), a
/// rotation normalised as the sampler does; the zero vector or identity for a
/// track without keys.
inline clipLaneMath::Row laneKey(const AnimationSampler& sampler, AnimationPath path, std::size_t k) {
    using clipLaneMath::Row;
    if (path == AnimationPath::rotation) {
        if (sampler.times.empty()) return Row{0, 0, 0, 1};
        // `Quat::normalized`, written out: a clip is laid out key by key as it is made.
        Row q;
        std::memcpy(&q, &sampler.values[4 * k], sizeof q);
        const Row products = q * q;
        const float squared = ((products[0] + products[1]) + products[2]) + products[3];
        return squared > 0 ? q / clipLaneMath::splat(std::sqrt(squared)) : Row{0, 0, 0, 1};
    }
    if (sampler.times.empty()) return Row{0, 0, 0, 0};
    return Row{sampler.values[3 * k], sampler.values[3 * k + 1], sampler.values[3 * k + 2], 0};
}

/// The FNV-1a hash of a key-time list's size and bits.
uint64_t timesHash(const float* times, std::size_t count) {
    uint64_t hash = 1469598103934665603ull ^ count;
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ std::bit_cast<uint32_t>(times[i])) * 1099511628211ull;
    return hash;
}

} // namespace

AnimationClipLanes::AnimationClipLanes(std::span<const AnimationChannel> channels) {
    // The last channel for each target and path wins; negative targets
    // address nothing. Channels mostly come in target and path order, which
    // needs no sort.
    struct Chosen {
        std::pair<int64_t, int> key;
        const AnimationChannel* channel;
    };
    std::vector<Chosen> chosen;
    chosen.reserve(channels.size());
    bool ordered = true;
    for (const AnimationChannel& channel : channels) {
        if (channel.target < 0) continue;
        const std::pair<int64_t, int> key(channel.target, int(channel.path));
        if (!chosen.empty() && !(chosen.back().key < key)) ordered = false;
        chosen.push_back({key, &channel});
    }
    if (!ordered) {
        std::stable_sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) { return a.key < b.key; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < chosen.size(); ++i)
            if (i + 1 == chosen.size() || chosen[i + 1].key != chosen[i].key) chosen[kept++] = chosen[i];
        chosen.resize(kept);
    }

    // Equal key-time lists become one, found by a hash of their bits, so a
    // clip of many tracks is laid out in time linear in its keys. A list of
    // the same bits as the one before finds what it found; the hash table is
    // filled only once a second list turns up.
    std::unordered_multimap<uint64_t, uint32_t> known;
    bool indexed = false;
    const std::vector<float>* lastTimes = nullptr;
    uint32_t lastSet = 0;
    auto timeSetFor = [&](const std::vector<float>& times) {
        if (lastTimes && lastTimes->size() == times.size() &&
            (times.empty() || std::memcmp(lastTimes->data(), times.data(), times.size() * sizeof(float)) == 0))
            return lastSet;
        lastTimes = &times;
        if (!indexed && !timeSets_.empty()) {
            for (uint32_t i = 0; i < timeSets_.size(); ++i)
                known.emplace(timesHash(times_.data() + timeSets_[i].first, timeSets_[i].count), i);
            indexed = true;
        }
        const uint64_t hash = timesHash(times.data(), times.size());
        for (auto [at, end] = known.equal_range(hash); at != end; ++at) {
            const TimeSet& set = timeSets_[at->second];
            if (set.count == times.size() &&
                std::equal(times.begin(), times.end(), times_.begin() + std::ptrdiff_t(set.first)))
                return lastSet = at->second;
        }
        TimeSet set;
        set.first = uint32_t(times_.size());
        set.count = uint32_t(times.size());
        set.rows = std::max(set.count, 1u);
        set.sorted = std::is_sorted(times.begin(), times.end());
        times_.insert(times_.end(), times.begin(), times.end());
        timeSets_.push_back(set);
        lastSet = uint32_t(timeSets_.size() - 1);
        if (indexed) known.emplace(hash, lastSet);
        return lastSet;
    };

    struct Lane {
        const AnimationChannel* channel[3] = {nullptr, nullptr, nullptr};
    };
    std::size_t groupCount = 0;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const int64_t target = chosen[i].key.first;
        if (i == 0 || target - target % 4 != chosen[i - 1].key.first - chosen[i - 1].key.first % 4) ++groupCount;
    }
    groups_.reserve(groupCount);
    std::vector<std::array<Lane, 4>> lanes;
    lanes.reserve(groupCount);
    for (const auto& [key, channel] : chosen) {
        const int64_t first = key.first - key.first % 4;
        if (groups_.empty() || groups_.back().firstTarget != first) {
            groups_.push_back(Group{});
            groups_.back().firstTarget = first;
            lanes.emplace_back();
        }
        const std::size_t lane = std::size_t(key.first % 4);
        lanes.back()[lane].channel[key.second] = channel;
        groups_.back().animated = uint8_t(groups_.back().animated | (1u << lane));
    }

    // Kinds first, so the interleaved rows of each key-time list can be
    // counted before they are laid out.
    for (std::size_t g = 0; g < groups_.size(); ++g)
        for (int field = 0; field < 3; ++field) {
            Block& block = groups_[g].blocks[field];
            bool cubic = false, same = true;
            std::optional<uint32_t> set;
            std::optional<bool> step;
            for (uint32_t lane = 0; lane < 4; ++lane) {
                const AnimationChannel* c = lanes[g][lane].channel[field];
                if (!c) continue;
                block.lanes = uint8_t(block.lanes | (1u << lane));
                const SamplerInterpolation interpolation = c->sampler.interpolation;
                if (interpolation == SamplerInterpolation::cubicSpline) {
                    cubic = true;
                    continue;
                }
                const uint32_t s = timeSetFor(c->sampler.times);
                const bool isStep = interpolation == SamplerInterpolation::step;
                if ((set && *set != s) || (step && *step != isStep)) same = false;
                set = s;
                step = isStep;
                block.track[lane] = s;
            }
            if (!block.lanes) continue;
            if (cubic) {
                block.kind = Block::Kind::scalar;
            } else if (same) {
                block.kind = Block::Kind::uniform;
                block.timeSet = *set;
                block.step = *step;
                block.within = timeSets_[*set].stride;
                timeSets_[*set].stride += field == int(AnimationPath::rotation) ? 4 : 3;
            } else {
                block.kind = Block::Kind::gathered;
            }
        }

    std::size_t total = 0;
    for (TimeSet& set : timeSets_) {
        set.base = uint32_t(total);
        total += std::size_t(set.rows) * set.stride;
    }
    rows_.assign(total, Row{0, 0, 0, 0});
    for (std::size_t g = 0; g < groups_.size(); ++g)
        for (int field = 0; field < 3; ++field) {
            Block& block = groups_[g].blocks[field];
            const AnimationPath path = AnimationPath(field);
            if (block.kind == Block::Kind::uniform) {
                const TimeSet& set = timeSets_[block.timeSet];
                const bool rotation = path == AnimationPath::rotation;
                std::array<const AnimationSampler*, 4> samplers{};
                for (uint32_t lane = 0; lane < 4; ++lane)
                    if (const AnimationChannel* c = lanes[g][lane].channel[field]) samplers[lane] = &c->sampler;
                // Lanes without a track hold the identity, so every lane
                // computes on finite numbers.
                auto key = [&](uint32_t lane, uint32_t k) {
                    const AnimationSampler* sampler = samplers[lane];
                    if (!sampler) return Row{0, 0, 0, 1};
                    if (!rotation) return laneKey(*sampler, path, k);
                    if (sampler->times.empty()) return Row{0, 0, 0, 1};
                    Row q;
                    std::memcpy(&q, &sampler->values[4 * std::size_t(k)], sizeof q);
                    return q;
                };
                for (uint32_t k = 0; k < set.rows; ++k) {
                    Row* at = &rows_[set.base + std::size_t(k) * set.stride + block.within];
                    // Lane i's key as row i, then each component's row of the four lanes.
                    Row a = key(0, k), b = key(1, k), c = key(2, k), d = key(3, k);
                    transpose(a, b, c, d);
                    if (rotation) {
                        // `laneKey`'s normalising in each lane; the identity stays as it is.
                        const Row squared = ((a * a + b * b) + c * c) + d * d;
                        const Mask usable = squared > splat(0);
                        const Row length = pick(usable, squareRoot(squared), splat(1));
                        a = pick(usable, a / length, splat(0));
                        b = pick(usable, b / length, splat(0));
                        c = pick(usable, c / length, splat(0));
                        d = pick(usable, d / length, splat(1));
                    }
                    at[0] = a;
                    at[1] = b;
                    at[2] = c;
                    if (rotation) at[3] = d;
                }
            } else if (block.kind == Block::Kind::gathered) {
                for (uint32_t lane = 0; lane < 4; ++lane) {
                    const AnimationChannel* c = lanes[g][lane].channel[field];
                    if (!c) continue;
                    const uint32_t s = block.track[lane];
                    block.track[lane] = uint32_t(tracks_.size());
                    tracks_.push_back(Track{s, uint32_t(rows_.size()),
                                            c->sampler.interpolation == SamplerInterpolation::step});
                    for (uint32_t k = 0; k < timeSets_[s].rows; ++k) rows_.push_back(laneKey(c->sampler, path, k));
                }
            } else if (block.kind == Block::Kind::scalar) {
                for (uint32_t lane = 0; lane < 4; ++lane) {
                    const AnimationChannel* c = lanes[g][lane].channel[field];
                    if (!c) continue;
                    block.track[lane] = uint32_t(samplers_.size());
                    samplers_.push_back(c->sampler);
                }
            }
        }
}

// ---- Segments -----------------------------------------------------------

AnimationCursor::Segment AnimationClipLanes::search(const TimeSet& set, float t) const {
    const float* times = times_.data() + set.first;
    const uint32_t n = set.count;
    // As the sampler: a time that is not finite reads as the first key.
    if (n < 2 || !std::isfinite(t) || t <= times[0]) return {0, 0};
    if (t >= times[n - 1]) return {n - 1, 0};
    uint32_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if (t >= times[mid]) lo = mid;
        else hi = mid;
    }
    const float dt = times[lo + 1] - times[lo];
    return {lo, dt > 0 ? (t - times[lo]) / dt : 0.0f};
}

AnimationCursor::Segment AnimationClipLanes::advanced(const TimeSet& set, float t, AnimationCursor::Segment from) const {
    const float* times = times_.data() + set.first;
    const uint32_t n = set.count;
    // Only inside the key range, over ascending times, is the segment the
    // one key whose time is at or before `t` with the next one after it.
    if (!set.sorted || n < 2 || !(t > times[0] && t < times[n - 1])) return search(set, t);
    // A cursor left by other lanes at this address may hold any key: one
    // past this list's keys goes straight to the search.
    uint32_t k = from.key;
    for (int steps = 0; k + 1 < n && steps < 4; ++steps) {
        if (t < times[k]) break;
        if (t < times[k + 1]) {
            const float dt = times[k + 1] - times[k];
            return {k, dt > 0 ? (t - times[k]) / dt : 0.0f};
        }
        ++k;
    }
    return search(set, t);
}

void AnimationClipLanes::bind(AnimationCursor& cursor) const {
    if (cursor.clip_ == this && cursor.segments_.size() == timeSets_.size()) return;
    cursor.clip_ = this;
    cursor.segments_.assign(timeSets_.size(), AnimationCursor::Segment{});
}

void AnimationClipLanes::advance(float t, AnimationCursor& cursor) const {
    bind(cursor);
    for (std::size_t s = 0; s < timeSets_.size(); ++s)
        cursor.segments_[s] = advanced(timeSets_[s], t, cursor.segments_[s]);
}

// ---- Sampling -----------------------------------------------------------

/// The work on one group, for a source of segments (the cursor's, or one
/// search per use).
struct AnimationLaneKernel {
    const AnimationClipLanes& clip;
    float time;

    /// One field of a group: `Field` says how its rows are read, made
    /// between two keys and taken from a lane's own sampler.
    template <class Field, class Segments>
    QUARN_LANES_INLINE Field sample(const AnimationClipLanes::Block& block, Segments&& segment) const {
        using Kind = AnimationClipLanes::Block::Kind;
        if (block.kind == Kind::uniform) {
            const AnimationClipLanes::TimeSet& set = clip.timeSets_[block.timeSet];
            const AnimationCursor::Segment s = segment(block.timeSet);
            const Row* a = clip.rows_.data() + set.base + std::size_t(s.key) * set.stride + block.within;
            const float u = block.step ? 0.0f : s.u;
            // Rotation keys were normalised when laid out.
            if (u == 0) return Field::rows(a);
            return Field::between(Field::rows(a), Field::rows(a + set.stride), splat(u));
        }
        if (block.kind == Kind::gathered) {
            Row a[4], b[4], u = splat(0);
            gather(block, segment, a, b, u);
            transpose(a[0], a[1], a[2], a[3]);
            transpose(b[0], b[1], b[2], b[3]);
            return Field::between(Field::rows(a), Field::rows(b), u);
        }
        Field out = Field::identity();
        for (uint32_t lane = 0; lane < 4; ++lane)
            if (block.lanes >> lane & 1) out.set(lane, clip.samplers_[block.track[lane]], time);
        return out;
    }

    /// Writes every group inside the pose, as `AnimationClip::sample`.
    template <class Segments> void sampleInto(AnimationPose& pose, Segments&& segment) const {
        using Block = AnimationClipLanes::Block;
        const int64_t count = pose.count();
        for (const AnimationClipLanes::Group& group : clip.groups_) {
            if (group.firstTarget >= count) break;
            const int64_t first = group.firstTarget;
            const unsigned inside = count - first >= 4 ? 0xF : (1u << (count - first)) - 1;
            const Block& p = group.blocks[int(AnimationPath::translation)];
            const Block& r = group.blocks[int(AnimationPath::rotation)];
            const Block& s = group.blocks[int(AnimationPath::scale)];
            if (p.lanes) storeLanes(sample<Vec3Rows>(p, segment), p.lanes & inside, &pose.position(first));
            if (r.lanes) storeLanes(sample<QuatRows>(r, segment), r.lanes & inside, &pose.rotation(first));
            if (s.lanes) storeLanes(sample<Vec3Rows>(s, segment), s.lanes & inside, &pose.scale(first));
            for (unsigned lane = 0; lane < 4; ++lane)
                if ((group.animated & inside) >> lane & 1) pose.setAnimated(first + int64_t(lane));
        }
    }

    /// Writes every target of `rest` as `sampleInto` does over a pose
    /// reset to `rest`: the rest only where no track writes.
    template <class Segments>
    void sampleOverRest(std::span<const Transform> rest, AnimationPose& pose, Segments&& segment) const {
        using Block = AnimationClipLanes::Block;
        const int64_t count = int64_t(rest.size());
        int64_t next = 0;
        auto restUpTo = [&](int64_t end) {
            for (; next < end; ++next) pose.setTransform(next, rest[std::size_t(next)]);
        };
        for (const AnimationClipLanes::Group& group : clip.groups_) {
            const int64_t first = group.firstTarget;
            if (first >= count) break;
            restUpTo(first);
            const unsigned inside = count - first >= 4 ? 0xF : (1u << (count - first)) - 1;
            const Block& p = group.blocks[int(AnimationPath::translation)];
            const Block& r = group.blocks[int(AnimationPath::rotation)];
            const Block& s = group.blocks[int(AnimationPath::scale)];
            const Transform* from = rest.data() + first;
            for (unsigned lane = 0; lane < 4; ++lane) {
                if (!(inside >> lane & 1)) continue;
                if (!(p.lanes >> lane & 1)) pose.positions_[std::size_t(first) + lane] = from[lane].position;
                if (!(r.lanes >> lane & 1)) pose.rotations_[std::size_t(first) + lane] = from[lane].rotation;
                if (!(s.lanes >> lane & 1)) pose.scales_[std::size_t(first) + lane] = from[lane].scale;
            }
            if (p.lanes & inside) storeLanes(sample<Vec3Rows>(p, segment), p.lanes & inside, &pose.position(first));
            if (r.lanes & inside) storeLanes(sample<QuatRows>(r, segment), r.lanes & inside, &pose.rotation(first));
            if (s.lanes & inside) storeLanes(sample<Vec3Rows>(s, segment), s.lanes & inside, &pose.scale(first));
            // Groups start at multiples of 4, so a group's bits share one word.
            pose.animated_[std::size_t(first) / 64] |= uint64_t(group.animated & inside) << (first % 64);
            next = std::min(first + 4, count);
        }
        restUpTo(count);
    }

    /// Each lane's two keys and fraction; lanes without a track read the
    /// identity at fraction 0.
    template <class Segments>
    void gather(const AnimationClipLanes::Block& block, Segments&& segment, Row* a, Row* b, Row& u) const {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            if (!(block.lanes >> lane & 1)) {
                a[lane] = b[lane] = Row{0, 0, 0, 1};
                continue;
            }
            const AnimationClipLanes::Track& track = clip.tracks_[block.track[lane]];
            const AnimationCursor::Segment s = segment(track.timeSet);
            const Row* at = clip.rows_.data() + track.offset + s.key;
            const float f = track.step ? 0.0f : s.u;
            a[lane] = at[0];
            b[lane] = f == 0 ? at[0] : at[1];
            u[lane] = f;
        }
    }
};

void AnimationClipLanes::sample(float time, AnimationPose& pose) const {
    const AnimationLaneKernel kernel{*this, time};
    if (timeSets_.size() <= stackSegments) {
        std::array<AnimationCursor::Segment, stackSegments> segments;
        for (std::size_t s = 0; s < timeSets_.size(); ++s) segments[s] = search(timeSets_[s], time);
        kernel.sampleInto(pose, [&](uint32_t s) { return segments[s]; });
    } else {
        kernel.sampleInto(pose, [&](uint32_t s) { return search(timeSets_[s], time); });
    }
}

void AnimationClipLanes::sample(float time, AnimationPose& pose, AnimationCursor& cursor) const {
    advance(time, cursor);
    const AnimationCursor::Segment* segments = cursor.segments_.data();
    AnimationLaneKernel{*this, time}.sampleInto(pose, [&](uint32_t s) { return segments[s]; });
}

void AnimationClipLanes::sampleOverRest(float time, std::span<const Transform> rest, AnimationPose& pose) const {
    const std::size_t targets = rest.size();
    pose.positions_.resize(targets);
    pose.rotations_.resize(targets);
    pose.scales_.resize(targets);
    pose.animated_.assign((targets + 63) / 64, 0);
    const AnimationLaneKernel kernel{*this, time};
    if (timeSets_.size() <= stackSegments) {
        std::array<AnimationCursor::Segment, stackSegments> segments;
        for (std::size_t s = 0; s < timeSets_.size(); ++s) segments[s] = search(timeSets_[s], time);
        kernel.sampleOverRest(rest, pose, [&](uint32_t s) { return segments[s]; });
    } else {
        kernel.sampleOverRest(rest, pose, [&](uint32_t s) { return search(timeSets_[s], time); });
    }
}

const AnimationClipLanes::Group* AnimationClipLanes::group(int64_t firstTarget) const {
    // A clip of every target from 0 up keeps group i at i.
    const std::size_t guess = std::size_t(firstTarget / 4);
    if (guess < groups_.size() && groups_[guess].firstTarget == firstTarget) return &groups_[guess];
    auto at = std::lower_bound(groups_.begin(), groups_.end(), firstTarget,
                               [](const Group& g, int64_t first) { return g.firstTarget < first; });
    return at != groups_.end() && at->firstTarget == firstTarget ? &*at : nullptr;
}

// ---- Blending -----------------------------------------------------------

void sampleAndBlend(std::span<const AnimationBlendInput> inputs, std::span<const Transform> rest, AnimationPose& out) {
    using Group = AnimationClipLanes::Group;
    float total = 0;
    for (const AnimationBlendInput& input : inputs) total += input.weight;
    // As the pose blend: a total that is not a positive finite number leaves the rest pose.
    if (inputs.empty() || rest.empty() || !(total > 0) || !std::isfinite(total)) {
        out.reset(rest);
        return;
    }
    // Every target is written below, the rest where nothing animates it.
    const std::size_t targets = rest.size();
    out.positions_.resize(targets);
    out.rotations_.resize(targets);
    out.scales_.resize(targets);
    out.animated_.assign((targets + 63) / 64, 0);
    auto keepRest = [&](int64_t first, unsigned lanes) {
        for (unsigned lane = 0; lane < 4; ++lane)
            if (lanes >> lane & 1) out.setTransform(first + int64_t(lane), rest[std::size_t(first) + lane]);
    };
    for (const AnimationBlendInput& input : inputs)
        if (input.clip && input.cursor) input.clip->advance(input.time, *input.cursor);

    const int64_t n = int64_t(rest.size());
    for (int64_t first = 0; first < n; first += 4) {
        const std::size_t inside = std::size_t(std::min<int64_t>(4, n - first));
        const unsigned valid = (1u << inside) - 1;
        unsigned animated = 0;
        bool needsRest = false;
        for (const AnimationBlendInput& input : inputs) {
            const Group* g = input.clip ? input.clip->group(first) : nullptr;
            if (g) animated |= g->animated;
            if (!(input.weight > 0)) continue;
            if (!g || (g->blocks[0].lanes & g->blocks[1].lanes & g->blocks[2].lanes & valid) != valid) needsRest = true;
        }
        animated &= valid;
        keepRest(first, valid & ~animated);
        if (!animated) continue;

        // The rest rows, when some weighted input leaves a lane's field to rest.
        RestRows restRows;
        if (needsRest) restRows.load(rest.data() + first, inside);
        Vec3Rows position{splat(0), splat(0), splat(0)}, scale = position;
        QuatRows rotation{splat(0), splat(0), splat(0), splat(0)}, reference{};
        bool firstInput = true;
        for (const AnimationBlendInput& input : inputs) {
            if (!(input.weight > 0)) continue;
            const Row w = splat(input.weight / total);
            const Group* g = input.clip ? input.clip->group(first) : nullptr;
            Vec3Rows p = restRows.position, s = restRows.scale;
            QuatRows r = restRows.rotation;
            if (g) {
                const AnimationLaneKernel kernel{*input.clip, input.time};
                const AnimationCursor::Segment* cached = input.cursor ? input.cursor->segments_.data() : nullptr;
                auto segment = [&](uint32_t set) {
                    return cached ? cached[set] : input.clip->search(input.clip->timeSets_[set], input.time);
                };
                const AnimationClipLanes::Block& bp = g->blocks[int(AnimationPath::translation)];
                const AnimationClipLanes::Block& br = g->blocks[int(AnimationPath::rotation)];
                const AnimationClipLanes::Block& bs = g->blocks[int(AnimationPath::scale)];
                // A lane without a track for a field keeps the rest there.
                if (bp.lanes) {
                    const Vec3Rows sampled = kernel.sample<Vec3Rows>(bp, segment);
                    p = (bp.lanes & valid) == valid ? sampled : pickRows(laneMask(bp.lanes), sampled, p);
                }
                if (br.lanes) {
                    const QuatRows sampled = kernel.sample<QuatRows>(br, segment);
                    r = (br.lanes & valid) == valid ? sampled : pickRows(laneMask(br.lanes), sampled, r);
                }
                if (bs.lanes) {
                    const Vec3Rows sampled = kernel.sample<Vec3Rows>(bs, segment);
                    s = (bs.lanes & valid) == valid ? sampled : pickRows(laneMask(bs.lanes), sampled, s);
                }
            }
            position = {position.x + w * p.x, position.y + w * p.y, position.z + w * p.z};
            scale = {scale.x + w * s.x, scale.y + w * s.y, scale.z + w * s.z};
            if (firstInput) {
                reference = r;
                firstInput = false;
            } else {
                const Row sign = pick(dot(r, reference) < splat(0), splat(-1), splat(1));
                r = {r.x * sign, r.y * sign, r.z * sign, r.w * sign};
            }
            rotation = {rotation.x + w * r.x, rotation.y + w * r.y, rotation.z + w * r.z, rotation.w + w * r.w};
        }
        storeLanes(position, animated, &out.position(first));
        storeLanes(normalized(rotation), animated, &out.rotation(first));
        storeLanes(scale, animated, &out.scale(first));
        // Groups start at multiples of 4, so a group's bits share one word.
        out.animated_[std::size_t(first) / 64] |= uint64_t(animated) << (first % 64);
    }
}

#undef QUARN_LANES_INLINE

} // namespace quarn
