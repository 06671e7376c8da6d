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

// The world's step propagates transforms here, between late update and
// render preparation; there is nothing to propagate into until the
// world-space transform component exists.
void World::propagateTransformsForUpdate() {}

} // namespace quarn
