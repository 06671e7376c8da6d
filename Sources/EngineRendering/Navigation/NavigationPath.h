#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// How an agent travels a stretch of a path: on foot over the surface, or
/// across an off-mesh link of that kind.
enum class NavigationLinkKind : uint8_t { walk, jump, drop, ladder };

template <>
struct EnumText<NavigationLinkKind> {
    static constexpr std::array<NavigationLinkKind, 4> allCases{NavigationLinkKind::walk, NavigationLinkKind::jump,
                                                                NavigationLinkKind::drop, NavigationLinkKind::ladder};
    static std::string_view name(NavigationLinkKind kind) {
        static constexpr std::array<std::string_view, 4> names{"walk", "jump", "drop", "ladder"};
        return names[std::size_t(kind) < names.size() ? std::size_t(kind) : 0];
    }
    static std::optional<NavigationLinkKind> fromName(std::string_view text) {
        for (NavigationLinkKind kind : allCases)
            if (name(kind) == text) return kind;
        return std::nullopt;
    }
};

/// A path from start to goal; segment i says how to travel from point i to
/// point i + 1.
struct NavigationPath {
    std::vector<vec3> points;
    std::vector<NavigationLinkKind> segments;

    NavigationPath() = default;
    /// Every segment walked: one fewer than the points, none for fewer than two.
    explicit NavigationPath(std::vector<vec3> points);
    NavigationPath(std::vector<vec3> points, std::vector<NavigationLinkKind> segments)
        : points(std::move(points)), segments(std::move(segments)) {}

    /// The sum of the straight distances between consecutive points.
    float length() const;

    bool operator==(const NavigationPath&) const = default;
};

/// The query face shared by the navigation mesh and the navigation grid.
class NavigationSurface {
public:
    virtual ~NavigationSurface() = default;
    /// The edge of the surface's cells or voxels, in metres.
    virtual float resolution() const = 0;
    /// A path with a snap distance of 3 m; none when there is no path.
    virtual std::optional<NavigationPath> navigationPath(vec3 from, vec3 to, bool partial) const = 0;
    virtual std::optional<vec3> nearestWalkablePoint(vec3 point, float maxDistance) const = 0;
    virtual bool areConnected(vec3 a, vec3 b) const = 0;
    virtual bool isClear(vec3 from, vec3 to) const = 0;

protected:
    NavigationSurface() = default;
    NavigationSurface(const NavigationSurface&) = default;
    NavigationSurface& operator=(const NavigationSurface&) = default;
    NavigationSurface(NavigationSurface&&) = default;
    NavigationSurface& operator=(NavigationSurface&&) = default;
};

} // namespace quarn
