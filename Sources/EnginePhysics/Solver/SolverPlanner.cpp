/*
 * Groups dynamic bodies into islands with a union–find and packs whole islands into units of
 * solver work. `isDynamic` must be set before `link` is called, because `link` reads it both to
 * mark bodies active and to decide whether to merge them. `units` then expects each pair in
 * `contacts` and `joints` to have been linked already, since it finds an edge's island through the
 * roots. Bodies that are not dynamic never join an island and can therefore be neighbours of
 * several units.
 */
#include "EnginePhysics/Solver/SolverPlanner.h"

#include <algorithm>

namespace quarn {

SolverPlanner::SolverPlanner(size_t count) : parent(count), active(count, false), isDynamic(count, false) {
    for (size_t i = 0; i < count; ++i) parent[i] = int64_t(i);
}

void SolverPlanner::reset(size_t count) {
    parent.resize(count);
    for (size_t i = 0; i < count; ++i) parent[i] = int64_t(i);
    active.assign(count, false);
    isDynamic.assign(count, false);
    contacts.clear();
    joints.clear();
}

int64_t SolverPlanner::find(int64_t i) {
    // This ends because `link` points a root only at a smaller one, so parents never form a cycle
    // and a root is the lowest slot of its island.
    while (parent[size_t(i)] != i) {
        // Each visited slot skips to its grandparent, which shortens later walks: with 3→2→1→0, a
        // search from 3 leaves 3→1 and 1→0.
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

void SolverPlanner::link(int64_t a, int64_t b) {
    if (isDynamic[size_t(a)]) active[size_t(a)] = true;
    if (isDynamic[size_t(b)]) active[size_t(b)] = true;
    // A shared floor must not merge what rests on it: two stacks on one static body stay two
    // islands.
    if (!isDynamic[size_t(a)] || !isDynamic[size_t(b)]) return;
    int64_t ra = find(a), rb = find(b);
    if (ra != rb) parent[size_t(std::max(ra, rb))] = std::min(ra, rb);
}

SolverPlan SolverPlanner::units() {
    SolverPlan plan;
    units(plan);
    return plan;
}

void SolverPlanner::units(SolverPlan& plan) {
    size_t n = parent.size();
    std::vector<int32_t>& islandOf = scratch_.islandOf;
    islandOf.assign(n, -1);
    std::vector<int64_t>& islandWork = scratch_.islandWork;
    islandWork.clear();
    for (size_t i = 0; i < n; ++i) {
        if (!active[i]) continue;
        int64_t r = find(int64_t(i));
        if (islandOf[size_t(r)] < 0) {
            // Numbers follow the lowest active slot of each island, so the plan does not depend on
            // the order of the links.
            islandOf[size_t(r)] = int32_t(islandWork.size());
            islandWork.push_back(0);
        }
        islandWork[size_t(islandOf[size_t(r)])] += 1;
    }
    auto edgeIsland = [&](int64_t a, int64_t b) -> int32_t {
        // With two dynamic ends either one will do, as `link` has put both under the same root.
        if (isDynamic[size_t(a)]) return islandOf[size_t(find(a))];
        if (isDynamic[size_t(b)]) return islandOf[size_t(find(b))];
        return -1;
    };
    std::vector<int32_t>& contactIsland = scratch_.contactIsland;
    std::vector<int32_t>& jointIsland = scratch_.jointIsland;
    contactIsland.clear();
    jointIsland.clear();
    contactIsland.reserve(contacts.size());
    for (const PlannedContact& c : contacts) {
        int32_t island = edgeIsland(c.a, c.b);
        contactIsland.push_back(island);
        // Two bodies joined by one contact of 4 rows make an island of work 2 + 4 = 6.
        if (island >= 0) islandWork[size_t(island)] += c.rows;
    }
    jointIsland.reserve(joints.size());
    for (const PlannedJoint& j : joints) {
        int32_t island = edgeIsland(j.a, j.b);
        jointIsland.push_back(island);
        if (island >= 0) islandWork[size_t(island)] += jointWork;
    }

    // Units already in the plan are emptied and filled again, so their lists keep their storage.
    size_t unitCount = 0;
    auto newUnit = [&] {
        if (plan.units.size() <= unitCount) plan.units.emplace_back();
        SolverUnit& unit = plan.units[unitCount++];
        unit.members.clear();
        unit.neighbours.clear();
        unit.contacts.clear();
        unit.joints.clear();
        unit.work = 0;
    };
    std::vector<size_t>& unitOfIsland = scratch_.unitOfIsland;
    unitOfIsland.resize(islandWork.size());
    for (size_t island = 0; island < islandWork.size(); ++island) {
        // The limit is tested before adding, so a unit may exceed it but an island is never split:
        // works 200, 100 and 50 give one unit of 300 and one of 50.
        if (unitCount == 0 || plan.units[unitCount - 1].work >= unitWork) newUnit();
        plan.units[unitCount - 1].work += islandWork[island];
        unitOfIsland[island] = unitCount - 1;
    }
    plan.local.assign(n, -1);
    for (size_t j = 0; j < n; ++j) {
        if (!active[j]) continue;
        SolverUnit& unit = plan.units[unitOfIsland[size_t(islandOf[size_t(find(int64_t(j)))])]];
        plan.local[j] = int32_t(unit.members.size());
        unit.members.push_back(int64_t(j));
    }

    // Edges between non-dynamic bodies share one extra unit; neighbour sets
    // are kept per unit so each neighbour is listed once.
    std::vector<std::vector<int64_t>>& seen = scratch_.seen;
    // One more for the extra unit, should it be needed.
    if (seen.size() < unitCount + 1) seen.resize(unitCount + 1);
    for (size_t u = 0; u <= unitCount; ++u) seen[u].clear();
    std::optional<size_t> extra;
    auto unitFor = [&](int32_t island) -> size_t {
        if (island >= 0) return unitOfIsland[size_t(island)];
        if (!extra) {
            // Taken before `newUnit` raises the count, so it is the index of the new unit and of
            // the spare list in `seen`.
            extra = unitCount;
            newUnit();
        }
        return *extra;
    };
    auto addNeighbour = [&](size_t u, int64_t body) {
        if (isDynamic[size_t(body)]) return;
        std::vector<int64_t>& s = seen[u];
        // `seen` stays sorted for this search, while `neighbours` keeps the order of first use.
        auto at = std::lower_bound(s.begin(), s.end(), body);
        if (at != s.end() && *at == body) return;
        s.insert(at, body);
        plan.units[u].neighbours.push_back(body);
    };
    for (size_t k = 0; k < contacts.size(); ++k) {
        // This call may grow `plan.units` and move its elements, so the unit is looked up by index
        // afterwards.
        size_t u = unitFor(contactIsland[k]);
        plan.units[u].contacts.push_back(contacts[k].index);
        addNeighbour(u, contacts[k].a);
        addNeighbour(u, contacts[k].b);
    }
    for (size_t k = 0; k < joints.size(); ++k) {
        size_t u = unitFor(jointIsland[k]);
        plan.units[u].joints.push_back(joints[k].index);
        addNeighbour(u, joints[k].a);
        addNeighbour(u, joints[k].b);
    }
    // A reused plan may hold more units than were filled this time; the surplus still carries old
    // contents and is dropped.
    plan.units.resize(unitCount);
}

} // namespace quarn
