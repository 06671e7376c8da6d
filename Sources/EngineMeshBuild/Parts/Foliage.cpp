/*
 * Builds the geometry of foliage parts as textured leaf cards and reports fields that do not fit a
 * part. `foliageGeometry` settles the look, the card count and its cap, then seeds one generator
 * and passes it to one of three placers: over target parts, as upright tufts, or through an
 * ellipsoid. The placers append four vertices and six indices per card, and `cardVariation` later
 * paints the vertices in groups of four, so that layout must hold. The order and number of random
 * draws decide the result for a name and seed, so adding, dropping or moving a draw changes
 * existing plants.
 */
#include "EngineMeshBuild/Parts/Foliage.h"

#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineAssets/Meshes/MeshVertexLanes.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace quarn::meshbuild {

namespace {

using LeafRandom = MeshBuildLeafPainter::Random;

constexpr uint64_t foliageGolden = SplitMix64::increment;
constexpr uint64_t foliageNameMix = 0xD6E8FEB86659FD93ull;
constexpr float foliageTwoPi = 6.283185f;

// An unset look and one of nothing but white space both come back empty. The view refers to the
// part's own string, so the part must outlive it.
std::string_view trimmedFoliageLook(const MeshBuildPart& part) {
    return part.look ? utf8::trimmingWhiteSpace(*part.look) : std::string_view();
}

// Below two points there is no segment to walk, so such a target is treated as a surface. The
// spine code relies on this when it reads `path[i - 1]`.
bool hasFoliageTargetPath(const MeshBuildFoliageTarget& target) { return target.path.size() >= 2; }

float pathLength(const std::vector<vec3>& path) {
    float total = 0;
    for (std::size_t i = 1; i < path.size(); ++i) total += length(path[i] - path[i - 1]);
    return total;
}

// (H · mix) XOR S: the seed of both generators, before each one's own start.
uint64_t foliageSeedMix(const MeshBuildPart& part) {
    // The name enters the seed so that two parts with the same seed number still grow differently.
    // An unset seed gives the same result as seed 0, and the unsigned products simply wrap.
    const uint64_t h = nameHash(part.name);
    const uint64_t s = part.seed ? uint64_t(*part.seed) * foliageGolden : 0;
    return (h * foliageNameMix) ^ s;
}

// Unscaled weight of one target: spines by the stretch of their length,
// surfaces by their area.
float targetWeight(const MeshBuildFoliageTarget& target, vec2 along, float cs) {
    // The weight doubles as a card count at density 1. A 2 m spine used from 0.35 to 1 with 0.5 m
    // cards weighs 0.65 × 20 / 0.5 = 26.
    if (hasFoliageTargetPath(target)) return (along.y - along.x) * (pathLength(target.path) * 10) / cs;
    // One square metre with 0.5 m cards weighs 2.5 / 0.25 = 10; halving the card size makes four
    // times as many cards.
    return area(target.positions, target.indices) * 2.5f / (cs * cs);
}

// A count rounded half away from zero; NaN or past 64 bits saturates, so
// an absurd request is capped like any large one.
int64_t roundedCardCount(float value) {
    if (std::isnan(value)) return std::numeric_limits<int64_t>::max();
    // No value comes back when the number does not fit 64 bits; a hugely negative one then means
    // no cards, a hugely positive one the maximum.
    return roundToInt64(double(value)).value_or(value < 0 ? 0 : std::numeric_limits<int64_t>::max());
}

int64_t saturatingTimes(int64_t n, int64_t k) {
    // The limit is divided rather than the product tested, because signed overflow is undefined.
    // `k` must be above 0; the caller passes 2 or 4.
    if (n > 0 && n > std::numeric_limits<int64_t>::max() / k) return std::numeric_limits<int64_t>::max();
    return n * k;
}

// Writes one card: corners base-left, base-right, tip-right, tip-left,
// one sprig of the leaf picture picked by two draws, and two triangles.
void addFoliageCard(MeshGeometry& mesh, const std::array<vec3, 4>& corners, const std::array<vec3, 4>& normals,
                    LeafRandom& rng) {
    // Exactly two draws per card, variant then mirror. `foliageTufts` skips and replays them by
    // count and `foliageCanopy` repeats this picking in its own loop, so all three change
    // together.
    const int variant = int(rng.unit() * 4);
    const bool mirrored = rng.unit() < 0.5f;
    // The variant's low bit picks the column and the next bit the row of a 2 × 2 picture: variant
    // 3 covers u and v from 0.5 to 1.
    const float col = float(variant & 1), row = float((variant >> 1) & 1);
    static constexpr float plain[4] = {0, 1, 1, 0}, flipped[4] = {1, 0, 0, 1};
    const float* m = mirrored ? flipped : plain;
    const auto b = uint32_t(mesh.vertices.size());
    for (int i = 0; i < 4; ++i) {
        // The first two corners are the card's base and take the larger v, so a sprig stands with
        // its foot at the bottom of its quarter: for row 0 the base is at 0.5 and the tip at 0.
        const float v = i < 2 ? row * 0.5f + 0.5f : row * 0.5f;
        mesh.vertices.emplace_back(corners[std::size_t(i)], normals[std::size_t(i)],
                                   vec2(col * 0.5f + m[i] * 0.5f, v), vec4(0, 0, 0, 0));
    }
    mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

// `base` is the middle of the lower edge. The card is square only when `side` and `g` are
// perpendicular unit vectors, and the corners come back in the order `addFoliageCard` expects.
std::array<vec3, 4> squareCard(vec3 base, vec3 side, vec3 g, float edge) {
    const vec3 bl = base - side * (edge / 2), br = base + side * (edge / 2);
    return {bl, br, br + g * edge, bl + g * edge};
}

// std::fmin and std::fmax lane by lane without their calls: a NaN lane
// yields the other side's lane. (Which of two zeros comes back does not
// matter below.)
Lanes lowerLanes(Lanes a, Lanes b) { return select(a != a, b, lanesMin(a, b)); }
Lanes higherLanes(Lanes a, Lanes b) { return select(a != a, b, lanesMax(a, b)); }
// The fourth lane is padding; the box fitting below reads only the first three.
Lanes lanesOf(const vec3& v) { return Lanes{v.x, v.y, v.z, 0}; }

// Cards filling the ellipsoid of the part's box, mostly on its shell.
void foliageCanopy(const MeshBuildPart& part, MeshGeometry& mesh, int64_t cards, LeafRandom& rng) {
    // Half the box per axis, with negative sizes taken as positive. The floor of 0.01 keeps the
    // divisions by the squared half size away from zero on a flat box.
    const vec3 h = max(abs(part.size) / 2.0f, vec3(0.01f));
    const float cs = effectiveCardSize(part);
    // Every card is kept: its four vertices and six indices are written in
    // place, the corners' normals four lanes at a time with the operations
    // of `outward` and `normalize` in the same order.
    const std::size_t firstVertex = mesh.vertices.size(), firstIndex = mesh.indices.size();
    // The vertices are sized up front and written by position, so `cards` must already be capped
    // and above 0, as `foliageGeometry` ensures.
    mesh.vertices.resize(firstVertex + 4 * std::size_t(cards));
    mesh.indices.resize(firstIndex + 6 * std::size_t(cards));
    const Vec3Lanes squares = Vec3Lanes::splat(h * h);
    const Lanes zero = splat(0), one = splat(1);
    // A block of cards at a time in passes: the draws, the placement up to
    // the card's facing, its length direction, the corners, then the
    // corners' normals. Each pass is a short chain per card, so the
    // processor overlaps neighbouring cards.
    constexpr int64_t blockCards = 64;
    struct Draws {
        vec3 d1, d2, d3;
        float ua, ub, size, variant, mirror;
    };
    struct Placed {
        vec3 p, nOut, m;
    };
    Draws draws[blockCards];
    Placed placed[blockCards];
    Vec3Lanes cornered[blockCards];
    vec3 lengthwise[blockCards];
    for (int64_t first = 0; first < cards; first += blockCards) {
        const int64_t count = std::min(blockCards, cards - first);
        for (int64_t k = 0; k < count; ++k) {
            Draws& r = draws[k];
            // Draws are made card by card in this fixed order, apart from the lane work, so
            // neither the block size nor the lane width changes which numbers a card receives.
            r.d1 = randomDirection(rng);
            r.ua = rng.unit();
            r.ub = rng.unit();
            r.d2 = randomDirection(rng);
            r.d3 = randomDirection(rng);
            r.size = rng.range(0.75f, 1.25f);
            r.variant = rng.unit();
            r.mirror = rng.unit();
        }
        // Four cards at a time in lanes (a short block repeats its last card
        // in the spare lanes), the operations of `outward` and `normalize`.
        for (int64_t k = 0; k < count; k += 4) {
            int64_t at[4];
            // With six cards in the block, the second group reads cards 4, 5, 5, 5; the copy-out
            // loop stops at `count`, so the repeats are dropped.
            for (int64_t l = 0; l < 4; ++l) at[l] = std::min(k + l, count - 1);
            const Draws &r0 = draws[at[0]], &r1 = draws[at[1]], &r2 = draws[at[2]], &r3 = draws[at[3]];
            const Lanes ua{r0.ua, r1.ua, r2.ua, r3.ua}, ub{r0.ub, r1.ub, r2.ub, r3.ub};
            // The share of the way from centre to surface: about 78 of 100 cards fall between 0.8
            // and 0.97, the rest between 0.05 and 0.8, where the square root favours the outer
            // part.
            const Lanes e = select(ua < splat(0.78f), splat(0.8f) + ub * splat(0.97f - 0.8f),
                                   sqrtLanes(ub) * splat(0.75f) + splat(0.05f));
            const Vec3Lanes d1 = Vec3Lanes::of(r0.d1, r1.d1, r2.d1, r3.d1);
            const Vec3Lanes p{splat(h.x) * d1.x * e, splat(h.y) * d1.y * e, splat(h.z) * d1.z * e};
            // Dividing by the squared half sizes gives the direction of the ellipsoid's surface
            // normal, not the ray from the centre. With half sizes 2, 1, 1 the point (1.4, 0.7, 0)
            // gives (0.35, 0.7, 0), leaning to the short axis.
            const Vec3Lanes q{p.x / squares.x, p.y / squares.y, p.z / squares.z};
            const Lanes qq = dot(q, q), qLength = sqrtLanes(qq);
            // Both sides of a select are computed, so a zero length may divide here and its lane
            // is then discarded. A card practically at the centre has no outward direction and
            // faces straight up.
            const Vec3Lanes nOut = select(qLength > splat(1e-6f),
                                          select(qq > zero, Vec3Lanes{q.x / qLength, q.y / qLength, q.z / qLength}, q),
                                          Vec3Lanes{zero, one, zero});
            const Vec3Lanes d2 = Vec3Lanes::of(r0.d2, r1.d2, r2.d2, r3.d2);
            // The facing is the outward direction with a random tilt and a slight upward pull. The
            // additions of zero spell out the sum with the vector (0, 0.25, 0) lane by lane.
            const Vec3Lanes tilted{(nOut.x + d2.x * splat(0.6f)) + splat(0),
                                   (nOut.y + d2.y * splat(0.6f)) + splat(0.25f),
                                   (nOut.z + d2.z * splat(0.6f)) + splat(0)};
            const Lanes tt = dot(tilted, tilted), tLength = sqrtLanes(tt);
            const Vec3Lanes m =
                select(tt > zero, Vec3Lanes{tilted.x / tLength, tilted.y / tLength, tilted.z / tLength}, tilted);
            for (int64_t l = 0; l < 4 && k + l < count; ++l)
                placed[k + l] = {p.at(uint32_t(l)), nOut.at(uint32_t(l)), m.at(uint32_t(l))};
        }
        // The card's length direction, four cards at a time: `perpendicular`
        // of the leaning direction, else of +x, else +z.
        for (int64_t k = 0; k < count; k += 4) {
            int64_t at[4];
            for (int64_t l = 0; l < 4; ++l) at[l] = std::min(k + l, count - 1);
            const Placed &p0 = placed[at[0]], &p1 = placed[at[1]], &p2 = placed[at[2]], &p3 = placed[at[3]];
            const Vec3Lanes nOut = Vec3Lanes::of(p0.nOut, p1.nOut, p2.nOut, p3.nOut);
            const Vec3Lanes m = Vec3Lanes::of(p0.m, p1.m, p2.m, p3.m);
            const Vec3Lanes d3 = Vec3Lanes::of(draws[at[0]].d3, draws[at[1]].d3, draws[at[2]].d3, draws[at[3]].d3);
            // The length direction leans outward and up, with random scatter strong enough to
            // point some cards sideways or down.
            const Vec3Lanes lean{(nOut.x * splat(0.5f) + splat(0)) + d3.x * splat(0.9f),
                                 (nOut.y * splat(0.5f) + splat(0.7f)) + d3.y * splat(0.9f),
                                 (nOut.z * splat(0.5f) + splat(0)) + d3.z * splat(0.9f)};
            // The lane form of `perpendicular`: it removes the part of `a` along the unit vector
            // `m` and rescales the rest. `kept` marks lanes where enough remained; the others may
            // hold infinities or NaN and must be passed over by the selects below.
            const auto off = [&m](const Vec3Lanes& a, LaneMask& kept) {
                const Lanes d = dot(a, m);
                const Vec3Lanes v{a.x - m.x * d, a.y - m.y * d, a.z - m.z * d};
                const Lanes len = sqrtLanes(dot(v, v));
                kept = len > splat(1e-4f);
                return Vec3Lanes{v.x / len, v.y / len, v.z / len};
            };
            LaneMask leaning, across;
            const Vec3Lanes first = off(lean, leaning);
            const Vec3Lanes second = off({splat(1), splat(0), splat(0)}, across);
            // The last resort of +z is reached when +x itself lies along `m`, and then +z is
            // certain to be nearly square to it.
            const Vec3Lanes g =
                select(leaning, first, select(across, second, Vec3Lanes{splat(0), splat(0), splat(1)}));
            for (int64_t l = 0; l < 4 && k + l < count; ++l) lengthwise[k + l] = g.at(uint32_t(l));
        }
        for (int64_t k = 0; k < count; ++k) {
            const vec3 p = placed[k].p, m = placed[k].m, g = lengthwise[k];
            const float o = cs * draws[k].size;
            // `p` is the middle of the card, so the base lies half a length back along `g`. `g`
            // and `m` are perpendicular unit vectors, which makes `w` exactly half the card's
            // width.
            const vec3 base = p - g * (o / 2), w = cross(g, m) * (o / 2);
            const std::array<vec3, 4> corners = {base - w, base + w, base + w + g * o, base - w + g * o};
            Lanes low = lanesOf(corners[0]), high = low;
            for (const vec3& q : corners) low = lowerLanes(low, lanesOf(q)), high = higherLanes(high, lanesOf(q));
            // Moves the whole card back into the box without bending it: the first term lifts what
            // lies below -h, the second lowers what lies above h. With h 1.5, a card spanning 1.2
            // to 1.7 moves by -0.2 and ends at 1.5.
            const Lanes moved = higherLanes(lanesOf(-h) - low, splat(0)) - higherLanes(high - lanesOf(h), splat(0));
            const vec3 shift{moved[0], moved[1], moved[2]};
            cornered[k] = Vec3Lanes::of(corners[0], corners[1], corners[2], corners[3]) + Vec3Lanes::splat(shift);
        }
        for (int64_t k = 0; k < count; ++k) {
            const int64_t c = first + k;
            const Vec3Lanes& at = cornered[k];
            const vec3 m = placed[k].m;
            const Vec3Lanes q{at.x / squares.x, at.y / squares.y, at.z / squares.z};
            const Lanes qq = dot(q, q), qLength = sqrtLanes(qq);
            const Vec3Lanes away = select(qLength > splat(1e-6f),
                                          select(qq > zero, Vec3Lanes{q.x / qLength, q.y / qLength, q.z / qLength}, q),
                                          Vec3Lanes{zero, one, zero});
            // Each corner gets its own outward normal, taken after the shift into the box, so
            // light rolls across the canopy as over one rounded body. A little of the card's
            // facing keeps neighbouring cards distinguishable.
            const Vec3Lanes bent = away + Vec3Lanes::splat(m * 0.22f);
            const Lanes bb = dot(bent, bent), bLength = sqrtLanes(bb);
            const Vec3Lanes normals =
                select(bb > zero, Vec3Lanes{bent.x / bLength, bent.y / bLength, bent.z / bLength}, bent);
            // One sprig of the leaf picture picked by two draws, as addFoliageCard.
            const int variant = int(draws[k].variant * 4);
            const bool mirrored = draws[k].mirror < 0.5f;
            const float col = float(variant & 1), row = float((variant >> 1) & 1);
            const float left = col * 0.5f + 0 * 0.5f, right = col * 0.5f + 1 * 0.5f;
            // The lanes follow the corner order base-left, base-right, tip-right, tip-left, as do
            // the positions, normals and v values; a different order in one of them would twist
            // the picture.
            const Lanes u = mirrored ? Lanes{right, left, left, right} : Lanes{left, right, right, left};
            const float bottom = row * 0.5f + 0.5f, top = row * 0.5f;
            // The vertices were sized beforehand, so the index comes from the card's number and
            // not from the current vector size.
            const uint32_t b = uint32_t(firstVertex + 4 * std::size_t(c));
            storeVertexLanes(mesh.vertices.data() + b, 4, at, normals, u, Lanes{bottom, bottom, top, top},
                             {zero, zero, zero}, zero);
            const uint32_t two[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            std::memcpy(mesh.indices.data() + firstIndex + 6 * std::size_t(c), two, sizeof two);
        }
    }
}

// Crossed pairs of upright cards standing on the box floor; eleven draws
// per tuft whatever it uses.
void foliageTufts(const MeshBuildPart& part, MeshGeometry& mesh, int64_t count, LeafRandom& rng) {
    const vec3 h = max(abs(part.size) / 2.0f, vec3(0.005f));
    const float cs = effectiveCardSize(part);
    for (int64_t t = 0; t < count; ++t) {
        const float theta = rng.range(0, foliageTwoPi);
        // The square root spreads tufts evenly over the floor; a plain draw would crowd them at
        // the centre.
        const float r = std::sqrt(rng.unit());
        // Tufts reach 0.7 to 1 of the box height and lose up to a quarter towards the rim: in a
        // box 1 m tall, one at the very edge stands 0.525 to 0.75 m.
        const float H = 2 * h.y * rng.range(0.7f, 1.0f) * (1 - 0.25f * r * r);
        const float W = cs * rng.range(0.8f, 1.2f) * 0.5f;
        // Half a turn is enough, since an upright card turned by a further half turn lies in the
        // same plane.
        const float psi = rng.range(0, pi);
        const float a = rng.range(-0.15f, 0.15f), b = rng.range(-0.15f, 0.15f);
        // The four variant and mirror draws come last; each card replays its pair.
        const LeafRandom cardDraws = rng;
        // Seven draws were made above and these four complete the eleven. `pick` starts from the
        // copy taken before them and hands two to each card.
        for (int k = 0; k < 4; ++k) (void)rng.next();
        const vec3 foot(h.x * r * std::cos(theta), -h.y, h.z * r * std::sin(theta));
        const vec3 radial(r * std::cos(theta), 0, r * std::sin(theta));
        LeafRandom pick = cardDraws;
        for (int card = 0; card < 2; ++card) {
            const float phi = card == 0 ? psi : psi + 1.5707963f;
            const float s = std::sin(phi), c = std::cos(phi);
            // The tuft's lean (a, b) is projected on the direction the card faces, so the card
            // tips forwards or backwards while `D` stays horizontal. Both base corners therefore
            // rest on the box floor.
            const float lean = a * c + b * s;
            const vec3 U = normalize(vec3(c * lean, 1, s * lean));
            const vec3 N = normalize(cross(U, vec3(s, 0, -c)));
            const vec3 D = cross(U, N);
            const vec3 bl = foot - D * W, br = foot + D * W;
            const std::array<vec3, 4> corners = {bl, br, br + U * H, bl + U * H};
            std::array<vec3, 4> normals;
            for (std::size_t i = 0; i < 4; ++i) {
                const float above = corners[i].y + h.y;
                // The upward share grows from 0.7 at the floor to 1 at the top of the box, 0.85
                // halfway up. The lower bound on the divisor guards a box with hardly any height.
                const float k = above <= 0 ? 0.7f : 0.7f + 0.3f * std::min(above / std::max(2 * h.y, 0.001f), 1.0f);
                // Normals point mainly up and somewhat away from the middle, with only a trace of
                // the card's own facing, so crossed cards do not show as light and dark planes.
                normals[i] = normalize(vec3(0, k, 0) + radial * 0.45f + N * 0.15f);
            }
            addFoliageCard(mesh, corners, normals, pick);
        }
    }
}

// Cards sprouting from the stored targets: over surfaces by area, along
// the outer stretch of sweep spines with a card at the tip.
void foliageOnTargets(const MeshBuildPart& part, MeshGeometry& mesh, int64_t cards, LeafRandom& rng) {
    const std::vector<MeshBuildFoliageTarget>& targets = part.foliageTargets;
    const float cs = effectiveCardSize(part);
    const vec2 along = foliageAlong(part);
    const float from = along.x, to = along.y;

    std::vector<float> weights;
    float total = 0;
    for (const MeshBuildFoliageTarget& target : targets) {
        // The same weights set the default card count in `requestedFoliageCards`, so without a cap
        // or an explicit count each target receives roughly its own weight times the density.
        weights.push_back(targetWeight(target, along, cs));
        total += weights.back();
    }

    // These bounds describe the leaf cloud as a whole; spine cards bend their normals away from
    // its centre, while surface cards use the surface's normals instead.
    vec3 low(INFINITY), high(-INFINITY);
    bool any = false;
    for (const MeshBuildFoliageTarget& target : targets) {
        if (hasFoliageTargetPath(target)) {
            const float L = std::max(pathLength(target.path), 1e-6f);
            float run = 0;
            for (std::size_t i = 0; i < target.path.size(); ++i) {
                if (i > 0) run += length(target.path[i] - target.path[i - 1]);
                // Spine points well before the leafy stretch are left out, since a long bare trunk
                // would drag the centre of the cloud down. The 0.05 margin keeps points just ahead
                // of the start.
                if (run / L < from - 0.05f) continue;
                low = min(low, target.path[i] - vec3(0.6f * cs));
                high = max(high, target.path[i] + vec3(0.6f * cs));
                any = true;
            }
        } else {
            for (const vec3& p : target.positions) low = min(low, p), high = max(high, p), any = true;
        }
    }
    if (!any) low = high = vec3(0);
    // Each half extent is at least one card size, so a flat or single-point cloud cannot lead to a
    // division by zero in `outward`.
    const vec3 centre = (low + high) / 2.0f, half = max((high - low) / 2.0f, vec3(cs));
    auto outward = [centre, half](vec3 q) {
        const vec3 d = (q - centre) / (half * half);
        return length(d) > 1e-6f ? normalize(d) : vec3(0, 1, 0);
    };

    int64_t remaining = cards;
    for (std::size_t ti = 0; ti < targets.size(); ++ti) {
        const MeshBuildFoliageTarget& target = targets[ti];
        const float share = weights[ti] / std::max(total, 1e-6f);
        // The last target takes whatever is left, so rounding loses no cards: ten cards over three
        // equal targets become 3, 3 and 4. The minimum stops earlier targets from taking more than
        // remain.
        int64_t n = ti + 1 == targets.size() ? remaining
                                             : std::min(remaining, roundedCardCount(share * float(cards)));
        if (n <= 0) continue;
        if (!hasFoliageTargetPath(target)) {
            // Only whole triangles inside the vertex list take part.
            std::vector<std::array<uint32_t, 3>> triangles;
            std::vector<float> cumulative;
            float sum = 0;
            for (std::size_t i = 0; i + 2 < target.indices.size(); i += 3) {
                const uint32_t a = target.indices[i], b = target.indices[i + 1], c = target.indices[i + 2];
                // An index past the positions would read outside the list, so the triangle is
                // skipped, just as `area` skips it when weighing the target.
                if (a >= target.positions.size() || b >= target.positions.size() || c >= target.positions.size())
                    continue;
                const vec3 p0 = target.positions[a];
                sum += 0.5f * length(cross(target.positions[b] - p0, target.positions[c] - p0));
                triangles.push_back({a, b, c});
                cumulative.push_back(sum);
            }
            // Catches an empty list, zero area and NaN. It comes before `remaining` is lowered, so
            // the unused cards stay available to the last target.
            if (!(sum > 0)) continue;
            remaining -= n;
            auto normalAt = [&target](uint32_t i) { return i < target.normals.size() ? target.normals[i] : vec3(0); };
            for (int64_t k = 0; k < n; ++k) {
                const float x = rng.unit() * sum;
                std::size_t pick = 0;
                if (triangles.size() > 1) {
                    // Picks a triangle in proportion to its area: areas 1 and 3 give running sums
                    // 1 and 4, so a value of 2.5 finds the second. The cap below covers a search
                    // that runs off the end.
                    pick = std::size_t(std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
                    pick = std::min(pick, triangles.size() - 1);
                }
                float s = rng.unit(), t = rng.unit();
                // Two free draws cover a parallelogram; folding the far half back keeps the point
                // in the triangle and the spread even. Draws 0.7 and 0.6 become 0.3 and 0.4,
                // leaving 0.3 for the first corner.
                if (s + t > 1) s = 1 - s, t = 1 - t;
                const std::array<uint32_t, 3>& tri = triangles[pick];
                const float w0 = 1 - s - t;
                const vec3 P = target.positions[tri[0]] * w0 + target.positions[tri[1]] * s +
                               target.positions[tri[2]] * t;
                const vec3 mixed = normalAt(tri[0]) * w0 + normalAt(tri[1]) * s + normalAt(tri[2]) * t;
                // Missing normals count as zero vectors, so a target without normals, or with
                // opposed ones that cancel, grows its cards as if the surface faced up.
                const vec3 n0 = length(mixed) > 1e-6f ? normalize(mixed) : vec3(0, 1, 0);
                const vec3 d1 = randomDirection(rng);
                const vec3 m = normalize(n0 + d1 * 0.45f + vec3(0, 0.1f, 0));
                const vec3 d2 = randomDirection(rng);
                // `g` runs mostly upwards within the card's plane. When it lies too close to `m`
                // the +x axis is tried, then +z, so the card always has a length direction.
                const vec3 g = perpendicular(d2 * 0.9f + vec3(0, 0.8f, 0), m)
                                   .value_or(perpendicular(vec3(1, 0, 0), m).value_or(vec3(0, 0, 1)));
                const float ell = cs * rng.range(0.75f, 1.2f);
                // The card is lifted slightly off the surface, by at most 0.03, to keep it from
                // lying in the same plane. About a third of its length reaches back past the
                // chosen point, which hides the base.
                const vec3 base = P + n0 * std::min(0.08f * cs, 0.03f) - g * (0.35f * ell);
                const vec3 normal = normalize(n0 + m * 0.4f);
                // All four corners share one normal close to the surface's, so the leaves are lit
                // like the wall or body they cover.
                addFoliageCard(mesh, squareCard(base, cross(g, m), g, ell), {normal, normal, normal, normal}, rng);
            }
            continue;
        }
        remaining -= n;
        const std::vector<vec3>& path = target.path;
        // `run[i]` is the distance along the spine up to point i; positions are looked up by
        // length, so unevenly spaced points do not bunch the cards.
        std::vector<float> run(path.size(), 0);
        for (std::size_t i = 1; i < path.size(); ++i) run[i] = run[i - 1] + length(path[i] - path[i - 1]);
        const float L = std::max(run.back(), 1e-6f);
        // Tangent and radius lists may be shorter than the path; entries past their end read as
        // zero, which leads to the upward direction below or to a spine without thickness.
        auto tangentAt = [&target](std::size_t i) { return i < target.tangents.size() ? target.tangents[i] : vec3(0); };
        auto radiusAt = [&target](std::size_t i) { return i < target.radii.size() ? target.radii[i] : 0.0f; };
        for (int64_t j = 0; j < n; ++j) {
            // When the stretch reaches the end, the last card is placed exactly on the tip so that
            // the branch does not end bare. A single card therefore goes to the tip.
            const bool tip = j == n - 1 && to >= 0.999f;
            // The stretch is cut into `n` equal slots with one random place in each, which avoids
            // gaps and clumps. From 0.35 to 1 with four cards, the second card and a draw of 0.5
            // give 0.35 + 0.65 × 0.375, about 0.594. The tip card makes no draw here.
            const float f = tip ? 1.0f : from + (to - from) * std::min((rng.unit() + float(j)) / float(n), 1.0f);
            const float at = f * L;
            std::size_t i = 1;
            while (i + 1 < path.size() && run[i] < at) ++i;
            // Repeated points give a segment of no length; the small divisor and the clamp keep
            // the blend between 0 and 1.
            const float blend = std::clamp((at - run[i - 1]) / std::max(run[i] - run[i - 1], 1e-6f), 0.0f, 1.0f);
            const vec3 position = path[i - 1] + (path[i] - path[i - 1]) * blend;
            const float r = radiusAt(i - 1) + (radiusAt(i) - radiusAt(i - 1)) * blend;
            const vec3 bent = tangentAt(i - 1) + (tangentAt(i) - tangentAt(i - 1)) * blend;
            const vec3 T = length(bent) > 1e-6f ? normalize(bent) : vec3(0, 1, 0);
            const vec3 d = randomDirection(rng);
            vec3 out = perpendicular(d + vec3(0, 0.3f, 0), T).value_or(vec3(1, 0, 0));
            // At the tip the side direction is as near to straight up as the spine allows; a
            // vertical spine has no such direction and keeps the random one.
            if (tip) out = perpendicular(vec3(0, 1, 0), T).value_or(out);
            // The length draw is set aside at this place in the sequence and used further down
            // through the copy. The skip that follows moves the main generator past it, so the
            // number is not used twice.
            LeafRandom lengthDraw = rng;
            (void)rng.next();
            vec3 g;
            if (tip) {
                // The tip card carries on along the spine, while the others turn outwards and
                // slightly up and take one more random direction.
                g = normalize(T + out * 0.2f);
            } else {
                const vec3 d3 = randomDirection(rng);
                g = normalize(T * 0.55f + out * 0.85f + vec3(0, 0.3f, 0) + d3 * 0.3f);
            }
            const vec3 d4 = randomDirection(rng);
            const vec3 m = perpendicular(out * 0.4f + vec3(0, 0.8f, 0) + d4 * 0.45f, g)
                               .value_or(perpendicular(T, g).value_or(vec3(0, 1, 0)));
            const float ell = cs * lengthDraw.range(0.75f, 1.2f);
            // The base sits at 0.6 of the radius, beneath the bark, and a little back along the
            // card, so no gap shows between leaf and branch.
            const vec3 base = position + out * (0.6f * r) - g * (0.08f * ell);
            const std::array<vec3, 4> corners = squareCard(base, cross(g, m), g, ell);
            std::array<vec3, 4> normals;
            for (std::size_t q = 0; q < 4; ++q) normals[q] = normalize(outward(corners[q]) + m * 0.35f);
            addFoliageCard(mesh, corners, normals, rng);
        }
    }
}

} // namespace

// No look and a name that is not a leaf look both give nothing; `foliageFieldWarnings` tells the
// two apart by testing the trimmed text itself.
std::optional<MeshBuildLeafLook> leafLook(const MeshBuildPart& part) {
    const std::string_view look = trimmedFoliageLook(part);
    if (look.empty()) return std::nullopt;
    return leafLookNamed(look);
}

std::optional<MeshBuildLeafLook> resolvedLeafLook(const MeshBuildPart& part) {
    if (std::optional<MeshBuildLeafLook> look = leafLook(part)) return look;
    // A foliage part always ends up with a leaf look, even when it names an unknown one; other
    // shapes get one only by naming it.
    if (part.shape == MeshBuildShape::foliage) return MeshBuildLeafLook::broadleaf;
    return std::nullopt;
}

float effectiveCardSize(const MeshBuildPart& part) {
    // Sizes that are not finite or not above 0.005 fall through to the look's default. The lower
    // limit matters because card counts divide by the square of this value.
    if (part.cardSize && std::isfinite(*part.cardSize) && *part.cardSize > 0.005f) return *part.cardSize;
    if (!trimmedFoliageLook(part).empty())
        if (std::optional<MeshBuildLeafLook> look = leafLook(part)) return defaultCardSize(*look);
    // Reached by a part without a recognised leaf look, including foliage that will be drawn as
    // broadleaf.
    return 0.45f;
}

vec2 foliageAlong(const MeshBuildPart& part) {
    // The pair is taken whole or not at all: [0.5, 1.2] is not trimmed to 1 but replaced by the
    // default.
    if (part.along && std::isfinite(part.along->x) && std::isfinite(part.along->y) && 0 <= part.along->x &&
        part.along->x < part.along->y && part.along->y <= 1)
        return *part.along;
    return defaultFoliageAlong;
}

std::vector<std::string> foliageFieldWarnings(const MeshBuildPart& part) {
    std::vector<std::string> warnings;
    const std::string shape(EnumText<MeshBuildShape>::name(part.shape));
    auto joined = [](const std::vector<std::string_view>& names) {
        std::string text;
        for (std::string_view name : names) text += (text.empty() ? "" : ", ") + std::string(name);
        return text;
    };
    // An empty `on` list counts as unset, the same test `foliageGeometry` uses to choose between
    // targets and the box.
    const bool onSet = part.on && !part.on->empty();
    if (part.shape == MeshBuildShape::foliage) {
        const std::string_view look = trimmedFoliageLook(part);
        if (!look.empty() && !leafLookNamed(look)) {
            const bool grass = lookNamed(look) == MeshBuildLook::grass;
            warnings.push_back("foliage needs a leaf look (" + leafLookNameList() + "); '" + std::string(look) +
                               "' isn't one" + (grass ? " (grassBlades is the leaf look for grass)" : "") +
                               ", so broadleaf was used");
        }
        if (part.cardSize && !(std::isfinite(*part.cardSize) && *part.cardSize > 0.005f))
            warnings.push_back("cardSize must be a number of meters > 0.005");
        if (part.density && !(std::isfinite(*part.density) && *part.density > 0))
            warnings.push_back("density must be a number > 0 (1 = a full canopy)");
        if (part.count && *part.count < 0) warnings.push_back("count must be ≥ 0 cards");
        // A pair that comes back changed was rejected, so this check cannot drift from the rules
        // in `foliageAlong`.
        if (part.along && foliageAlong(part) != *part.along)
            warnings.push_back("along must be [from, to] fractions of the length with 0 ≤ from < to ≤ 1; "
                               "[0.35, 1] was used");
        if (part.along && !onSet) warnings.push_back("along only matters with on (where on the branches leaves grow)");
        if (onSet && part.size != vec3(1, 1, 1))
            warnings.push_back(
                "size is unused when foliage grows on other parts (the leaves follow them); leave it out");
    } else {
        // Fields are listed because they are present, whatever their value, and share one warning
        // per part.
        std::vector<std::string_view> set;
        if (part.cardSize) set.push_back("cardSize");
        if (part.count) set.push_back("count");
        if (part.density) set.push_back("density");
        if (part.seed) set.push_back("seed");
        if (part.on) set.push_back("on");
        if (part.along) set.push_back("along");
        if (!set.empty()) warnings.push_back(joined(set) + " only shape foliage parts; this " + shape + " ignores it");
    }
    if (part.shape == MeshBuildShape::sweep) {
        // A ribbon of 0 passes this test but does not count as a width in the next one, so an open
        // sweep with ribbon 0 and no profile gets the second warning. An invalid ribbon gets only
        // the first.
        if (part.ribbon && !(std::isfinite(*part.ribbon) && *part.ribbon >= 0))
            warnings.push_back("ribbon must be a width in meters > 0");
        else if (part.open.value_or(false) && !(part.profile && !part.profile->empty()) &&
                 !(part.ribbon && *part.ribbon > 0))
            warnings.push_back("open needs a profile (the open curve across the strip) or a ribbon width; a 0.05 m "
                               "flat strip was used");
    } else {
        std::vector<std::string_view> set;
        if (part.ribbon) set.push_back("ribbon");
        if (part.open) set.push_back("open");
        if (!set.empty()) warnings.push_back(joined(set) + " only shape sweep parts; this " + shape + " ignores it");
    }
    // Groups are exempt along with the three shapes that can show a leaf picture properly.
    if (part.shape != MeshBuildShape::foliage && part.shape != MeshBuildShape::sweep &&
        part.shape != MeshBuildShape::plane && part.shape != MeshBuildShape::group && leafLook(part))
        warnings.push_back("a leaf look is a cut-out picture for foliage, ribbons and planes; on this " + shape +
                           " it maps one sprig over the whole shape");
    return warnings;
}

int64_t requestedFoliageCards(const MeshBuildPart& part, MeshBuildLeafLook look) {
    // An explicit count overrides size, density and targets, and a negative one means none. The
    // result is not capped here, so the caller can quote the requested number.
    if (part.count) return std::max<int64_t>(*part.count, 0);
    const float cs = effectiveCardSize(part);
    const float d = part.density && std::isfinite(*part.density) && *part.density > 0 ? *part.density : 1.0f;
    if (!part.foliageTargets.empty()) {
        const vec2 along = foliageAlong(part);
        float sum = 0;
        for (const MeshBuildFoliageTarget& target : part.foliageTargets) sum += targetWeight(target, along, cs);
        return roundedCardCount(d * sum);
    }
    const float a = std::fabs(part.size.x) / 2, b = std::fabs(part.size.y) / 2, c = std::fabs(part.size.z) / 2;
    // For upright looks the number counts tufts, by the area of the floor ellipse. A 1 × 1 m floor
    // with 0.5 m cards gives 2.5 × pi × 0.25 / 0.25, about 7.85, so 8 tufts.
    if (isUpright(look)) return roundedCardCount(c * (d * 2.5f * pi * a) / (cs * cs));
    const float p = 1.6075f;
    const float ap = std::pow(a, p), bp = std::pow(b, p), cp = std::pow(c, p);
    // Approximates the surface of an ellipsoid from its half axes; the factor is 4 pi and the
    // outer exponent is 1 / p. For half axes of 1 it gives the sphere's 12.566, which with 0.45 m
    // cards asks for 279 cards.
    const float S = 12.56637f * std::pow((ap * bp + ap * cp + bp * cp) / 3, 0.622084f);
    return roundedCardCount(d * 4.5f * S / (cs * cs));
}

std::optional<MeshGeometry> foliageGeometry(const MeshBuildPart& part, std::vector<std::string>& warnings) {
    // Copied before any early return, so the caller sees these warnings even when no geometry
    // results.
    for (const std::string& w : part.foliageContextWarnings) warnings.push_back(w);
    const MeshBuildLeafLook look = resolvedLeafLook(part).value_or(MeshBuildLeafLook::broadleaf);
    const bool targets = !part.foliageTargets.empty();
    // Triangles per counted item: an upright look in a box makes tufts of two crossed cards, but
    // on targets it grows as single cards like any other look.
    const int64_t t = isUpright(look) && !targets ? 4 : 2;
    const int64_t n = requestedFoliageCards(part, look);
    const int64_t cap = maxFoliageTriangles / t;
    int64_t cards = n;
    if (n > cap) {
        // The message quotes the uncapped request; the saturating product keeps an enormous count
        // from overflowing.
        warnings.push_back(std::to_string(n) + " cards would be " + std::to_string(saturatingTimes(n, t)) +
                           " triangles; capped at " + std::to_string(cap) + " cards (" +
                           std::to_string(maxFoliageTriangles) +
                           " triangles): use bigger cards (cardSize), a lower density or split it");
        cards = cap;
    } else if (n < 1) {
        return std::nullopt;
    }
    const bool onSet = part.on && !part.on->empty();
    // A part meant to grow on others, with none of them available, yields nothing instead of
    // filling its own box.
    if (onSet && !targets) return std::nullopt;

    const uint64_t seed = foliageSeedMix(part);
    LeafRandom rng(seed * foliageGolden + 0x12345678ull);
    MeshGeometry mesh;
    // Two vertices and three indices per triangle hold for both kinds: a card needs 4 and 6, a
    // tuft 8 and 12.
    mesh.vertices.reserve(std::size_t(2 * t * cards));
    mesh.indices.reserve(std::size_t(3 * t * cards));
    if (onSet) foliageOnTargets(part, mesh, cards, rng);
    else if (isUpright(look)) foliageTufts(part, mesh, cards, rng);
    else foliageCanopy(part, mesh, cards, rng);
    // Happens when the targets hold no usable triangles or spines; the caller gets no value
    // instead of an empty mesh.
    if (mesh.indices.empty()) return std::nullopt;
    // The count comes from the vertices written, not from `cards`: a tuft holds two painted cards,
    // and targets may have used fewer than requested.
    mesh.paint = cardVariation(int64_t(mesh.vertices.size() / 4), seed);
    return mesh;
}

std::vector<VertexPaint> cardVariation(int64_t cardCount, uint64_t seed) {
    // A separate starting state gives the colours their own sequence, so changing the number of
    // colour draws leaves the placement of cards untouched.
    LeafRandom rng((seed ^ 0x5EEDCA4Dull) * foliageGolden + 0x12345678ull);
    std::vector<VertexPaint> paint(std::size_t(std::max<int64_t>(cardCount, 0)) * 4);
    for (std::size_t at = 0; at < paint.size(); at += 4) {
        const float d = rng.range(0.88f, 1.12f), f = rng.range(-1, 1), s = rng.range(0.92f, 1.08f);
        // `d` scales the whole card's brightness and `f` shifts its hue: with d at 1, an f of 1
        // gives (1.06, 1.015, 0.93), towards yellow, and -1 gives (0.94, 0.985, 1.07), towards
        // blue.
        const VertexPaint entry{vec4(d * (1 + 0.06f * f), d * (1 + 0.015f * f), d * (1 - 0.07f * f), 1),
                                vec4(s, 1, 1, 0)};
        // The four corners share one entry, so a card differs from its neighbours but has no
        // gradient of its own.
        for (std::size_t k = 0; k < 4; ++k) paint[at + k] = entry;
    }
    return paint;
}

vec3 randomDirection(LeafRandom& rng) {
    // An even height and an even angle give directions spread evenly over the sphere. Each call
    // takes two draws, height first.
    const float y = rng.range(-1, 1), phi = rng.range(0, foliageTwoPi);
    // The lower bound of 0 keeps a rounding error near the poles from reaching the square root as
    // a negative number.
    const float rho = std::sqrt(std::max(1 - y * y, 0.0f));
    return vec3(rho * std::cos(phi), y, rho * std::sin(phi));
}

// `n` must have unit length, or the subtraction leaves part of it behind. Nothing is returned when
// `a` is zero, nearly parallel to `n`, or holds NaN, so each caller supplies a fallback.
std::optional<vec3> perpendicular(const vec3& a, const vec3& n) {
    const vec3 v = a - n * dot(a, n);
    const float len = length(v);
    if (len > 1e-4f) return v / len;
    return std::nullopt;
}

float area(const std::vector<vec3>& positions, const std::vector<uint32_t>& indices) {
    float total = 0;
    // Indices left over after the last whole triangle are ignored, and a list shorter than three
    // gives 0.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
        total += 0.5f * length(cross(positions[b] - positions[a], positions[c] - positions[a]));
    }
    return total;
}

const std::string& foliageDoc() {
    // Built once, on first use, with the current leaf look names placed between the two halves.
    // The numbers quoted in the text, such as the [0.35, 1] default and the triangles per card and
    // tuft, must be updated when the code changes them.
    static const std::string text = std::string(
        R"doc(Foliage and plants: shape "foliage" scatters leaf cards (quads cut out by a leaf look, double-sided, alpha cutout incl. shadows, normals bent outward from the whole cloud so it shades like one rounded volume). Leaf looks: )doc") +
        leafLookNameList() +
        R"doc( (color tints them; leave color out for their own). Without `on`, tree looks fill the ellipsoid of `size` (cards mostly on its shell facing out, some inside); grassBlades, flowers and fern stand crossed tufts on the floor of the box, size.y tall. With `on` ("Branch" or ["Branch A","Twig B"]) cards sprout from the outer part of those sweeps (`along` [from,to] of their length, default [0.35,1]) or cover any other part's surface (ivy on a wall); then size is unused. cardSize m (default 0.35-0.6 per look), density (default 1 = full; 0.5 sparse) or count (exact cards), seed. Each card is 2 triangles (a tuft 4): results give `triangles`; keep a whole tree under about 15k. Crown: {"name":"Crown","shape":"foliage","look":"oakLeaves","parent":"Trunk","position":[0,4,0],"size":[3,2.4,3]}. Tips: put a crown where the branches end (cards touch them) and/or "on" the twigs; use bark look on tapered sweeps for wood (no noise deform needed: the bark normal map gives the relief). Ribbons: a sweep with `ribbon` w (a flat strip w m wide, times radii) or `profile` + `open`:true (an open curve, e.g. a V-fold) is a double-sided surface with no caps: grass blades, leaves on stems, fronds, straps, cloth strips, sail sections. A leaf look on a ribbon or a plane maps one sprig along it (base at the path's start): a fern ribbon is a frond. Frond: {"shape":"sweep","path":[[0,0,0],[0.1,0.35,0],[0.35,0.55,0]],"ribbon":0.22,"radii":[0.6,1,0.5],"look":"fern"}. Game-ready plants (builds with foliage or leaf looks): they sway in the scene's wind (SceneEnvironment.wind: direction, strength, gustiness; set it with component.setField "SceneEnvironment.wind.strength"): the whole plant bends from its base at y=0 and leaves flutter; pots, rocks and other non-sweep parts stay still; file-level "wind" scales it (0 = still). Imports also make detail levels: level 1 half the cards (larger) and other parts with fewer segments, level 2 a quarter, then an impostor (3 crossed quads with baked pictures of the plant, 6 triangles); parts with equal materials merge at far levels; all parts switch together at 8/16/32x the plant's radius. "lod": false turns them off, "lodDistances": [m1, m2, m3] sets the distances. Results give `lodTriangles` (full, 1, 2, impostor) and `lodDistances`. Many placed copies draw instanced (one draw per part and level for the whole forest). meshBuild.preview shows full detail in still air.)doc";
    return text;
}

} // namespace quarn::meshbuild
