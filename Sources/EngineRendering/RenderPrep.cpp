/*
 * Turns the world's visible mesh entities into a flat list of render items and picks the camera,
 * light and environment to draw with. `gather` resolves asset keys to indices, computes world
 * bounds and asks the motion history for the previous frame's matrix. The find functions break
 * ties by the lowest entity index, so the choice does not depend on query order.
 */
#include "EngineRendering/RenderPrep.h"

#include "EngineAssets/MeshRenderer.h"
#include "EngineScene/Transform.h"
#include "EngineScene/World.h"

#include <cmath>

namespace quarn {

const VertexLayout& MeshInstance::layout() {
    static const VertexLayout l = [] {
        VertexLayout out{sizeof(MeshInstance), {}};
        // Ten float4 attributes cover the two matrices and two vectors that `gather` fills, at
        // indices 3 to 12 and offsets 0 to 144, so they depend on the field order of
        // `MeshInstance`.
        for (int64_t i = 0; i < 10; ++i) out.attributes.push_back({3 + i, VertexFormat::float4, 16 * i});
        return out;
    }();
    return l;
}

Mat4 MotionHistory::previousMatrix(Entity entity, const Mat4& current) {
    size_t index = entity.index;
    // Grows to double the size, or further if the index needs it: with 4 slots, index 4 gives 8
    // and index 10 gives 11.
    if (index >= slots_.size()) slots_.resize(slots_.size() + std::max(slots_.size(), index - slots_.size() + 1));
    Slot& slot = slots_[index];
    // The stored matrix counts only if the same entity generation wrote it in the frame just
    // before; a new or skipped entity gets its current matrix and so shows no motion. A second
    // call within one frame also returns the current matrix, so call this once per entity and
    // frame.
    Mat4 result = slot.generation == entity.generation && slot.frame + 1 == frame_ ? slot.matrix : current;
    slot = {entity.generation, frame_, current};
    return result;
}

namespace {

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

void RenderPrep::gather(World& world) {
    motion.beginFrame();
    items.clear();
    world.query<GlobalTransform, MeshRenderer>([&](Entity entity, const GlobalTransform& transform,
                                                   const MeshRenderer& r) {
        if (!r.isVisible) return;
        const std::string& meshKey = r.mesh.key;
        const std::string& materialKey = r.material.key;
        // Both lookups run before the early return, so an entity lacking both assets reports both
        // keys in one pass.
        auto mesh = meshes.id(meshKey);
        auto material = materials.id(materialKey);
        if (!mesh) {
            missingKeys.insert(meshKey);
            missingMeshKeys.insert(meshKey);
        }
        if (!material) {
            missingKeys.insert(materialKey);
            missingMaterialKeys.insert(materialKey);
        }
        if (!mesh || !material) return;
        const Mat4& model = transform.matrix;
        Bounds bounds = meshes.values[size_t(*mesh)].transformed(model);
        // A NaN box would poison culling and the transparent sort.
        if (!finite(bounds.center) || !finite(bounds.halfExtent)) {
            if (reportNonFinite) reportNonFinite(entity);
            return;
        }
        Mat4 previous = motion.previousMatrix(entity, model);
        const MaterialTraits& traits = materials.values[size_t(*material)];
        RenderItem item;
        item.entity = entity;
        item.mesh = *mesh;
        item.material = *material;
        vec3 emission = r.emissiveTint * r.emissiveStrength;
        // Emission is stored minus 1 per channel, so (1, 1, 1) packs as zeros and a reader has to
        // add 1 back.
        item.instance = {model, previous, {r.tint.x, r.tint.y, r.tint.z, r.opacity},
                         {r.receivesShadows ? 1.0f : 0.0f, emission.x - 1, emission.y - 1, emission.z - 1}};
        item.bounds = bounds;
        item.castsShadows = r.castsShadows;
        item.transparent = r.opacity < 1 || traits.blends;
        item.alphaTested = traits.alphaTested;
        items.push_back(item);
    });
}

namespace {

Mat4 worldOf(World& world, Entity entity) {
    if (auto transform = world.get<GlobalTransform>(entity)) return transform->matrix;
    return world.worldMatrix(entity);
}

} // namespace

std::optional<RenderPrep::FoundCamera> RenderPrep::findCamera(World& world, std::optional<Entity> preferred) {
    if (preferred) {
        // A preferred camera is taken even when it is not active; if the entity has no Camera, the
        // search below decides.
        if (auto camera = world.get<Camera>(*preferred)) return FoundCamera{*preferred, *camera, worldOf(world, *preferred)};
    }
    std::optional<std::pair<Entity, Camera>> best;
    world.query<Camera>([&](Entity entity, const Camera& camera) {
        if (camera.isActive && (!best || entity.index < best->first.index)) best = {entity, camera};
    });
    if (!best) return std::nullopt;
    return FoundCamera{best->first, best->second, worldOf(world, best->first)};
}

std::optional<RenderPrep::FoundLight> RenderPrep::findLight(World& world) {
    std::optional<std::pair<Entity, DirectionalLight>> best;
    world.query<DirectionalLight>([&](Entity entity, const DirectionalLight& light) {
        if (!best || entity.index < best->first.index) best = {entity, light};
    });
    if (!best) return std::nullopt;
    return FoundLight{best->second, worldOf(world, best->first)};
}

SceneEnvironment RenderPrep::findEnvironment(World& world) {
    std::optional<std::pair<Entity, SceneEnvironment>> best;
    world.query<SceneEnvironment>([&](Entity entity, const SceneEnvironment& environment) {
        if (!best || entity.index < best->first.index) best = {entity, environment};
    });
    return best ? best->second : SceneEnvironment{};
}

} // namespace quarn
