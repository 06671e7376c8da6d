/*
 * Turns a mesh and a fur material into per-vertex length and comb values, and from those into
 * drawable fur along one of two routes. computeFields comes first in both: the shell route copies
 * the furred triangles and packs comb and length into the tangent, while the card route scatters
 * strands by area, bends them and widens them into ribbons. The report reads the same fields
 * without growing a strand, so its card count is an estimate made from area and density. No state
 * outlives a call, and the random sequence starts from the groom's seed, which is why equal input
 * gives equal strands.
 */
#include "EngineAssets/Meshes/GroomGeometry.h"

#include "EngineCore/SplitMix64.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineGraphics/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn::GroomGeometry {

namespace {

constexpr float pi = 3.1415925f;

/// A finite strength above 0 limited to 1; anything else is 0.
float unitClamp(float value) { return std::isfinite(value) && value > 0 ? std::min(value, 1.0f) : 0; }

/// `v` over its length when that is above 1e-8 and finite, else `fallback`.
vec3 normalizedOr(vec3 v, vec3 fallback) {
    // A NaN length fails the comparison too, so zero, NaN and infinite vectors all end at the
    // fallback and never reach the division.
    float l = length(v);
    return l > 0.00000001f && std::isfinite(l) ? v / l : fallback;
}

/// Full strength to half the radius, fading smoothly to 0 at the radius.
float strokeWeight(vec3 p, vec3 center, float radius, float strength) {
    // Leaves before the division below. A NaN radius slips past this test and is caught by the
    // finite check on t.
    if (radius <= 0) return 0;
    float s = unitClamp(strength);
    float t = length(p - center) / radius;
    if (!std::isfinite(t) || t >= 1) return 0;
    if (t <= 0.5f) return s;
    // Maps the outer half of the radius to 0 … 1 so the fade starts at full strength without a
    // step. At t = 0.75, u is 0.5 and the weight is s * (1 - 0.25 * 2), half the strength.
    float u = 2 * (t - 0.5f);
    return s * (1 - u * u * (3 - 2 * u));
}

float triangleArea(vec3 a, vec3 b, vec3 c) { return length(cross(b - a, c - a)) / 2; }

/// Calls `body(a, b, c)` for each whole triangle whose corners are all vertices.
template <class Body>
void forEachTriangle(const MeshGeometry& mesh, Body&& body) {
    const size_t vertexCount = mesh.vertices.size();
    // Written as k + 2 < size because size - 2 would wrap around for an empty list. One or two
    // leftover indices at the end are ignored.
    for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        uint32_t a = mesh.indices[k], b = mesh.indices[k + 1], c = mesh.indices[k + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
        body(a, b, c);
    }
}

/// The vertex fields and the unit normals they were made with.
struct Fields : VertexFields {
    std::vector<vec3> normals;
};

// Length is settled first, as mask image times vertex paint and then the cut strokes. The comb
// follows: the groom's direction, replaced by the flow map where that has a clear direction, then
// blended with the comb strokes. Each stage works on the result of the one before, so their order
// shapes the fur.
Fields computeFields(const MeshGeometry& mesh, const MaterialFur& fur) {
    const GroomBuild& g = fur.groom;
    const size_t count = mesh.vertices.size();
    Fields f;
    f.lengths.assign(count, 1);
    f.combs.assign(count, vec3(0, 0, 0));
    f.normals.resize(count);

    std::string channelName = g.mask.vertexPaint;
    for (char& ch : channelName)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    // A name other than the four letters gives -1, which switches vertex paint off.
    int channel = channelName == "r" ? 0 : channelName == "g" ? 1 : channelName == "b" ? 2 : channelName == "a" ? 3 : -1;
    const bool invert = g.mask.invert;
    const float strength = unitClamp(g.combStrength);

    for (size_t i = 0; i < count; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        vec3 n = normalizedOr(v.normal, {0, 1, 0});
        f.normals[i] = n;

        float m = 1;
        if (fur.maskImage) {
            float r = fur.maskImage->sample(v.uv).x;
            // Inversion applies to the image and to the paint separately, before they are
            // multiplied. With both at 0.25 the inverted result is 0.75 * 0.75 = 0.5625, not 1 -
            // 0.0625.
            m = invert ? 1 - r : r;
        }
        // Vertices past the end of a short paint list keep the length the mask gave them.
        if (channel >= 0 && mesh.paint && i < mesh.paint->size()) {
            float q = (*mesh.paint)[i].color[channel];
            m *= invert ? 1 - q : q;
        }
        // Cuts blend toward their own length in list order, so a later cut acts on what earlier
        // ones left. Length 1 under a cut of 0.2 at weight 0.5 becomes 0.6. A target above the
        // current length makes the fur longer.
        for (const GroomCut& cut : g.cut) {
            float w = strokeWeight(v.position, cut.center, cut.radius, cut.strength);
            if (w > 0) {
                float target = cut.length > 0 ? std::min(cut.length, 2.0f) : 0;
                m = m + (target - m) * w;
            }
        }
        // The comparison is false for NaN, so a bad mask or paint value ends as no fur.
        f.lengths[i] = m > 0 ? std::min(m, 2.0f) : 0;

        vec3 comb{0, 0, 0};
        switch (g.combDirection.kind) {
        case GroomDirection::Kind::vector: comb = tangential(g.combDirection.direction, n) * strength; break;
        case GroomDirection::Kind::normal: break;
        case GroomDirection::Kind::followSurface: {
            const vec3 down{0, -1, 0};
            // The downhill direction along the surface, with a quarter of a sideways push. On a
            // level top, n = (0, 1, 0), the downhill part is zero and the push alone, (0, 0, -1),
            // still gives the fur a direction.
            vec3 along = down - n * dot(down, n);
            vec3 aside = tangential({0, 0, -1}, n);
            comb = tangential(along + 0.25f * aside, n) * strength;
            break;
        }
        }
        if (fur.flowImage) {
            vec4 s = fur.flowImage->sample(v.uv);
            vec2 flow{2 * s.x - 1, 2 * s.y - 1};
            // The limit is 0.05 squared. A nearly neutral pixel, such as 0.51 giving a flow of
            // 0.02, has no reliable direction and leaves the groom's own comb in place.
            if (flow.x * flow.x + flow.y * flow.y > 0.0025f) {
                vec3 t{v.tangent.x, v.tangent.y, v.tangent.z};
                // The sign in tangent.w tells which way the bitangent points, so that flow stays
                // right where the UVs are mirrored.
                float sign = v.tangent.w < 0 ? -1.0f : 1.0f;
                vec3 b = sign * cross(n, t);
                comb = tangential(t * flow.x + b * flow.y, n) * strength;
            }
        }
        for (const GroomComb& stroke : g.comb) {
            float w = strokeWeight(v.position, stroke.center, stroke.radius, stroke.strength);
            // Blends whole vectors, so opposing directions weaken each other: (1, 0, 0) and (-1,
            // 0, 0) at weight 0.5 cancel to no comb. A blend of vectors no longer than 1 stays
            // within 1.
            if (w > 0) comb = comb + (tangential(stroke.direction, n) - comb) * w;
        }
        f.combs[i] = comb;
    }
    return f;
}

double clampedDensity(float density) {
    return std::isfinite(density) ? double(std::clamp(density, 0.001f, 400.0f)) : 1.0;
}

int64_t clampedSegments(int64_t segments) { return std::clamp<int64_t>(segments, 2, 16); }

/// A count of strands or cards asked for: a value outside the 64-bit range
/// (from a non-finite or immense area) counts as `outside`.
int64_t countFrom(double value, bool rounded, int64_t outside) {
    double whole = rounded ? std::round(value) : std::trunc(value);
    // Must come before the cast, since converting a double outside the int64_t range is undefined.
    // The negated form sends NaN to `outside` as well.
    if (!(whole >= -9.2e18 && whole <= 9.2e18)) return outside;
    return int64_t(whole);
}

/// Followers lean toward their nearest leader (one of the first eighth) toward the tip.
void clump(std::vector<Guide>& strands, float k) {
    // Needs at least eight strands to have a leader; the caller asks for nine. Roots are scattered
    // at random, so the first eighth is spread over the fur. Leaders are not moved, so the order
    // in which followers are handled makes no difference.
    const size_t leaders = strands.size() / 8;
    for (size_t j = leaders; j < strands.size(); ++j) {
        Guide& follower = strands[j];
        const vec3 root = follower.points[0];
        size_t nearest = 0;
        float best = INFINITY;
        for (size_t l = 0; l < leaders; ++l) {
            vec3 d = strands[l].points[0] - root;
            float squared = dot(d, d);
            if (squared < best) {
                best = squared;
                nearest = l;
            }
        }
        const Guide& leader = strands[nearest];
        const size_t last = follower.points.size() - 1;
        for (size_t p = 1; p <= last && p < leader.points.size(); ++p) {
            float z = float(p) / float(last);
            // Squaring z keeps the lower part loose and gathers the tips. At k = 1 the middle
            // moves 0.2125 of the way to the leader and the tip 0.85, so the strands don't merge
            // fully.
            float w = 0.85f * k * (z * z);
            follower.points[p] = follower.points[p] + (leader.points[p] - follower.points[p]) * w;
        }
    }
}

} // namespace

