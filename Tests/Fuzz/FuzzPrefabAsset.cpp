// Prefab objects come out of import artifacts and packs: any JSON must read
// as a prefab or fail with a decoding error; a prefab that reads must write
// and read back to the same text, and spawn into a world without failing,
// its scene text loading or spawning nothing.
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    PrefabAsset prefab;
    try {
        prefab = AssetJSON::decode<PrefabAsset>(JSONValue::parse(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const Error&) {
        return 0;
    }
    std::string text = AssetJSON::encode(prefab);
    if (AssetJSON::encode(AssetJSON::decodeFile<PrefabAsset>(text)) != text) std::abort();
    World world;
    Entity holder = world.spawn();
    std::vector<Entity> roots = instantiate(world, prefab, holder, "fuzz");
    if (!prefab.scene && roots.size() != prefab.roots.size()) std::abort();
    for (Entity root : roots)
        if (world.parent(root) != holder) std::abort();
    return 0;
}
