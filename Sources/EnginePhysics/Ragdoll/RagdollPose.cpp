#include "EnginePhysics/Ragdoll/RagdollRuntime.h"
#include "EnginePhysics/World/PhysicsWorld.h"

#include "EngineScene/World/World.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

/// The blend after one frame of `dt`: rising at once, falling over time.
float nextBlend(const Ragdoll& c, float dt) {
    const float b = c.blend;
    switch (c.mode) {
    case RagdollMode::animated:
        return c.blendTime <= 0 ? 0.0f : std::max(b - dt / c.blendTime, 0.0f);
    case RagdollMode::partial: {
        const float target = c.targetBlend();
        const float fade = std::max(c.blendTime / 2, 0.05f);
        return b < target ? target : std::max(b - dt / fade, target);
    }
    case RagdollMode::full:
        break;
    }
    return 1;
}

} // namespace

void RagdollRuntime::writePose(World& world, PhysicsWorld& physics, float dt) {
    for (auto& [e, rig] : rigs) {
        std::optional<Ragdoll> c = world.get<Ragdoll>(e);
        // A removed component is torn down by the next fixed step.
        if (!c) continue;
        const size_t n = rig.bones.size();

        // Recover the animation's own pose: a transform still holding what
        // was written last frame goes back to the remembered animation pose.
        for (size_t i = 0; i < n; ++i) {
            std::optional<Transform> t = world.get<Transform>(rig.bones[i]);
            if (!t) continue;
            if (rig.written[i] && *rig.written[i] == *t)
                world.add(rig.animatedLocal[i], rig.bones[i]);
            else
                rig.animatedLocal[i] = *t;
        }

        // Record the animation's world poses.
        rig.previousAnimated = rig.animated;
        for (size_t i = 0; i < n; ++i) {
            Transform w(world.worldMatrix(rig.bones[i]));
            rig.animated[i] = Pose(w.position, w.rotation.normalized());
        }

        const float b = nextBlend(*c, dt);
        if (!(b == c->blend)) {
            c->blend = b;
            world.add(*c, e);
        }

        std::optional<std::vector<Pose>> dynamicSource;
        if (rig.isDynamic) {
            dynamicSource.emplace();
            dynamicSource->reserve(n);
            for (const BodyID& body : rig.bodies) dynamicSource->push_back(physics.pose(body).value_or(Pose::identity));
        }
        const std::optional<std::vector<Pose>>& source = rig.isDynamic ? dynamicSource : rig.frozen;

        if (!(b > 0) || !source) {
            std::fill(rig.written.begin(), rig.written.end(), std::nullopt);
            if (!(b > 0)) rig.frozen.reset();
            continue;
        }

        // Shallowest first, so each parent bone is written before its children.
        for (size_t i = 0; i < n; ++i) {
            const Pose& a = rig.animated[i];
            const Pose& s = (*source)[i];
            const Quat mixedRotation = Quat::slerp(a.rotation, s.rotation, b).normalized();
            Transform parent;
            if (std::optional<Entity> p = world.parent(rig.bones[i])) parent = Transform(world.worldMatrix(*p));
            const Quat inverse = parent.rotation.conjugate();
            const Quat rotation = (inverse * mixedRotation).normalized();
            vec3 position = rig.animatedLocal[i].position;
            if (!rig.parents[i]) {
                const vec3& scale = parent.scale;
                // A parent scaled to nothing cannot take the bone back.
                if (scale.x == 0 || scale.y == 0 || scale.z == 0) {
                    rig.written[i].reset();
                    continue;
                }
                const vec3 mixed = a.position + (s.position - a.position) * b;
                position = (inverse * (mixed - parent.position)) / scale;
                if (!isFinite(position)) {
                    rig.written[i].reset();
                    continue;
                }
            }
            Transform written(position, rotation, rig.animatedLocal[i].scale);
            world.add(written, rig.bones[i]);
            rig.written[i] = written;
        }
    }
}

} // namespace quarn