vec3 tangential(vec3 v, vec3 n) {
    // Removes the part of v along n, which is right only for a unit n. When v runs along n almost
    // nothing remains, and the zero result means no comb to the callers.
    vec3 t = v - n * dot(v, n);
    float l = length(t);
    return l > 0.00001f && std::isfinite(l) ? t / l : vec3(0, 0, 0);
}

VertexFields vertexFields(const MeshGeometry& mesh, const MaterialFur& fur) {
    Fields f = computeFields(mesh, fur);
    return VertexFields{std::move(f.lengths), std::move(f.combs)};
}

std::optional<MeshGeometry> shells(const MeshGeometry& mesh, const MaterialFur& fur) {
    Fields f = computeFields(mesh, fur);
    MeshGeometry out;
    out.indices.reserve(mesh.indices.size());
    // Maps each source vertex to its place in the output, or -1 while it has none. Corners shared
    // by several triangles are emitted once and stay shared.
    std::vector<int32_t> emitted(mesh.vertices.size(), -1);
    std::vector<SkinInfluence> skin;
    bool skinComplete = mesh.skin.has_value();
    forEachTriangle(mesh, [&](uint32_t a, uint32_t b, uint32_t c) {
        // One furred corner is enough to keep the triangle, so fur can fade out across it toward
        // bare corners.
        if (!(f.lengths[a] > 0.01f || f.lengths[b] > 0.01f || f.lengths[c] > 0.01f)) return;
        for (uint32_t corner : {a, b, c}) {
            if (emitted[corner] < 0) {
                emitted[corner] = int32_t(out.vertices.size());
                const MeshVertex& v = mesh.vertices[corner];
                vec3 comb = f.combs[corner];
                // The comb and length travel in the tangent, so w is always at least 1: length 0.5
                // is stored as 1.5.
                out.vertices.emplace_back(v.position, f.normals[corner], v.uv,
                                          vec4(comb.x, comb.y, comb.z, f.lengths[corner] + 1));
                if (skinComplete) {
                    if (corner < mesh.skin->size()) skin.push_back((*mesh.skin)[corner]);
                    else skinComplete = false;
                }
            }
            out.indices.push_back(uint32_t(emitted[corner]));
        }
    });
    if (out.indices.empty()) return std::nullopt;
    if (skinComplete) out.skin = std::move(skin);
    return out;
}

