// Variant files come from projects: any bytes must read as a variant, as no
// variant, or fail with an error; a variant that reads must write and read
// back to the same text. Its overrides then apply to a small instance
// without throwing, and each override path edits a fixed document either
// fully or not at all.
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::optional<PrefabVariant> variant;
    try {
        variant = PrefabVariant::fromFileData(std::span<const uint8_t>(data, size));
    } catch (const Error&) {
        return 0;
    }
    if (!variant) return 0;
    std::vector<uint8_t> bytes = variant->fileData();
    std::optional<PrefabVariant> again = PrefabVariant::fromFileData(bytes);
    if (!again || again->fileData() != bytes) std::abort();

    ComponentRegistry::registerTypes<Name, Transform, MeshRenderer, Collider>();
    World world;
    Entity root = world.spawn(Name("root"), Transform(), MeshRenderer(MeshHandle("m"), MaterialHandle("w")));
    Entity child = world.spawn(Name("child"), Transform(vec3(1, 0, 0)), Collider(ColliderShape::sphere(1)));
    world.setParent(child, root);
    world.setEntityID(EntityID(1, 0), root);
    world.setEntityID(EntityID(2, 0), child);
    std::map<std::string, Entity> entities{{"a", root}, {"b", child}};
    applyOverrides(world, variant->overrides, PrefabSpace::entitySpace(world, entities), entities);
    world.save();

    const JSONValue document = JSONValue::parse(R"({"list": [1, 2, {"id": "x", "v": [3]}], "o": {"k": null}})");
    for (const PrefabOverride& o : variant->overrides) {
        std::vector<std::string> path = PrefabOverride::pathSegments(o.path.value_or(""));
        JSONValue edited = document;
        if (!prefabSet(edited, path, o.value.value_or(JSONValue())) && !(edited == document)) std::abort();
        edited = document;
        if (!prefabRemoveElement(edited, path) && !(edited == document)) std::abort();
        lastIndex(o.path.value_or(""));
    }
    return 0;
}
