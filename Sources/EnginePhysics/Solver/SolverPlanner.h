#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// Whole islands packed into one unit of parallel solver work.
struct SolverUnit {
    /// Dynamic bodies solved as the unit's own, ascending.
    std::vector<int64_t> members;
    /// Static or kinematic bodies the unit's rows touch, in order of first use.
    std::vector<int64_t> neighbours;
    std::vector<int64_t> contacts;
    std::vector<int64_t> joints;
    int64_t work = 0;
    friend bool operator==(const SolverUnit&, const SolverUnit&) = default;
};

struct SolverPlan {
    std::vector<SolverUnit> units;
    /// Per body slot: its position in its unit's members, or −1.
    std::vector<int32_t> local;
};

/// Groups bodies connected by contacts and joints into islands (union–find,
/// the smaller root wins) and packs islands into units closed at work 256.
/// Knows nothing of the world it plans for; the 2D world uses it too.
struct SolverPlanner {
    struct PlannedContact {
        int64_t index, a, b, rows;
        friend bool operator==(const PlannedContact&, const PlannedContact&) = default;
    };
    struct PlannedJoint {
        int64_t index, a, b;
        friend bool operator==(const PlannedJoint&, const PlannedJoint&) = default;
    };

    static constexpr int64_t unitWork = 256;
    static constexpr int64_t jointWork = 4;

    std::vector<int64_t> parent;
    std::vector<bool> active;
    std::vector<PlannedContact> contacts;
    std::vector<PlannedJoint> joints;
    std::vector<bool> isDynamic;

    /// A planner for `count` slots with every parent its own index.
    explicit SolverPlanner(size_t count = 0);
    /// The same in place, keeping the storage.
    void reset(size_t count);

    int64_t find(int64_t i);
    void link(int64_t a, int64_t b);
    /// Consumes the filled planner.
    SolverPlan units();
    /// The same into `plan`, keeping the storage of its units' lists.
    void units(SolverPlan& plan);

private:
    /// Working arrays of `units`, kept for their storage.
    struct Scratch {
        std::vector<int32_t> islandOf, contactIsland, jointIsland;
        std::vector<int64_t> islandWork;
        std::vector<size_t> unitOfIsland;
        std::vector<std::vector<int64_t>> seen;
    } scratch_;
};

} // namespace quarn