Guides guides(const MeshGeometry& mesh, const MaterialFur& fur) {
    const GroomBuild& g = fur.groom;
    Fields f = computeFields(mesh, fur);

    struct Kept {
        uint32_t a, b, c;
    };
    std::vector<Kept> kept;
    // Running totals parallel to `kept`. They only grow, which the binary search below depends on.
    std::vector<float> sums;
    float total = 0;
    forEachTriangle(mesh, [&](uint32_t a, uint32_t b, uint32_t c) {
        // Lengths count at most 1 here, so fur longer than the groom's length doesn't also grow
        // denser. Corners of 1, 1 and 0 on an area of 3 add 2 to the total.
        float average = (std::min(f.lengths[a], 1.0f) + std::min(f.lengths[b], 1.0f) + std::min(f.lengths[c], 1.0f)) / 3;
        float area = triangleArea(mesh.vertices[a].position, mesh.vertices[b].position, mesh.vertices[c].position);
        if (!(average > 0.01f && std::isfinite(area) && area > 0)) return;
        total += average * area;
        kept.push_back({a, b, c});
        sums.push_back(total);
    });
    if (kept.empty()) return {};

    const double density = clampedDensity(g.density);
    const float lengthScale = g.clampedLength();
    const int64_t segments = clampedSegments(g.cardSegments);
    // Stiffness takes away up to 80% of the droop: gravity 1 with stiffness 0.5 gives 1 * 0.6 *
    // 1.6 = 0.96.
    const float gravity = unitClamp(g.gravity) * (1 - 0.8f * unitClamp(g.stiffness)) * 1.6f;
    const float curl = unitClamp(g.curl), frizz = unitClamp(g.frizz), variation = unitClamp(g.lengthVariation);
    const bool clumps = std::isfinite(g.clumping) && g.clumping > 0;
    const float clumping = clumps ? std::min(g.clumping, 1.0f) : 0;

    Guides result;
    // Density is per cm² while mesh areas are in square metres, hence the 10000: a weighted area
    // of 0.01 at density 1 asks for 100 strands. The uncapped number is kept for the caller; only
    // the attempts are capped.
    result.requested = countFrom(double(total) * 10000.0 * density, true, maxCards);
    // Any furred area gets at least one attempt, even when the request rounds to 0.
    const int64_t attempts = std::min(std::max<int64_t>(result.requested, 1), maxCards);
    result.guides.reserve(size_t(attempts));
    // Started one step on from the seed: strands stay where earlier builds put them.
    SplitMix64 random(uint64_t(g.seed) + SplitMix64::increment);

    // The order and number of random draws decide where every later strand lands. Adding, removing
    // or moving a draw reshuffles the fur of existing seeds.
    for (int64_t attempt = 0; attempt < attempts; ++attempt) {
        float target = total * random.unit();
        size_t chosen = 0;
        if (kept.size() > 1) {
            // Finds the first running total that reaches the target, so a triangle is chosen in
            // proportion to its weighted area. With sums 2, 5, 6 and target 3 it is the second.
            size_t lo = 0, hi = kept.size() - 1;
            while (lo < hi) {
                size_t mid = (lo + hi) / 2;
                if (sums[mid] < target) lo = mid + 1;
                else hi = mid;
            }
            chosen = lo;
        }
        const auto [a, b, c] = kept[chosen];
        float r2 = random.unit(), r3 = random.unit();
        // Folds points from the far half of the parallelogram back into the triangle, keeping the
        // spread even without a redraw: 0.8 and 0.6 become 0.2 and 0.4.
        if (r2 + r3 > 1) {
            r2 = 1 - r2;
            r3 = 1 - r3;
        }
        const float wa = 1 - r2 - r3, wb = r2, wc = r3;
        const MeshVertex &va = mesh.vertices[a], &vb = mesh.vertices[b], &vc = mesh.vertices[c];
        const vec3 n = normalizedOr(va.normal * wa + vb.normal * wb + vc.normal * wc, {0, 1, 0});
        const vec3 root = va.position * wa + vb.position * wb + vc.position * wc;

        std::optional<SkinInfluence> skin;
        if (mesh.skin) {
            // The corner with the largest weight is the nearest, with ties going to a, then b. Its
            // influence is taken whole, not blended.
            uint32_t nearest = wc <= wa && wb <= wa ? a : wc <= wb ? b : c;
            if (nearest < mesh.skin->size()) skin = (*mesh.skin)[nearest];
        }

        const float strandLength = lengthScale * (wa * f.lengths[a] + wb * f.lengths[b] + wc * f.lengths[c]) *
                                   (1 - variation * random.unit());
        // Relative to the groom's length, so the same share of stubble is dropped at any scale.
        if (strandLength <= 0.03f * lengthScale) {
            // These discarded draws are part of the sequence; without them, strands after a
            // skipped one would move.
            random.unit();
            random.unit();
            continue;
        }

        // Picks an axis well away from the normal. Crossing a nearly vertical normal with y would
        // leave a vector too short to normalise well.
        vec3 frame = std::fabs(n.y) < 0.9f ? cross(n, {0, 1, 0}) : cross(n, {1, 0, 0});
        frame = normalizedOr(frame, {1, 0, 0});
        const vec3 binormal = cross(n, frame);

        const vec3 rootComb = f.combs[a] * wa + f.combs[b] * wb + f.combs[c] * wc;
        // Corner combs that disagree shorten the mix, so the strand is combed less strongly there.
        const float combAmount = std::min(length(rootComb), 1.0f);
        const vec3 combDirection = combAmount > 0.0001f ? rootComb / combAmount : vec3(0, 0, 0);

        const float phase = random.unit() * 2 * pi;
        const float segment = strandLength / float(segments);
        const float lift = 0.15f * segment;
        const float curlRadius = curl * strandLength * 0.08f;
        const float frizzAmplitude = frizz * segment * 0.6f;

        Guide guide;
        guide.points.reserve(size_t(segments + 1));
        guide.points.push_back(root);
        guide.normal = n;
        guide.skin = skin;
        vec3 spine = root;
        for (int64_t k = 1; k <= segments; ++k) {
            const float z = float(k) / float(segments);
            // The comb takes full hold a third of the way up: with combAmount 1, z = 0.25 gives
            // 0.75. Gravity instead grows right to the tip.
            const float bend = combAmount * std::min(3 * z, 1.0f);
            vec3 direction = n * (1 - bend) + combDirection * (1.2f * bend) + vec3(0, -gravity * z, 0);
            direction = normalizedOr(direction, n);
            spine = spine + direction * segment;
            const float height = dot(n, spine - root);
            // Keeps the spine above the plane through the root, by 0.15 of a segment at the first
            // point and 0.3 from the second on. Without it, strong comb or gravity would press
            // strands into the surface.
            const float minimum = lift * float(std::min<int64_t>(k, 2));
            if (height < minimum) spine = spine + n * (minimum - height);
            // Curl and frizz go on a copy, so their offsets don't add up along the spine.
            vec3 q = spine;
            if (curl > 0) {
                // Two full turns from root to tip, with a radius that grows from zero so the root
                // stays in place.
                const float theta = phase + z * 4 * pi;
                q = q + (curlRadius * z) * (frame * std::cos(theta) + binormal * std::sin(theta));
            }
            if (frizz > 0) {
                float x = random.unit(), y = random.unit(), w = random.unit();
                q = q + (frizzAmplitude * z) * vec3(x - 0.5f, y - 0.5f, w - 0.5f);
            }
            guide.points.push_back(q);
        }
        result.guides.push_back(std::move(guide));
    }

    if (clumps && result.guides.size() >= 9) clump(result.guides, clumping);
    return result;
}

