// Field animators come out of scene files and prefabs: any bytes must read
// as an animator or fail with an error; one that reads must write and read
// back to the same text, and play on an entity with a transform, lights, a
// camera and an environment without letting a non-finite value into any of
// their fields.
#include "EngineAssets/Animation/FieldAnimator.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool finite(quarn::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool finiteFields(quarn::World& world, quarn::Entity e) {
    using namespace quarn;
    Transform t = *world.get<Transform>(e);
    PointLight p = *world.get<PointLight>(e);
    SpotLight s = *world.get<SpotLight>(e);
    Camera c = *world.get<Camera>(e);
    SceneEnvironment env = *world.get<SceneEnvironment>(e);
    return finite(t.position) && finite(t.scale) && std::isfinite(t.rotation.vector.x) &&
           std::isfinite(t.rotation.vector.y) && std::isfinite(t.rotation.vector.z) &&
           std::isfinite(t.rotation.vector.w) && finite(p.color) && std::isfinite(p.intensity) &&
           std::isfinite(p.range) && finite(s.color) && std::isfinite(s.innerConeAngle) &&
           std::isfinite(s.outerConeAngle) && std::isfinite(c.fovY) && std::isfinite(c.near) &&
           finite(env.skyColor) && finite(env.fogColor) && std::isfinite(env.fogDensity);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quarn::EngineLog::setMinimumLevel(quarn::EngineLog::Level::error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    FieldAnimator animator;
    try {
        animator = AssetJSON::decodeFile<FieldAnimator>(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    std::string text = AssetJSON::encode(animator);
    if (AssetJSON::encode(AssetJSON::decodeFile<FieldAnimator>(text)) != text) std::abort();
    if (animator.tracks.size() > 64) return 0;

    World world;
    Entity e = world.spawn(Transform(vec3(1, 2, 3)), PointLight(), SpotLight(), Camera(), SceneEnvironment(),
                           animator);
    for (float dt : {1.0f / 60, 0.0f, 0.5f, -1.0f, 3.0f, 1e30f}) {
        world.time.delta = dt;
        runFieldAnimators(world);
        if (!finiteFields(world, e)) std::abort();
        if (!std::isfinite(world.get<FieldAnimator>(e)->time)) std::abort();
    }
    return 0;
}
