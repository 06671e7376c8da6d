/*
 * Saves a world that holds the render components, loads the text into another world and compares
 * each component with its source. Skin needs special attention, since its joints refer to entities
 * whose identity changes on loading. The loaded entities are looked up by name for that reason,
 * and saving them again must give the same text.
 */
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// Returns the first entity with that name, or nothing. The test dereferences the result directly,
// so the names it asks for have to exist in the loaded world.
std::optional<Entity> findNamed(World& world, const std::string& name) {
    for (Entity e : world.entities())
        if (std::optional<Name> n = world.get<Name>(e); n && n->value == name) return e;
    return std::nullopt;
}

} // namespace

TEST(RenderComponentScenes, EveryComponentSurvivesSaveAndLoad) {
    ComponentRegistry::registerTypes<MeshRenderer, MeshLOD, MeshArray, Camera, DirectionalLight, PointLight,
                                     SpotLight, SceneEnvironment, Skin>();
    World world;
    Entity hip = world.spawn(Name("hip"), Transform(vec3(0, 1, 0)));
    Entity knee = world.spawn(Name("knee"), Transform(vec3(0, -0.5f, 0)));
    world.setParent(knee, hip);

    // Values such as this tint differ from the defaults, so a field lost on the way shows up as a
    // difference instead of being filled in again.
    MeshRenderer renderer(MeshHandle("asset:0123456789abcdef0123456789abcdef#Legs"), MaterialHandle("skin"),
                          vec3(0.5f, 1, 1), 0.75f, false, true, true, vec3(2, 1, 1), 3);
    MeshLOD lod({MeshHandle("legs-1")}, {12.5f}, 0.2f, MaterialHandle("cheap"), {MaterialHandle("")},
                vec4(0, 1, 0, 1.5f));
    MeshArray array(4, 1, 3, vec3(2, 1, 2), true, 77, 0.3f, 0.25f, MeshArray::OffMode::tinted, vec3(0.2f));
    Camera camera(1.2f, 0.05f, 500, true, vec4(0.1f, 0.2f, 0.3f, 1), false, "Profiles/night.postfx");
    DirectionalLight sun;
    sun.direction = vec3(0, -1, 0.2f);
    sun.cascadeCount = 3;
    PointLight lamp(vec3(1, 0.8f, 0.6f), 40, 7, true);
    SpotLight spot(vec3(1), 30, 20, 0.2f, 0.4f, true);
    SceneEnvironment environment;
    environment.sky = SkyMode::procedural;
    environment.environmentMap = TextureHandle("sky.hdr");
    environment.volumetricFog.enabled = true;
    environment.wind = Wind(vec3(0, 0, 1), 2, 0.1f);
    Skin skin({hip, knee}, {Mat4::translation({0, -1, 0}), Mat4::translation({0, -0.5f, 0})});

    world.spawn(Name("body"), renderer, lod, array, skin);
    world.spawn(Name("eye"), camera, sun);
    world.spawn(Name("lights"), lamp, spot, environment);

    std::string text = world.save();
    World loaded;
    // Occupied slots, so that the loaded joints get other indices.
    for (int i = 0; i < 3; ++i) loaded.spawn();
    // The returned entities are kept for the second save, which must leave out the empty ones
    // spawned above.
    std::vector<Entity> top = loaded.load(text);

    Entity body = *findNamed(loaded, "body");
    EXPECT_EQ(loaded.get<MeshRenderer>(body), renderer);
    EXPECT_EQ(loaded.get<MeshLOD>(body), lod);
    EXPECT_EQ(loaded.get<MeshArray>(body), array);
    // The two fields are compared separately, because the joints cannot equal the saved ones while
    // the matrices must.
    Skin loadedSkin = *loaded.get<Skin>(body);
    EXPECT_EQ(loadedSkin.inverseBindMatrices, skin.inverseBindMatrices);
    // The joints have to point at the loaded hip and knee, in the same order, since each joint
    // pairs with the matrix at its position.
    EXPECT_EQ(loadedSkin.joints, (std::vector<Entity>{*findNamed(loaded, "hip"), *findNamed(loaded, "knee")}));
    // Shows that the entities really differ from the saved ones; otherwise joints copied over
    // without remapping would pass the check above.
    EXPECT_NE(loadedSkin.joints, skin.joints);

    Entity eye = *findNamed(loaded, "eye");
    EXPECT_EQ(loaded.get<Camera>(eye), camera);
    EXPECT_EQ(loaded.get<DirectionalLight>(eye), sun);
    Entity lights = *findNamed(loaded, "lights");
    EXPECT_EQ(loaded.get<PointLight>(lights), lamp);
    EXPECT_EQ(loaded.get<SpotLight>(lights), spot);
    EXPECT_EQ(loaded.get<SceneEnvironment>(lights), environment);
    EXPECT_EQ(loaded.save(top), text);
}