std::optional<MeshGeometry> cards(const std::vector<Guide>& strands, const MaterialFur& fur, float fraction,
                                  bool skinned) {
    if (strands.empty()) return std::nullopt;
    const float share = std::isfinite(fraction) ? std::clamp(fraction, 0.01f, 1.0f) : 1.0f;
    // Strands were placed in random order, so taking the first ones thins the fur evenly. Clump
    // leaders come first and therefore survive the longest.
    const int64_t rounded = int64_t(std::round(share * float(strands.size())));
    const size_t used = size_t(std::clamp<int64_t>(rounded, 1, int64_t(strands.size())));
    const float baseWidth =
        std::isfinite(fur.groom.cardWidth) ? std::clamp(fur.groom.cardWidth, 0.0005f, 0.5f) : 0.012f;
    // Wider cards make up for part of the missing ones. A share of 0.25 doubles the width, and
    // smaller shares stay at double.
    const float width = std::min(1 / std::sqrt(share), 2.0f) * baseWidth;

    MeshGeometry out;
    std::vector<SkinInfluence> skin;
    for (size_t i = 0; i < used; ++i) {
        const Guide& strand = strands[i];
        const size_t count = strand.points.size();
        if (count < 2) continue;
        const uint32_t base = uint32_t(out.vertices.size());
        const float scaled = float(i) * 0.618034f;
        // Golden ratio steps spread neighbouring cards over 2 … 2.999: card 0 gets 2, card 1 about
        // 2.617. The value depends on the index alone, so a card keeps it at any fraction.
        const float cardValue = 2 + 0.999f * (scaled - std::floor(scaled));
        // A strand without skin still needs an entry, or the skin list would fall out of step with
        // the vertices.
        const SkinInfluence strandSkin = strand.skin.value_or(SkinInfluence(uint16_t(0)));
        for (size_t k = 0; k < count; ++k) {
            const vec3 point = strand.points[k];
            // Direction from the previous to the next point; the first and last points use their
            // one neighbour.
            vec3 t = strand.points[std::min(k + 1, count - 1)] - strand.points[k == 0 ? 0 : k - 1];
            t = normalizedOr(t, strand.normal);
            vec3 side = cross(t, strand.normal);
            // A strand rising straight along its normal has no cross product to give a side, so
            // another axis stands in.
            if (dot(side, side) < 0.0000000001f)
                side = std::fabs(t.y) < 0.9f ? cross(t, {0, 1, 0}) : cross(t, {1, 0, 0});
            side = normalizedOr(side, {1, 0, 0});
            vec3 facing = normalizedOr(cross(side, t), strand.normal);
            // Keeps the shading normal on the outer side of the surface; the winding is unchanged.
            if (dot(facing, strand.normal) < 0) facing = -facing;
            const float v = float(k) / float(count - 1);
            // Tapers to 55% at the tip: width 0.012 has a half width of 0.006 at the root and
            // 0.0033 at the tip.
            const float half = width * (1 - 0.45f * v) * 0.5f;
            const vec4 tangent(t.x, t.y, t.z, cardValue);
            out.vertices.emplace_back(point - side * half, facing, vec2(0, v), tangent);
            out.vertices.emplace_back(point + side * half, facing, vec2(1, v), tangent);
            if (skinned) skin.insert(skin.end(), {strandSkin, strandSkin});
            if (k > 0) {
                // Each point adds a left and a right vertex, so q is the left one of the previous
                // point. The first quad of a card at base 0 is 0, 2, 1 and 1, 2, 3.
                const uint32_t q = base + 2 * uint32_t(k - 1);
                out.indices.insert(out.indices.end(), {q, q + 2, q + 1, q + 1, q + 2, q + 3});
            }
        }
    }
    if (out.indices.empty()) return std::nullopt;
    if (skinned) out.skin = std::move(skin);
    return out;
}

