#include "EngineScene/World/World.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/World/Transform.h"

#include <algorithm>

namespace quarn {

Mat4 World::worldMatrix(Entity entity) const {
    const ComponentStore<Transform>* transforms = existingStore<Transform>();
    if (!transforms) return Mat4::identity;
    const Transform* own = transforms->get(entity);
    if (!own) return Mat4::identity;
    Mat4 m = own->matrix();
    Entity current = entity;
    while (true) {
        if (current.index >= generations_.size()) engineFatal("worldMatrix walked outside the world's slots");
        std::optional<Entity> p = parentOf(current.index);
        if (!p) break;
        const Transform* up = transforms->get(*p);
        if (!up) break;
        m = up->matrix() * m;
        current = *p;
    }
    return m;
}

namespace {

// One entity waiting on a tree walk's stack. The parent's matrix is read
// where the parent's GlobalTransform holds it, not copied per child.
struct PropagationItem {
    uint32_t dense; // of its Transform
    Entity parent;  // Entity::invalid for a root
    const Mat4* parentMatrix;
    bool parentDirty;
};

constexpr int64_t rootsPerBatch = 256;

} // namespace

void World::propagateTransforms(JobSystem& jobs) {
    if (iterationDepth_ > 0) engineFatal("Transforms cannot be propagated while a query iterates the world");
    ComponentStore<Transform>* transforms = existingStore<Transform>();
    if (!transforms) return;
    ComponentStore<GlobalTransform>& globals = store<GlobalTransform>();

    auto stamp = [&] {
        return PropagationStamp{transforms->identity(), transforms->writeCount(), transforms->shapeCount(),
                                globals.identity(),     globals.writeCount(),     globals.shapeCount(),
                                hierarchyVersion_};
    };
    const PropagationStamp now = stamp();
    // Nothing a matrix depends on was touched since the last pass, so every
    // GlobalTransform is as that pass left it and no tree needs a visit.
    if (now == propagated_) return;
    const bool sameTransforms = now.transforms == propagated_.transforms && now.transformShape == propagated_.transformShape;
    const bool sameGlobals = now.globals == propagated_.globals && now.globalShape == propagated_.globalShape;
    const bool sameHierarchy = now.hierarchy == propagated_.hierarchy;

    const EntityList owners = transforms->entities();
    if (!sameTransforms || !sameGlobals)
        for (Entity e : owners)
            if (!globals.contains(e)) globals.insertAbsent(GlobalTransform(), e);

    // A root's parent is absent or has no Transform; its tree stops at
    // children without one, whose own descendants are roots in turn. The
    // list stays valid while neither the Transform owners nor the hierarchy
    // change.
    if (!sameTransforms || !sameHierarchy) {
        transformRoots_.clear();
        for (size_t i = 0; i < owners.size(); ++i) {
            Entity e = owners[i];
            if (e.index >= generations_.size()) engineFatal("A transform's entity is outside the world's slots");
            std::optional<Entity> p = parentOf(e.index);
            if (!p || !transforms->contains(*p)) transformRoots_.push_back(uint32_t(i));
        }
    }

    // When only some local transforms were written, one at a time, and
    // nothing else changed, the other trees are as the last pass left them:
    // only the trees holding a written entity are walked.
    std::vector<uint32_t>& writtenRoots = writtenRoots_;
    writtenRoots.clear();
    const std::vector<Entity>* written = transforms->writeLog();
    const bool onlyWrittenTrees = written && sameTransforms && sameHierarchy && sameGlobals &&
                                  now.globalWrites == propagated_.globalWrites;
    if (onlyWrittenTrees) {
        for (Entity e : *written) {
            Entity top = e;
            while (true) {
                std::optional<Entity> p = parentOf(top.index);
                if (!p || !transforms->contains(*p)) break;
                top = *p;
            }
            if (std::optional<size_t> d = transforms->denseIndex(top)) writtenRoots.push_back(uint32_t(*d));
        }
        std::sort(writtenRoots.begin(), writtenRoots.end());
        writtenRoots.erase(std::unique(writtenRoots.begin(), writtenRoots.end()), writtenRoots.end());
    }

    // The stores keep their shape from here on: each tree is walked by one
    // thread and trees share no entities, so every GlobalTransform is
    // written by exactly one thread.
    const ComponentStore<Transform>::View local = transforms->readView();
    const ComponentStore<GlobalTransform>::View global = globals.view();
    const std::vector<std::unique_ptr<std::vector<Entity>>>& childLists = childLists_;
    const std::vector<uint32_t>& roots = onlyWrittenTrees ? writtenRoots : transformRoots_;
    // Both stores read this world's generations, which a pass leaves where
    // they are: a slot match is a handle match, and the table's address can
    // be held.
    const uint32_t* sharedGenerations =
        !local.entities.generations && !global.entities.generations ? generations_.data() : nullptr;
    jobs.parallelFor(0, int64_t(roots.size()), rootsPerBatch, "transform roots", [&](int64_t from, int64_t to) {
        const uint32_t* const gens = sharedGenerations;
        // Each thread keeps its stack from pass to pass, so a steady pass
        // allocates nothing for it; items are written and read in place,
        // field by field: a whole item stored in parts and loaded at once
        // would wait for its parts.
        thread_local std::vector<PropagationItem> stack(64);
        size_t top = 0;
        auto push = [&](uint32_t dense, Entity parent, const Mat4* parentMatrix, bool parentDirty) {
            if (top == stack.size()) stack.resize(2 * top);
            PropagationItem& at = stack[top++];
            at.dense = dense;
            at.parent = parent;
            at.parentMatrix = parentMatrix;
            at.parentDirty = parentDirty;
        };
        for (int64_t r = from; r < to; ++r) {
            push(roots[size_t(r)], Entity::invalid, nullptr, false);
            while (top > 0) {
                --top;
                const PropagationItem item{stack[top].dense, stack[top].parent, stack[top].parentMatrix,
                                           stack[top].parentDirty};
                const uint32_t slot = local.entities.slots[item.dense];
                const Entity entity(slot, gens ? gens[slot] : local.entities.generation(item.dense));
                // Both stores are filled in the same order as a rule, so the
                // same position is tried before the sparse index.
                size_t at = item.dense;
                if (at >= global.count ||
                    (gens ? global.entities.slots[at] != slot : !global.entities.holds(at, entity)))
                    at = *global.denseIndex(entity);
                GlobalTransform& g = global.values[at];
                const Transform& t = local.values[item.dense];
                const std::optional<Entity> parent =
                    item.parentMatrix ? std::optional<Entity>(item.parent) : std::nullopt;
                const bool recompute = item.parentDirty || !g.isValid || g.parent != parent || !(g.local == t);
                if (recompute) {
                    // A root's matrix is its own local matrix.
                    g.matrix = item.parentMatrix ? *item.parentMatrix * t.matrix() : t.matrix();
                    g.local = t;
                    g.parent = parent;
                    g.isValid = true;
                }
                if (entity.index >= childLists.size()) continue;
                const std::vector<Entity>* children = childLists[entity.index].get();
                if (!children) continue;
                for (Entity child : *children) {
                    if (gens) {
                        const int32_t d = child.index < local.sparseCount ? local.sparse[child.index] : -1;
                        if (d >= 0 && gens[child.index] == child.generation)
                            push(uint32_t(d), entity, &g.matrix, recompute);
                        continue;
                    }
                    std::optional<size_t> childDense = local.denseIndex(child);
                    if (!childDense) continue;
                    push(uint32_t(*childDense), entity, &g.matrix, recompute);
                }
            }
        }
    });
    transforms->restartWriteLog();
    propagated_ = stamp();
}

void World::propagateTransformsForUpdate() { propagateTransforms(JobSystem::shared()); }

} // namespace quarn
