/*
 * Keeps the order of parentless entities in one of two forms. While rootsBySlot_ is set, slot
 * order is the root order and no list is needed; the first change spells it out into rootList_,
 * with rootPos_ as its inverse. Removal leaves a noRoot hole, so that later positions stay valid,
 * and rootHoles_ counts the holes until they are squeezed out. An index given or returned here
 * counts roots, not list positions.
 */
#include "EngineScene/World/World.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

namespace {
// The world grows rootPos with its slots, so a slot beyond it is a bug in the caller.
uint32_t& rootPosition(std::vector<uint32_t>& rootPos, Entity entity) {
    if (entity.index >= rootPos.size())
        engineFatal([&] { return "Root order used with an entity outside the world: " + entity.description(); });
    return rootPos[entity.index];
}
} // namespace

void World::spellOutRoots() {
    if (!rootsBySlot_) return;
    rootsBySlot_ = false;
    const size_t n = generations_.size();
    rootList_.resize(n);
    rootPos_.resize(n);
    // Each slot starts as the root at its own position, so the list and its inverse are equal: 0,
    // 1, 2 for three slots.
    for (size_t i = 0; i < n; ++i) rootList_[i] = rootPos_[i] = uint32_t(i);
}

std::vector<Entity> World::roots() const {
    assertMainThread("World::roots");
    std::vector<Entity> out;
    if (rootsBySlot_) {
        out.reserve(generations_.size());
        for (uint32_t slot = 0; slot < generations_.size(); ++slot) out.emplace_back(slot, generations_[slot]);
        return out;
    }
    out.reserve(rootList_.size() - size_t(rootHoles_));
    for (uint32_t slot : rootList_)
        if (slot != noRoot) out.emplace_back(slot, generations_[slot]);
    return out;
}

// Unlike roots(), keeps the holes as empty entries, so that positions match those in rootList_.
std::vector<std::optional<Entity>> World::rootList() const {
    std::vector<std::optional<Entity>> out;
    if (rootsBySlot_) {
        out.reserve(generations_.size());
        for (uint32_t slot = 0; slot < generations_.size(); ++slot) out.emplace_back(Entity(slot, generations_[slot]));
        return out;
    }
    out.reserve(rootList_.size());
    for (uint32_t slot : rootList_) {
        if (slot == noRoot)
            out.emplace_back();
        else
            out.emplace_back(Entity(slot, generations_[slot]));
    }
    return out;
}

void World::appendRoot(Entity entity) {
    spellOutRoots();
    uint32_t& pos = rootPosition(rootPos_, entity);
    // Positions are 32-bit, the last value marking "not a root".
    if (rootList_.size() >= size_t(noRoot)) engineFatal("The world's root list is full");
    pos = uint32_t(rootList_.size());
    rootList_.push_back(entity.index);
}

void World::insertRoot(Entity entity, int64_t index) {
    spellOutRoots();
    // Turns an index among roots into a list position by skipping holes: in 4, hole, 7, 9 the
    // index 1 lands on position 2. A negative index, or one not below the number of roots, leaves
    // the end.
    size_t at = rootList_.size();
    if (index >= 0) {
        int64_t seen = 0;
        for (size_t i = 0; i < rootList_.size(); ++i) {
            if (rootList_[i] == noRoot) continue;
            if (seen == index) {
                at = i;
                break;
            }
            ++seen;
        }
    }
    uint32_t& pos = rootPosition(rootPos_, entity);
    if (rootList_.size() >= size_t(noRoot)) engineFatal("The world's root list is full");
    pos = uint32_t(at);
    rootList_.insert(rootList_.begin() + ptrdiff_t(at), entity.index);
    // The insertion moved these entries up by one, so their recorded positions must follow. Holes
    // have no slot to update.
    for (size_t i = at + 1; i < rootList_.size(); ++i)
        if (rootList_[i] != noRoot) rootPos_[rootList_[i]] = uint32_t(i);
}

void World::removeRoot(Entity entity) {
    spellOutRoots();
    uint32_t& pos = rootPosition(rootPos_, entity);
    // An entity that is not a root has no entry to clear, and going on would count a hole that
    // does not exist.
    if (pos == noRoot) return;
    // Has to precede the next line, because pos refers to the stored position and is overwritten
    // there.
    rootList_[pos] = noRoot;
    pos = noRoot;
    ++rootHoles_;
    // Squeezes once there are at least 33 holes and they make up more than half of the list, so
    // the cost is spread over many removals: 65 entries with 33 holes qualify, 66 do not.
    if (rootHoles_ >= 33 && int64_t(rootList_.size()) < 2 * rootHoles_) {
        size_t kept = 0;
        for (size_t i = 0; i < rootList_.size(); ++i) {
            if (rootList_[i] == noRoot) continue;
            // kept never runs ahead of i, so the list can be compacted in place with its order
            // unchanged.
            rootList_[kept] = rootList_[i];
            rootPos_[rootList_[kept]] = uint32_t(kept);
            ++kept;
        }
        rootList_.resize(kept);
        rootHoles_ = 0;
    }
}

std::optional<int64_t> World::siblingIndex(Entity entity) const {
    if (!isAlive(entity)) return std::nullopt;
    if (std::optional<Entity> p = parentOf(entity.index)) {
        const std::vector<Entity>& siblings = childList(p->index);
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i] == entity) return int64_t(i);
        return std::nullopt;
    }
    if (rootsBySlot_) return int64_t(entity.index);
    uint32_t pos = rootPos_[entity.index];
    if (pos == noRoot) return std::nullopt;
    // Holes do not count: in 4, hole, 7 the entity in slot 7 is at position 2 but has index 1.
    int64_t count = 0;
    for (uint32_t i = 0; i < pos; ++i)
        if (rootList_[i] != noRoot) ++count;
    return count;
}

} // namespace quarn
