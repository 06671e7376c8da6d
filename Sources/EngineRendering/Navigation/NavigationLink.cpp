/*
 * Describes a navigation link's fields for editing, writes and reads them, and computes positions
 * along a link for agents crossing it. Hints, writing and reading share the same key strings, so a
 * renamed field must change in all three. Reading refuses numbers that are not finite before a
 * link is returned.
 */
#include "EngineRendering/Navigation/NavigationLink.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineRendering/Navigation/NavMesh.h"

#include <cmath>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;

namespace {

// A link's numbers reach the bake's distance tests; NaN or infinite ones
// are refused on reading, as the settings are.
[[noreturn]] void notFinite(KeyedDecodingContainer& c, const char* key) {
    // The key is appended to the container's path so the error points at the field itself, not
    // just at the link.
    CodingPath path = c.codingPath();
    path.emplace_back(key);
    throw DecodingError::dataCorrupted(path, std::string("navigation link \"") + key + "\" is not finite");
}

} // namespace

FieldHintTable NavigationLink::fieldHints() {
    FieldHints end;
    end.step = 0.05;
    end.tooltip = "Where the link lands, in this entity's space (it starts at the entity)";
    return {
        {"end", end},
        {"bidirectional", componentCoding::tooltip("Agents use it both ways (off: only from the start to the end)")},
        {"kind", componentCoding::tooltip("How agents cross it: jump (an arc), drop (a short fall), ladder (climb), walk")},
        {"cost", ranged(0, 1000, 0.5, "Extra cost in meters, so paths prefer walking")},
        {"radius", ranged(0.05, 10, 0.05, "How far from each end the walkable mesh may be")},
    };
}

void NavigationLink::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(end, "end");
    c.encode(bidirectional, "bidirectional");
    c.encode(kind, "kind");
    c.encode(cost, "cost");
    c.encode(radius, "radius");
}

// Fields are read into a freshly built link, and each number is tested right after its own read,
// so the error names the first bad field.
NavigationLink NavigationLink::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    NavigationLink l;
    readDefaulted(c, "end", l.end);
    if (!isFinite(l.end)) notFinite(c, "end");
    readDefaulted(c, "bidirectional", l.bidirectional);
    readDefaulted(c, "kind", l.kind);
    readDefaulted(c, "cost", l.cost);
    if (!std::isfinite(l.cost)) notFinite(c, "cost");
    readDefaulted(c, "radius", l.radius);
    if (!std::isfinite(l.radius)) notFinite(c, "radius");
    return l;
}

vec3 NavMesh::linkPoint(vec3 a, vec3 b, NavigationLinkKind kind, float t) {
    // Clamps t to 0 through 1; NaN fails the first comparison and becomes 0.
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    const vec3 d = b - a;
    switch (kind) {
    case NavigationLinkKind::walk:
        return a + d * t;
    case NavigationLinkKind::jump:
    case NavigationLinkKind::drop: {
        float rise = 1.2f;
        if (kind == NavigationLinkKind::jump) {
            // hypot: squaring a long gap would overflow into an arc of NaN.
            const float across = 0.25f * std::hypot(d.x, d.z);
            rise = 4 * (0.35f * std::fabs(d.y) + (across > 0.6f ? across : 0.6f));
        }
        // The bulge (1 - t) · t vanishes at both ends and peaks at a quarter of rise. A level jump
        // of 4 has across = 1 and rise = 4, so it passes 1 above the line at t = 0.5; a drop peaks
        // 0.3 above it.
        return {a.x + d.x * t, a.y + d.y * t + (1 - t) * t * rise, a.z + d.z * t};
    }
    case NavigationLinkKind::ladder: {
        // The first 80 % of t climbs straight up at the start's x and z; the rest moves level at
        // the end's height.
        if (t < 0.8f) return {a.x, a.y + (t / 0.8f) * d.y, a.z};
        // 1 − 0.8 in single precision, so t = 1 lands exactly on `to`.
        constexpr float stepOver = 1.0f - 0.8f;
        const float u = (t - 0.8f) / stepOver;
        return {a.x + u * d.x, b.y, a.z + u * d.z};
    }
    }
    return a + d * t;
}

} // namespace quarn
