#pragma once
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"

#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <ranges>

namespace quarn {

/// The lane-wise minimum and maximum of `points`; NaN lanes never replace a
/// bound. None when no point was seen (or no usable x lane).
template <std::ranges::input_range Points>
    requires std::convertible_to<std::ranges::range_reference_t<Points>, vec3>
std::optional<std::pair<vec3, vec3>> enclosingCorners(Points&& points) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    vec3 lo(inf), hi(-inf);
    for (const vec3& p : points) {
        lo = quarn::min(lo, p);
        hi = quarn::max(hi, p);
    }
    if (lo.x > hi.x) return std::nullopt;
    return std::pair{lo, hi};
}

/// An axis-aligned box from center - halfExtent to center + halfExtent.
/// Half extents are expected to be non-negative; nothing enforces it.
/// Equality is exact lane-wise equality.
struct Bounds {
    vec3 center;
    vec3 halfExtent;

    constexpr Bounds() = default;
    constexpr Bounds(const vec3& center, const vec3& halfExtent) : center(center), halfExtent(halfExtent) {}

    /// The smallest box around `points`. NaN lanes are skipped; with no points
    /// (or no usable x lane) the box is the zero box at the origin.
    template <std::ranges::input_range Points>
        requires std::convertible_to<std::ranges::range_reference_t<Points>, vec3>
    static Bounds enclosing(Points&& points) {
        auto corners = enclosingCorners(points);
        if (!corners) return {};
        auto [lo, hi] = *corners;
        return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
    }
    static Bounds enclosing(std::initializer_list<vec3> points) { return enclosing(std::views::all(points)); }

    /// The axis-aligned box around this box after `m`; translation moves the
    /// box but does not widen it.
    Bounds transformed(const Mat4& m) const {
        vec3 c = (m * vec4(center, 1)).xyz();
        vec3 h = abs(m.c0.xyz()) * halfExtent.x + abs(m.c1.xyz()) * halfExtent.y + abs(m.c2.xyz()) * halfExtent.z;
        return {c, h};
    }

    friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

} // namespace quarn
