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

// The camera in each parent's space: the parent's inverse world matrix
// times the camera, worked out once per parent and run. Children of one
// layer node mostly come one after another, so the last parent is checked
// before the table.
class CameraInParents {
public:
    explicit CameraInParents(vec4 camera) : camera_(camera) {}

    const vec4& in(const World& world, Entity parent) {
        if (last_ && last_->first == parent.index) return last_->second;
        auto [it, fresh] = table_.try_emplace(parent.index);
        if (fresh) it->second = world.worldMatrix(parent).inverse() * camera_;
        last_ = &*it;
        return it->second;
    }

private:
    vec4 camera_;
    std::unordered_map<uint32_t, vec4> table_;
    const std::pair<const uint32_t, vec4>* last_ = nullptr;
};

} // namespace

void runTilemapMotion(World& world) {
    assertMainThread("runTilemapMotion");
    const ComponentStore<TilemapMotion>* motions = world.existingStore<TilemapMotion>();
    if (!motions || motions->count() == 0) return;
    const std::optional<vec4> camera = activeCameraPosition(world);
    const float t = float(world.time.elapsed);

    // Nothing below adds or removes a component, or writes a TilemapMotion,
    // so the walk over the motions' store stays as it began while
    // Transforms and MeshRenderers are written.
    CameraInParents cameraIn(camera.value_or(vec4()));
    const ComponentStore<Transform>* transforms = world.existingStore<Transform>();
    world.query<TilemapMotion>([&](Entity e, const TilemapMotion& motion) {
        if (camera && transforms && motion.hasParallax()) {
            if (const Transform* current = transforms->get(e)) {
                const vec4& local = [&]() -> const vec4& {
                    std::optional<Entity> parent = world.parent(e);
                    return parent ? cameraIn.in(world, *parent) : *camera;
                }();
                const vec3 position(motion.origin.x + (1 - motion.parallax.x) * local.x,
                                    motion.origin.y + (1 - motion.parallax.y) * local.y, motion.origin.z);
                // A camera far out or a singular parent must not put NaN
                // into the world: such a frame leaves the node where it is.
                if (isFinite(position) && position != current->position) {
                    Transform moved = *current;
                    moved.position = position;
                    world.add(moved, e);
                }
            }
        }
        if (!motion.animation) return;
        std::optional<int64_t> s = motion.animation->step(t);
        if (!s || *s < 0 || *s >= int64_t(motion.meshes.size())) return;
        const MeshHandle& wanted = motion.meshes[std::size_t(*s)];
        const MeshRenderer* renderer = world.find<MeshRenderer>(e);
        if (!renderer || renderer->mesh.key == wanted.key) return;
        MeshRenderer swapped = *renderer;
        swapped.mesh = wanted;
        world.add(std::move(swapped), e);
    });
}

} // namespace quarn
