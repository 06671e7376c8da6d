#pragma once
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

/// One agent of a crowd solve. Only x and z take part in the avoidance; y is
/// used for the layer test alone.
struct CrowdAgent {
    vec3 position;
    vec3 velocity;
    vec3 preferredVelocity;
    float radius = 0;
    /// The speed limit of the answer; below 0 counts as 0.
    float maxSpeed = 0;
    /// When false the answer is the preferred velocity, and every other agent
    /// takes the whole effort of a meeting with it.
    bool avoids = true;
    /// The index, in the same list, of one agent it does not avoid.
    std::optional<int64_t> ignoring;

    bool operator==(const CrowdAgent&) const = default;
};

/// Reciprocal velocity-obstacle avoidance in the plane: each neighbour gives
/// one half-plane on an agent's new velocity, and small linear programs pick
/// the velocity nearest the preferred one that meets them all within the
/// speed limit, or the one that breaks them least. No state survives a call;
/// the buffers a solve uses are kept for the next one, so a crowd of the same
/// size solves without allocating. Not for use from two threads at once.
class NavigationCrowd {
public:
    /// A plane vector: x is world x, y is world z.
    struct V2 {
        float x = 0, y = 0;
        bool operator==(const V2&) const = default;
    };
    /// A directed line; velocities on its left (det(direction, point − v) ≤ 0)
    /// satisfy it. `direction` has unit length.
    struct Line {
        V2 point, direction;
        bool operator==(const Line&) const = default;
    };

    /// Seconds ahead that meetings are avoided; below 0.001 counts as 0.001.
    float timeHorizon;
    /// Search radius for neighbours (plus the neighbour's radius), also the
    /// neighbour grid's cell edge, never below 0.5 for that.
    float neighborDistance;
    /// The most neighbours an agent considers, nearest first.
    int64_t maxNeighbors;
    /// Agents whose heights differ by this much or more do not see each other.
    float layerHeight;

    NavigationCrowd(float timeHorizon, float neighborDistance, int64_t maxNeighbors, float layerHeight)
        : timeHorizon(timeHorizon), neighborDistance(neighborDistance), maxNeighbors(maxNeighbors),
          layerHeight(layerHeight) {}

    /// The four settings; the kept buffers take no part.
    bool operator==(const NavigationCrowd& other) const {
        return timeHorizon == other.timeHorizon && neighborDistance == other.neighborDistance &&
               maxNeighbors == other.maxNeighbors && layerHeight == other.layerHeight;
    }

    /// The new velocity (x, 0, z) of each agent, in order. An agent with a
    /// position, velocity, radius or speed that is not finite, or a position
    /// too far out for the neighbour grid, answers its preferred velocity and
    /// is nobody's neighbour.
    std::vector<vec3> solve(std::span<const CrowdAgent> agents, float dt);
    /// The same into `out`, whose storage is reused.
    void solve(std::span<const CrowdAgent> agents, float dt, std::vector<vec3>& out);

    /// The agents agent `agent` avoids in a solve of `agents`, nearest first
    /// (ties by index); empty for one that does not avoid.
    std::vector<int64_t> neighbors(std::span<const CrowdAgent> agents, int64_t agent);

    /// Moves `result` to the velocity within `radius` that least breaks the
    /// lines from `begin` on, keeping the earlier ones.
    static void linearProgram3(const std::vector<Line>& lines, std::size_t begin, float radius, V2& result);

private:
    void place(std::span<const CrowdAgent> agents);
    void gather(std::span<const CrowdAgent> agents, int64_t agent);
    static void linearProgram3(const std::vector<Line>& lines, std::size_t begin, float radius, V2& result,
                               std::vector<Line>& projected);

    struct Placed {
        int64_t cellX = 0, cellZ = 0;
        int64_t agent = 0;
    };
    static bool byCell(const Placed& a, const Placed& b);
    struct Neighbor {
        float distanceSquared = 0;
        int64_t agent = 0;
    };
    // Kept between calls so that a solve of the same crowd allocates nothing.
    std::vector<Placed> placed_;
    std::vector<uint8_t> inGrid_;
    std::vector<std::pair<int64_t, int64_t>> cells_;
    std::vector<Neighbor> neighbors_;
    std::vector<Line> lines_;
    std::vector<Line> projected_;
};

} // namespace quarn
