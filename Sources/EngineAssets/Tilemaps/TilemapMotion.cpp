#include "EngineAssets/Tilemaps/TilemapMotion.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <unordered_map>

namespace quarn {

FieldHintTable TilemapMotion::fieldHints() {
    return {
        {"parallax",
         FieldHints{.step = 0.05,
                    .tooltip = "How much the node follows the world as the camera moves: 1 moves with the world, 0 "
                               "stays with the camera"}},
        {"origin",
         FieldHints{.step = 0.1, .tooltip = "The node's position (in its parent) when the camera is at the parent's origin"}},
        {"meshes", tipHints("One mesh per animation frame, shown in turn by the MeshRenderer")},
    };
}

std::optional<MeshHandle> TilemapMotion::mesh(float at) const {
    if (!animation) return std::nullopt;
    std::optional<int64_t> s = animation->step(at);
    if (!s || *s < 0 || *s >= int64_t(meshes.size())) return std::nullopt;
    return meshes[std::size_t(*s)];
}

void TilemapMotion::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(parallax, "parallax");
    c.encode(origin, "origin");
    c.encodeIfPresent(animation, "animation");
    c.encode(meshes, "meshes");
}

TilemapMotion TilemapMotion::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    TilemapMotion out;
    if (std::optional<vec2> parallax = decodeFiniteIfPresent<vec2>(decoder, c, "parallax")) out.parallax = *parallax;
    if (std::optional<vec3> origin = decodeFiniteIfPresent<vec3>(decoder, c, "origin")) out.origin = *origin;
    out.animation = c.decodeIfPresent<TilemapAnimation>("animation");
    if (std::optional<std::vector<MeshHandle>> meshes = c.decodeIfPresent<std::vector<MeshHandle>>("meshes"))
        out.meshes = std::move(*meshes);
    return out;
}

namespace {

// The world position of the active camera of lowest entity index.
std::optional<vec4> activeCameraPosition(World& world) {
    std::optional<Entity> chosen;
    world.query<Camera>([&](Entity e, const Camera& camera) {
        if (camera.isActive && (!chosen || e.index < chosen->index)) chosen = e;
    });
    if (!chosen) return std::nullopt;
    return world.worldMatrix(*chosen)[3];
}

} // namespace

void runTilemapMotion(World& world) {
    assertMainThread("runTilemapMotion");
    const ComponentStore<TilemapMotion>* motions = world.existingStore<TilemapMotion>();
    if (!motions || motions->count() == 0) return;
    const std::optional<vec4> camera = activeCameraPosition(world);
    const float t = float(world.time.elapsed);

    // Nothing below adds or removes a TilemapMotion or writes one, so a copy
    // of the entities is enough to keep the walk steady while Transforms and
    // MeshRenderers are written; each motion is read in place.
    const std::vector<Entity> entities = motions->entities().toVector();

    // Children of one layer node share its inverse; consecutive nodes mostly
    // share a parent, so the last one is kept at hand.
    std::unordered_map<uint32_t, Mat4> inverses;
    std::optional<Entity> lastParent;
    Mat4 lastInverse = Mat4::identity;

    for (Entity e : entities) {
        const TilemapMotion* motion = world.find<TilemapMotion>(e);
        if (!motion) continue;
        if (camera && motion->hasParallax()) {
            if (const Transform* current = world.find<Transform>(e)) {
                vec4 local = *camera;
                if (std::optional<Entity> parent = world.parent(e)) {
                    if (parent != lastParent) {
                        auto [it, fresh] = inverses.try_emplace(parent->index);
                        if (fresh) it->second = world.worldMatrix(*parent).inverse();
                        lastParent = parent;
                        lastInverse = it->second;
                    }
                    local = lastInverse * *camera;
                }
                const vec3 position(motion->origin.x + (1 - motion->parallax.x) * local.x,
                                    motion->origin.y + (1 - motion->parallax.y) * local.y, motion->origin.z);
                // A camera far out or a singular parent must not put NaN
                // into the world: such a frame leaves the node where it is.
                if (isFinite(position) && position != current->position) {
                    Transform moved = *current;
                    moved.position = position;
                    world.add(moved, e);
                    motion = world.find<TilemapMotion>(e);
                }
            }
        }
        if (!motion->animation) continue;
        std::optional<int64_t> s = motion->animation->step(t);
        if (!s || *s < 0 || *s >= int64_t(motion->meshes.size())) continue;
        const MeshHandle& wanted = motion->meshes[std::size_t(*s)];
        const MeshRenderer* renderer = world.find<MeshRenderer>(e);
        if (!renderer || renderer->mesh.key == wanted.key) continue;
        MeshRenderer swapped = *renderer;
        swapped.mesh = wanted;
        world.add(std::move(swapped), e);
    }
}

} // namespace quarn
