#include "EngineCore/EngineLog.h"
#include "EngineScene/Transform.h"
#include "EngineScene/World.h"

namespace quarn {

Mat4 World::worldMatrix(Entity entity) const {
    const ComponentStore<Transform>* transforms = existingStore<Transform>();
    if (!transforms) return Mat4::identity;
    const Transform* own = transforms->get(entity);
    if (!own) return Mat4::identity;
    Mat4 m = own->matrix();
    Entity current = entity;
    while (true) {
        if (current.index >= parents_.size()) engineFatal("worldMatrix walked outside the world's slots");
        std::optional<Entity> p = parents_[current.index];
        if (!p) break;
        const Transform* up = transforms->get(*p);
        if (!up) break;
        m = up->matrix() * m;
        current = *p;
    }
    return m;
}

namespace {

// One entity waiting on a tree walk's stack.
struct PropagationItem {
    Entity entity;
    size_t dense; // of its Transform
    std::optional<Entity> parent;
    Mat4 parentMatrix;
    bool parentDirty;
};

constexpr int64_t rootsPerBatch = 256;

} // namespace

void World::propagateTransforms(JobSystem& jobs) {
    if (iterationDepth_ > 0) engineFatal("Transforms cannot be propagated while a query iterates the world");
    ComponentStore<Transform>* transforms = existingStore<Transform>();
    if (!transforms) return;
    ComponentStore<GlobalTransform>& globals = store<GlobalTransform>();

    const std::vector<Entity>& owners = transforms->entities();
    for (Entity e : owners)
        if (!globals.contains(e)) globals.insertAbsent(GlobalTransform(), e);

    // A root's parent is absent or has no Transform; its tree stops at
    // children without one, whose own descendants are roots in turn.
    std::vector<size_t> roots;
    for (size_t i = 0; i < owners.size(); ++i) {
        Entity e = owners[i];
        if (e.index >= parents_.size()) engineFatal("A transform's entity is outside the world's slots");
        const std::optional<Entity>& p = parents_[e.index];
        if (!p || !transforms->contains(*p)) roots.push_back(i);
    }

    // The stores keep their shape from here on: each tree is walked by one
    // thread and trees share no entities, so every GlobalTransform is
    // written by exactly one thread.
    const ComponentStore<Transform>::View local = transforms->view();
    const ComponentStore<GlobalTransform>::View global = globals.view();
    const std::vector<std::unique_ptr<std::vector<Entity>>>& childLists = childLists_;
    jobs.parallelFor(0, int64_t(roots.size()), rootsPerBatch, "transform roots", [&](int64_t from, int64_t to) {
        std::vector<PropagationItem> stack;
        for (int64_t r = from; r < to; ++r) {
            size_t dense = roots[size_t(r)];
            stack.push_back({local.entities[dense], dense, std::nullopt, Mat4::identity, false});
            while (!stack.empty()) {
                PropagationItem item = stack.back();
                stack.pop_back();
                GlobalTransform& g = global.values[*global.denseIndex(item.entity)];
                const Transform& t = local.values[item.dense];
                bool recompute = item.parentDirty || !g.isValid || g.parent != item.parent || !(g.local == t);
                if (recompute) {
                    // A root's matrix is its own local matrix.
                    g.matrix = item.parent ? item.parentMatrix * t.matrix() : t.matrix();
                    g.local = t;
                    g.parent = item.parent;
                    g.isValid = true;
                }
                if (item.entity.index >= childLists.size())
                    engineFatal("A transform's entity is outside the world's slots");
                const std::vector<Entity>* children = childLists[item.entity.index].get();
                if (!children) continue;
                for (Entity child : *children) {
                    std::optional<size_t> childDense = local.denseIndex(child);
                    if (!childDense) continue;
                    stack.push_back({child, *childDense, item.entity, g.matrix, recompute});
                }
            }
        }
    });
}

void World::propagateTransformsForUpdate() { propagateTransforms(JobSystem::shared()); }

} // namespace quarn