std::optional<MeshGeometry> cards(const MeshGeometry& mesh, const MaterialFur& fur, float fraction) {
    return cards(guides(mesh, fur).guides, fur, fraction, mesh.skin.has_value());
}

Report report(const MeshGeometry& mesh, const MaterialFur& fur, std::optional<bool> usesTextures) {
    const GroomBuild& g = fur.groom;
    Report r;
    r.triangles = int64_t(mesh.indices.size() / 3);

    const bool textures = usesTextures.value_or(fur.maskImage || fur.flowImage || !g.mask.texture.empty() ||
                                                !g.flowTexture.empty());
    if (!mesh.vertices.empty()) {
        const vec2 first = mesh.vertices[0].uv;
        // UVs that are all the same place no texture, so they count as missing. One vertex that
        // differs is enough.
        for (const MeshVertex& v : mesh.vertices)
            if (std::fabs(v.uv.x - first.x) > 0.00001f || std::fabs(v.uv.y - first.y) > 0.00001f) {
                r.hasUVs = true;
                break;
            }
    }
    if (!r.hasUVs)
        r.warnings.push_back(textures ? "the mesh has no texture coordinates (UVs), so the groom's mask or flow "
                                        "texture can't map onto it; add UVs or use mask.parts, vertex paint or cut "
                                        "strokes"
                                      : "the mesh has no texture coordinates (UVs); fur still grows (strands are "
                                        "placed in 3D), but mask and flow textures won't map");

    const VertexFields f = vertexFields(mesh, fur);
    double coveredArea = 0;
    int64_t furTriangles = 0;
    if (mesh.indices.size() < 3) {
        r.warnings.push_back("the mesh has no triangles");
    } else {
        double totalArea = 0;
        forEachTriangle(mesh, [&](uint32_t a, uint32_t b, uint32_t c) {
            float area = triangleArea(mesh.vertices[a].position, mesh.vertices[b].position, mesh.vertices[c].position);
            if (!std::isfinite(area)) return;
            float average =
                (std::min(f.lengths[a], 1.0f) + std::min(f.lengths[b], 1.0f) + std::min(f.lengths[c], 1.0f)) / 3;
            totalArea += area;
            coveredArea += double(area) * double(std::min(average, 1.0f));
            // The same test as in `shells`, so this count matches the triangles a shell mesh would
            // contain.
            if (f.lengths[a] > 0.01f || f.lengths[b] > 0.01f || f.lengths[c] > 0.01f) ++furTriangles;
        });
        r.coverage = totalArea > 0 ? float(std::min(coveredArea / totalArea, 1.0)) : 0;
        if (!(totalArea > 0) || furTriangles == 0 || r.coverage < 0.0001f)
            r.warnings.push_back("the mask covers nothing: no fur grows on this mesh (check mask.texture, "
                                 "mask.vertexPaint, mask.invert and the cut strokes)");
    }

    if (g.drawnStyle() == GroomStyle::cards) {
        const double askedValue = coveredArea * 10000.0 * clampedDensity(g.density);
        // An immense value becomes INT64_MAX, so it still exceeds the cap and brings the warning.
        const int64_t asked = countFrom(askedValue, false, INT64_MAX);
        r.cards = std::min(asked, maxCards);
        // Two triangles per segment. At most 12000 * 16 * 2 = 384000, so cards alone stay below
        // the triangle budget.
        r.furTriangles = r.cards * clampedSegments(g.cardSegments) * 2;
        if (asked > maxCards) {
            char area[64];
            std::snprintf(area, sizeof area, "%.0f", double(float(coveredArea * 10000.0)));
            r.warnings.push_back("fur too dense for this mesh: " + std::to_string(asked) + " cards asked for (density " +
                                 shortestFloatText(g.density) + " per cm² over " + area +
                                 " cm²); capped at " + std::to_string(maxCards) +
                                 ". Lower density or widen cardWidth");
        }
    } else {
        const std::vector<int64_t> levels = g.shellLevels();
        // Counts the layers of the first level only, and one layer if there are no levels.
        const int64_t layers = levels.empty() ? 1 : levels.front();
        r.furTriangles = furTriangles * layers;
        // 143 indices hold 47 whole triangles, so the warning is for meshes of fewer than 48.
        if (mesh.indices.size() >= 3 && mesh.indices.size() <= 143)
            r.warnings.push_back("only " + std::to_string(r.triangles) +
                                 " triangles: shells follow its flat faces and split at hard edges; use a smoother "
                                 "mesh (more segments)");
    }

    if (r.furTriangles > triangleBudget)
        r.warnings.push_back("fur too dense for the triangle count: about " + std::to_string(r.furTriangles) +
                             " fur triangles from " + std::to_string(r.triangles) + " mesh triangles (budget " +
                             std::to_string(triangleBudget) +
                             "); use fewer shells, a lower density or a lighter mesh");
    return r;
}

} // namespace quarn::GroomGeometry
