// Tilemap motion comes out of scenes and prefabs: any JSON must read or fail
// with a decoding error, write back to what reads the same, and move nodes
// under a moving camera without putting a number that is not finite into a
// Transform.
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Tilemaps/TilemapMotion.h"
#include "EngineScene/Files/NonFiniteRefusals.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    TilemapMotion motion;
    NonFiniteRefusals refused;
    CodingUserInfo info;
    refused.attach(info);
    try {
        motion = AssetJSON::decodeFile<TilemapMotion>(std::string_view(reinterpret_cast<const char*>(data), size),
                                                      size % 2 ? info : CodingUserInfo{});
    } catch (const Error&) {
        return 0;
    }
    const std::string text = AssetJSON::encode(motion);
    if (AssetJSON::encode(AssetJSON::decodeFile<TilemapMotion>(text)) != text) std::abort();

    World world;
    const Entity camera = world.spawn(Transform(vec3(3, -2, 5)), Camera());
    const Entity layer = world.spawn(Transform(vec3(100, 0, 0), Quat::identity, vec3(0, 1, 1)));
    const Entity node = world.spawn(Transform(), MeshRenderer(MeshHandle("m"), MaterialHandle("t")), motion);
    world.setParent(node, layer);
    const Entity root = world.spawn(Transform(), motion);
    const double times[] = {0, 0.25, 1e3, 1e30, -5, NAN};
    const float places[] = {0, 1e38f, -3e38f, 7};
    for (double t : times)
        for (float x : places) {
            world.time.elapsed = t;
            world.add(Transform(vec3(x, x, 0)), camera);
            runTilemapMotion(world);
            for (Entity e : {node, root})
                if (!isFinite(world.get<Transform>(e)->position)) std::abort();
        }
    return 0;
}
