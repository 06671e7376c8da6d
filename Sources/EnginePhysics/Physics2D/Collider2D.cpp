/*
 * Writes and reads 2D colliders and describes their fields for editing, keeping NaN and infinity
 * out of what is read. `decode` checks each number as it arrives; a bad one is reported with its
 * coding path through `NonFiniteRefusals` and replaced by the default, and reading goes on with
 * the next field. The `nonFinite` overloads return the offending value instead of a flag so that
 * the report can quote it.
 */
#include "EnginePhysics/Physics2D/Collider2D.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Files/NonFiniteRefusals.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

namespace quarn {

namespace {

// The first number of the shape that is NaN or infinite, if any.
std::optional<float> nonFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return v;
    return std::nullopt;
}

// An empty list counts as finite.
std::optional<float> nonFinite(const std::vector<vec2>& points) {
    for (const vec2& p : points)
        if (std::optional<float> bad = nonFinite({p.x, p.y})) return bad;
    return std::nullopt;
}

std::optional<float> nonFinite(const ColliderShape2D& shape) {
    return std::visit(
        [](const auto& s) {
            using Case = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<Case, ColliderShape2D::Circle>) {
                return nonFinite({s.radius});
            } else if constexpr (std::is_same_v<Case, ColliderShape2D::Box>) {
                return nonFinite({s.halfExtents.x, s.halfExtents.y});
            } else if constexpr (std::is_same_v<Case, ColliderShape2D::Capsule>) {
                return nonFinite({s.radius, s.halfHeight});
            } else if constexpr (std::is_same_v<Case, ColliderShape2D::Edge>) {
                return nonFinite({s.from.x, s.from.y, s.to.x, s.to.y});
            } else {
                // Takes every remaining alternative, so a new shape kind without `points` fails to
                // compile until it gets its own branch.
                return nonFinite(s.points);
            }
        },
        shape.value);
}

// A required number; one that is not finite is refused and `fallback` kept.
template <class T> T requiredFinite(const Decoder& decoder, KeyedDecodingContainer& c, const char* key, T fallback) {
    T value = c.decode<T>(key);
    if (detail::finiteLanes(value)) return value;
    CodingPath path = c.codingPath();
    // Adds the key to a copy of the container's path, so the report names the field itself.
    path.emplace_back(key);
    NonFiniteRefusals::refuse(decoder.userInfo(), std::move(path), detail::laneText(value));
    return fallback;
}

} // namespace

// Checks finiteness alone: a zero or negative radius passes.
bool isFiniteShape2D(const ColliderShape2D& shape) { return !nonFinite(shape); }

// The names must match the keys used in `encode`. The ranges are hints only, since `decode` does
// not apply them: a stored friction of 5 loads as 5.
FieldHintTable Collider2D::fieldHints() {
    return {
        {"friction", rangeHints(0, 2, 0.01)},
        {"restitution", rangeHints(0, 1, 0.01)},
        {"density", rangeHints(0.001, 100000, 0.1, "kg/m² (the mass of a body is its area times this)")},
        {"rotation", tipHints("radians")},
        {"isTrigger", tipHints("Reports overlaps instead of colliding")},
        {"isOneWay", tipHints("A platform bodies pass through from below and land on top of (its local +y)")},
        {"layer", tipHints("Layer bits this collider is on")},
        {"mask", tipHints("Layer bits it collides with")},
    };
}

// `decode` looks these keys up by the same strings, so renaming one means changing both and leaves
// saved data under the old name unmatched.
void Collider2D::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(shape, "shape");
    c.encode(offset, "offset");
    c.encode(rotation, "rotation");
    c.encode(friction, "friction");
    c.encode(restitution, "restitution");
    c.encode(density, "density");
    c.encode(isTrigger, "isTrigger");
    c.encode(isOneWay, "isOneWay");
    c.encode(layer, "layer");
    c.encode(mask, "mask");
}

Collider2D Collider2D::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // A default-constructed collider supplies the fallbacks, so they follow the initial values of
    // the type.
    const Collider2D defaults;
    Collider2D out;
    out.shape = c.decode<ColliderShape2D>("shape");
    if (std::optional<float> bad = nonFinite(out.shape)) {
        CodingPath path = c.codingPath();
        path.emplace_back("shape");
        NonFiniteRefusals::refuse(decoder.userInfo(), std::move(path), detail::laneText(*bad));
        // The whole shape is replaced, not just the bad number: a capsule with a NaN radius and a
        // half height of 2 loses both.
        out.shape = defaults.shape;
    }
    out.offset = requiredFinite(decoder, c, "offset", defaults.offset);
    out.rotation = requiredFinite(decoder, c, "rotation", defaults.rotation);
    out.friction = requiredFinite(decoder, c, "friction", defaults.friction);
    out.restitution = requiredFinite(decoder, c, "restitution", defaults.restitution);
    out.density = requiredFinite(decoder, c, "density", defaults.density);
    // Flags and layer bits cannot be NaN or infinite, so they are read without the check.
    out.isTrigger = c.decode<bool>("isTrigger");
    out.isOneWay = c.decode<bool>("isOneWay");
    out.layer = c.decode<uint32_t>("layer");
    out.mask = c.decode<uint32_t>("mask");
    return out;
}

} // namespace quarn
