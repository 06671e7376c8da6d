// A "PathFollower" component as a scene file holds it: any JSON must decode
// or fail with a decoding error; a decoded follower must write JSON that
// reads back to the same follower, and stepping it along a small path (with
// a placing entity) must keep its distance on the path and write only finite
// transforms.
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quarn;

std::vector<PathSample> bentPath() {
    std::vector<PathSample> samples;
    const vec3 points[] = {vec3(0, 0, 0), vec3(4, 0, 0), vec3(4, 4, 0), vec3(4, 4, 4)};
    float travelled = 0;
    for (int i = 0; i < 4; ++i) {
        PathSample s;
        s.position = points[i];
        if (i > 0) travelled += length(points[i] - points[i - 1]);
        s.distance = travelled;
        s.forward = normalize(points[std::min(i + 1, 3)] - points[std::max(i - 1, 0)]);
        s.up = vec3(0, 1, 0);
        samples.push_back(s);
    }
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    PathFollower follower;
    try {
        follower = AssetJSON::decodeFile<PathFollower>(text);
    } catch (const Error&) {
        return 0;
    }
    const std::string json = AssetJSON::encode(follower);
    if (AssetJSON::encode(AssetJSON::decodeFile<PathFollower>(json)) != json) std::abort();

    World world;
    const std::string path = follower.path;
    auto system = addPathFollowers(world, PathFollowerSource::fixed({{path, bentPath()}}));
    world.spawn(Transform(vec3(1, 2, 3), Quat::fromEulerDegrees(vec3(0, 30, 0)), vec3(2, 0, 1)), Name("Rig"));
    const Entity e = world.spawn(Transform(), follower, Name("Rider"));
    for (float dt : {0.0f, 0.5f, 3.0f, 1e6f}) {
        world.time.delta = dt;
        system->update();
        const PathFollower stepped = *world.get<PathFollower>(e);
        if (!(stepped.distance >= 0 && stepped.distance <= stepped.length)) std::abort();
        const Transform t = *world.get<Transform>(e);
        if (!isFinite(t.position)) std::abort();
        if (!std::isfinite(t.rotation.vector.x) || !std::isfinite(t.rotation.vector.w)) std::abort();
    }
    return 0;
}
