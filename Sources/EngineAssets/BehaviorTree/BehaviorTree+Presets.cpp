/*
 * Builds each ready-made tree from a literal list of nodes that name their children by id, and
 * gives each preset its written name. The lists go through one helper that sets the root to
 * "root", so a list with nodes needs one with that id. Parameters a node leaves out read as its
 * kind's defaults.
 */
#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"

namespace quarn {

namespace {

using K = BehaviorNodeKind;

// The corners lie 4 from the center on x and z, a square with sides of 8 at height 0.
JSONValue square() {
    return JSONArray{JSONArray{-4, 0, -4}, JSONArray{4, 0, -4}, JSONArray{4, 0, 4}, JSONArray{-4, 0, 4}};
}

// With relative on, the corners are offsets from where the entity started, not world positions.
BehaviorNode patrolSquare() {
    return {"patrol", K::patrol, "", {}, {{"points", square()}, {"relative", true}, {"wait", 1}}};
}

BehaviorTree made(std::vector<BehaviorNode> nodes) {
    BehaviorTree tree;
    tree.root = "root";
    tree.nodes = std::move(nodes);
    return tree;
}

} // namespace

std::string_view EnumText<BehaviorPreset>::name(BehaviorPreset preset) {
    // Indexed by the enumerator's number, so the order must follow BehaviorPreset: guardian is 2
    // and gives "guard".
    static constexpr std::array<std::string_view, 5> names{"empty", "patrol", "guard", "chaser", "coward"};
    return names[std::size_t(preset)];
}

BehaviorTree BehaviorTree::preset(BehaviorPreset preset) {
    switch (preset) {
    case BehaviorPreset::empty:
        return made({{"root", K::selector, "", {"idle"}}, {"idle", K::wait, "", {}, {{"seconds", 1}}}});
    case BehaviorPreset::patrol: return made({{"root", K::sequence, "", {"patrol"}}, patrolSquare()});
    case BehaviorPreset::guardian: {
        // The selector's memory is off by default, so retreat is tried before fight on every tick;
        // the sequences default to memory on and turn it off to test hurt and see again each tick.
        BehaviorTree tree = made({
            {"root", K::selector, "", {"retreat", "fight", "patrol"}},
            {"retreat", K::sequence, "Retreat when hurt", {"hurt", "flee"}, {{"memory", false}}},
            {"hurt", K::healthBelow, "", {}, {{"value", 25}}},
            {"flee", K::flee, "", {}, {{"safeDistance", 12}}},
            {"fight", K::sequence, "Fight what it sees", {"see", "chase", "attack"}, {{"memory", false}}},
            {"see", K::canSeeTarget, "", {}, {{"range", 10}, {"fov", 140}}},
            {"chase", K::chase, "", {}, {{"stopDistance", 1.5}, {"speed", 4}}},
            {"attack", K::attack, "", {}, {{"range", 2}, {"damage", 10}, {"cooldown", 1}}},
            patrolSquare(),
        });
        // The hurt node names no key and so reads "health"; starting at 100 keeps it from being
        // below 25.
        tree.blackboard["health"] = 100;
        return tree;
    }
    case BehaviorPreset::chaser:
        return made({
            {"root", K::selector, "", {"hunt", "idle"}},
            {"hunt", K::sequence, "", {"near", "chase"}, {{"memory", false}}},
            {"near", K::withinRange, "", {}, {{"range", 12}}},
            {"chase", K::chase, "", {}, {{"stopDistance", 1.2}}},
            {"idle", K::wait, "", {}, {{"seconds", 0.5}}},
        });
    case BehaviorPreset::coward:
        return made({
            {"root", K::selector, "", {"escape", "idle"}},
            {"escape", K::sequence, "", {"near", "flee"}, {{"memory", false}}},
            {"near", K::withinRange, "", {}, {{"range", 6}}},
            {"flee", K::flee, "", {}, {{"safeDistance", 10}, {"speed", 4}}},
            {"idle", K::wait, "", {}, {{"seconds", 0.5}}},
        });
    }
    // Reached only by a value that is none of the enumerators; the result has no nodes.
    return made({});
}

} // namespace quarn
