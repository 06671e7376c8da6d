#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineRendering/Navigation/NavigationPath.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <string>
#include <string_view>

namespace quarn {

/// Joins two places the walkable surface does not join by itself: a gap to
/// jump, a ledge to drop from, a ladder, or a short walk the bake missed.
/// The link starts at the entity's origin.
struct NavigationLink {
    static constexpr std::string_view componentName = "NavigationLink";
    static constexpr bool isSerialized = true;
    /// Built anew on each call.
    static FieldHintTable fieldHints();

    /// Where the link lands, in the entity's space.
    vec3 end{0, 0, -2};
    /// Usable from the end back to the start as well.
    bool bidirectional = true;
    NavigationLinkKind kind = NavigationLinkKind::jump;
    /// Extra path cost in metres, so paths prefer walking.
    float cost = 1;
    /// How far from each end the walkable mesh may be.
    float radius = 1;

    NavigationLink() = default;
    NavigationLink(vec3 end, bool bidirectional, NavigationLinkKind kind, float cost, float radius)
        : end(end), bidirectional(bidirectional), kind(kind), cost(cost), radius(radius) {}

    bool operator==(const NavigationLink&) const = default;
    /// All five keys.
    void encode(Encoder& encoder) const;
    /// Absent keys take their defaults; a wrong type or an unknown "kind"
    /// fails.
    static NavigationLink decode(Decoder& decoder);
};

/// One link in world space, as a bake receives it.
struct NavigationLinkPlacement {
    vec3 start, end;
    bool bidirectional = true;
    NavigationLinkKind kind = NavigationLinkKind::jump;
    float cost = 1;
    float radius = 1;
    /// The entity's name; empty when it has none.
    std::string name;

    NavigationLinkPlacement() = default;
    NavigationLinkPlacement(vec3 start, vec3 end, bool bidirectional, NavigationLinkKind kind, float cost,
                            float radius, std::string name)
        : start(start), end(end), bidirectional(bidirectional), kind(kind), cost(cost), radius(radius),
          name(std::move(name)) {}

    bool operator==(const NavigationLinkPlacement&) const = default;
};

} // namespace quarn
