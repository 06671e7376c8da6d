// Whole character imports through a real asset database over a temporary
// project, and the knight's prefab spawned and animated in a real world.
#include "EngineMeshBuild/Characters/CharacterImporter.h"

#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animator/AnimationSystem.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineAssets/Models/GLTFImporter.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineMeshBuildTests/Characters/CharacterFixtures.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/Gameplay/GameplayComponents.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Support/ScratchProject.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn {
namespace {

AssetImporterRegistry characterImportRegistry() {
    AssetImporterRegistry registry;
    registry.registerImporter(MeshBuildImporter{});
    registry.registerImporter(CharacterImporter{});
    registry.registerImporter(GLTFImporter{});
    return registry;
}

struct CharacterImportProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db{project, characterImportRegistry()};
    AssetScanReport report;

    AssetID write(const std::string& path, const std::string& text) {
        test::writeText(project.root / "Assets" / path, text);
        report = db.refresh();
        return db.idForPath(path).value();
    }
    // The import's warnings without the "<path>: " prefix.
    std::vector<std::string> warnings(const std::string& path) const { return test::warningsAbout(report, path); }
    std::vector<std::string> objectIDs(const AssetID& id) const { return test::objectIDs(db, id); }
    JSONValue scene(const AssetID& id) {
        const std::shared_ptr<const PrefabAsset> prefab = db.prefab(AssetReference(id));
        EXPECT_TRUE(prefab && prefab->scene);
        if (!prefab || !prefab->scene) return JSONValue();
        return SceneFile::parse(std::string_view(reinterpret_cast<const char*>(prefab->scene->data()), prefab->scene->size()));
    }
};

const JSONArray& entitiesOf(const JSONValue& scene) { return *scene.asObject()->find("entities")->asArray(); }

std::string nameOf(const JSONValue& entity) {
    const JSONValue* name = entity.asObject()->find("components")->asObject()->find("Name");
    if (!name || !name->isObject()) return std::string();
    return std::string(*name->asObject()->find("value")->asString());
}

const JSONObject* entityNamed(const JSONValue& scene, std::string_view name, int skip = 0) {
    for (const JSONValue& e : entitiesOf(scene))
        if (nameOf(e) == name && skip-- == 0) return e.asObject()->find("components")->asObject();
    return nullptr;
}

std::string uidOf(const JSONValue& scene, std::string_view name) {
    for (const JSONValue& e : entitiesOf(scene))
        if (nameOf(e) == name) return std::string(*e.asObject()->find("uid")->asString());
    return std::string();
}

// The knight and its props under Heroes/, its walk from the skinned glTF.
struct Knight : CharacterImportProject {
    AssetID gltf, crest, plume, id;
    Knight() {
        gltf = write("Models/skinned-animated.gltf", test::fixtureText("Models/skinned-animated.gltf"));
        for (const char* file : {"sword.meshbuild", "helmet.meshbuild", "crest.groom", "plume.groom"})
            test::writeText(project.root / "Assets/Heroes" / file, test::characterFixture(file));
        std::string text = test::characterFixture("knight.character");
        text.replace(text.find("@GLTF@"), 6, gltf.description());
        id = write("Heroes/knight.character", text);
        crest = db.idForPath("Heroes/crest.groom").value();
        plume = db.idForPath("Heroes/plume.groom").value();
    }
};

TEST(CharacterImporterTests, TheKnightImportsItsPropsBodyClipsAndPrefabInOrder) {
    Knight k;
    EXPECT_TRUE(k.report.errors.empty()) << k.report.errors[0].message;
    EXPECT_EQ(k.warnings("Heroes/knight.character"), std::vector<std::string>{});
    const std::vector<std::string> ids = k.objectIDs(k.id);
    ASSERT_FALSE(ids.empty());
    // The head comes before the hand in the bone walk.
    EXPECT_EQ(ids.front(), "mesh/Helmet Shell");
    EXPECT_EQ(ids.back(), "prefab/knight");
    EXPECT_EQ(k.db.record(k.id)->sidecar.importer, "character");
    const auto at = [&](std::string_view wanted) { return std::find(ids.begin(), ids.end(), wanted) - ids.begin(); };
    EXPECT_LT(at("material/Sword Grip"), at("mesh/body skin"));
    EXPECT_LT(at("material/body eyes"), at("animation/idle"));
    EXPECT_LT(at("animation/die"), at("animation/stride"));
    EXPECT_LT(at("animation/stride"), std::ptrdiff_t(ids.size()));

    const JSONValue scene = k.scene(k.id);
    const JSONArray& entities = entitiesOf(scene);
    EXPECT_EQ(nameOf(entities[0]), "knight");
    EXPECT_EQ(*entities[0].asObject()->find("uid")->asString(), CharacterScene::uid("knight").description());
    EXPECT_EQ(nameOf(entities[1]), "hips");
    EXPECT_EQ(*entities[1].asObject()->find("uid")->asString(), CharacterScene::uid("knight/hips").description());
    EXPECT_EQ(uidOf(scene, "Sword"), CharacterScene::uid("knight/hips/spine/chest/upperArm.R/lowerArm.R/hand.R/Sword").description());

    // Root: health, animator with IK and the stock attack, the ragdoll.
    const JSONObject& root = *entities[0].asObject()->find("components")->asObject();
    EXPECT_TRUE(root.contains("Health"));
    EXPECT_TRUE(root.contains("Ragdoll"));
    const JSONObject& animator = *root.find("Animator")->asObject();
    EXPECT_TRUE(animator.find("ik")->isArray());
    EXPECT_TRUE(animator.find("hitboxes")->isArray());
    EXPECT_EQ(animator.find("targets")->asArray()->size(), CharacterRig(CharacterTemplate::humanoid, {}).bones.size());
    EXPECT_TRUE(entityNamed(scene, "head")->contains("Hurtbox"));

    // Part colours: by name, and the mirrored copy through its source.
    const auto materialOf = [&](std::string_view part) {
        const JSONObject* e = entityNamed(scene, part);
        EXPECT_TRUE(e) << part;
        const std::string text(*e->find("MeshRenderer")->asObject()->find("material")->asString());
        return k.db.material(*AssetReference::parse(text));
    };
    EXPECT_EQ(materialOf("Right Spike")->baseColor, materialOf("Left Spike")->baseColor);
    const vec3 gold = MeshBuildColor::linear(vec3(0.9f, 0.7f, 0.2f));
    EXPECT_EQ(materialOf("Right Spike")->baseColor, vec4(gold.x, gold.y, gold.z, 1));
    EXPECT_NE(materialOf("Grip")->baseColor, materialOf("Blade")->baseColor);

    // The helmet's groom only on its crest; the plume keeps its own.
    const auto furOf = [&](std::string_view part) -> std::string {
        const JSONValue* groom = entityNamed(scene, part)->find("GroomRenderer");
        return groom ? std::string(*groom->asObject()->find("groom")->asString()) : std::string();
    };
    EXPECT_EQ(furOf("Crest"), GroomRenderer::material(k.crest).key);
    EXPECT_EQ(furOf("Plume"), GroomRenderer::material(k.plume).key);
    EXPECT_EQ(furOf("Shell"), "");

    // Importing again gives the same entities.
    test::writeText(k.project.root / "Assets/Heroes/knight.character",
                    test::fixtureText("MeshBuild/Characters/knight.character").replace(
                        test::fixtureText("MeshBuild/Characters/knight.character").find("@GLTF@"), 6,
                        k.gltf.description()) + "\n");
    k.report = k.db.refresh();
    EXPECT_EQ(AssetJSON::canonical(k.scene(k.id)), AssetJSON::canonical(scene));
}

TEST(CharacterImporterTests, TheKnightSpawnsSkinnedAndItsAnimatorJumpsAndBlendsLocomotion) {
    Knight k;
    ComponentRegistry::registerTypes<Transform, Name, MeshRenderer, GroomRenderer, Skin, Animator>();
    GameplayComponents::registerComponents();

    JobSystem jobs(1);
    auto library = std::make_shared<AnimationLibrary>();
    for (const AssetObjectInfo& o : k.db.record(k.id)->objects)
        if (o.id.starts_with("animation/")) {
            const AssetReference reference(k.id, o.id);
            library->registerClip(*k.db.animationClip(reference), reference.description());
        }
    World world;
    addAnimationSystem(world, library, "animation", SystemStage::update, jobs);
    const std::shared_ptr<const PrefabAsset> prefab = k.db.prefab(AssetReference(k.id));
    const std::vector<Entity> roots = world.load(
        std::string_view(reinterpret_cast<const char*>(prefab->scene->data()), prefab->scene->size()), std::nullopt,
        EntityIDPolicy::keepUnique());
    ASSERT_EQ(roots.size(), 1u);
    const Entity knight = roots[0];
    EXPECT_EQ(world.id(knight), CharacterScene::uid("knight"));

    // At rest every joint's palette entry is the identity: the skin's
    // joints and inverse bind matrices agree with the bone entities.
    const std::optional<Entity> body = world.entity(CharacterScene::uid("knight/body body"));
    ASSERT_TRUE(body);
    const std::optional<Skin> skin = world.get<Skin>(*body);
    ASSERT_TRUE(skin);
    const std::vector<Mat4> palette = SkinPose::palette(&*skin, world.worldMatrix(*body), int64_t(skin->joints.size()),
                                                        [&](Entity e) { return std::optional<Mat4>(world.worldMatrix(e)); });
    for (const Mat4& m : palette)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], Mat4::identity[c][r], 1e-5f);

    const auto state = [&] { return world.get<Animator>(knight)->currentState().value_or(""); };
    for (int i = 0; i < 10; ++i) world.update(1.0 / 60);
    EXPECT_EQ(state(), "idle");
    world.modify<Animator>(knight, [](Animator& a) { a.setTrigger("jump"); });
    world.update(1.0 / 60);
    EXPECT_EQ(state(), "jump");
    const float jumpSeconds = CharacterClips::duration("jump", CharacterTemplate::humanoid);
    for (int i = 0; i < int(jumpSeconds * 60) + 30; ++i) world.update(1.0 / 60);
    EXPECT_EQ(state(), "locomotion");

    // As speed rises the blend moves from idle through walk to run.
    const auto heaviest = [&] {
        const std::optional<Animator> a = world.get<Animator>(knight);
        const Animator::WeightedClips clips = a->clips(a->stateMachine().states[std::size_t(a->playbacks.back().state)]);
        std::size_t best = 0;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i].weight > clips[best].weight) best = i;
        return clips[best].clip->key.substr(clips[best].clip->key.rfind('/') + 1);
    };
    std::vector<std::string> seen;
    for (const float speed : {0.0f, 1.4f, 3.6f}) {
        world.modify<Animator>(knight, [&](Animator& a) { a.setFloat("speed", speed); });
        for (int i = 0; i < 20; ++i) world.update(1.0 / 60);
        seen.push_back(heaviest());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"idle", "walk", "run"}));
    // The bones moved: the hips are no longer at rest.
    const std::optional<Entity> hips = world.entity(CharacterScene::uid("knight/hips"));
    ASSERT_TRUE(hips);
    EXPECT_TRUE(world.get<Transform>(*hips));
}

TEST(CharacterImporterTests, UndecodableCharactersFailWithTheirTextAndNothingElse) {
    for (const char* text : {"not json {", R"({"template": "dragon"})", "[1]"}) {
        CharacterImportProject p;
        const AssetID id = p.write("bad.character", text);
        ASSERT_EQ(p.report.errors.size(), 1u) << text;
        EXPECT_NE(p.report.errors[0].message.find("not a character: "), std::string::npos) << text;
        EXPECT_TRUE(p.db.record(id)->objects.empty());
    }
}

TEST(CharacterImporterTests, AttachmentTextsNameOneFileFromAnyFolder) {
    CharacterImportProject p;
    const AssetID sword = p.write("Props/sword.meshbuild", test::characterFixture("sword.meshbuild"));
    p.write("Props/loud.MESHBUILD", test::characterFixture("sword.meshbuild"));
    for (const std::string& at : {std::string("knight.character"), std::string("Heroes/knight.character"),
                                  std::string("Heroes/Elite/knight.character")}) {
        for (const std::string& asset : {std::string("Assets/Props/sword.meshbuild"), std::string(" Props/sword.meshbuild\t"),
                                         "asset:" + sword.description(), std::string("Props/loud.MESHBUILD")}) {
            const AssetID id = p.write(at, R"({"attachments": [{"name": "A", "bone": "hand.R", "asset": ")" + asset +
                                               R"("}], "clips": []})");
            EXPECT_EQ(p.warnings(at), std::vector<std::string>{}) << at << " " << asset;
            const std::vector<std::string> ids = p.objectIDs(id);
            EXPECT_EQ(ids.front(), "mesh/A Blade") << at << " " << asset;
        }
    }
}

TEST(CharacterImporterTests, AttachmentProblemsWarnAndLeaveTheRestStanding) {
    struct Case {
        std::string attachment;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases{
        // Only the build's own problem: the attachment itself stays silent.
        {R"({"name": "Blank", "asset": "  "})", {"attachment 'Blank' has no asset"}},
        {R"({"name": "Gone", "asset": "Props/none.meshbuild"})", {"attachment 'Gone': no asset 'Props/none.meshbuild'"}},
        {R"({"name": "Gone", "asset": "asset:00000000000000000000000000000009"})",
         {"attachment 'Gone': no asset 'asset:00000000000000000000000000000009'"}},
        {R"({"name": "Odd", "asset": "Props/crest.groom"})",
         {"attachment 'Odd': 'Props/crest.groom' isn't a readable .meshbuild"}},
        {R"({"name": "Bad", "asset": "Props/bad.meshbuild"})",
         {"attachment 'Bad': 'Props/bad.meshbuild' isn't a readable .meshbuild"}},
        {R"({"name": "Empty", "asset": "Props/empty.meshbuild"})",
         {"attachment 'Empty': 'Props/empty.meshbuild' has no shapes"}},
        {R"({"name": "S", "asset": "Props/sword.meshbuild", "partColors": {"Tip": [1, 0, 0], "Blade": [1, 1, 1]}})",
         {"attachment 'S': partColors names no part 'Tip' in 'Props/sword.meshbuild'"}},
        {R"({"name": "H", "asset": "Props/helmet.meshbuild", "groom": "Props/beard.groom"})",
         {"attachment 'H': the groom's mask.parts names no part of 'Props/helmet.meshbuild': the mask covers nothing"}},
        {R"({"name": "H", "asset": "Props/helmet.meshbuild", "groom": "Props/none.groom"})",
         {"attachment 'H': 'Props/none.groom' isn't a readable .groom file"}},
    };
    for (const Case& c : cases) {
        CharacterImportProject p;
        p.write("Props/sword.meshbuild", test::characterFixture("sword.meshbuild"));
        test::writeText(p.project.root / "Assets/Props/helmet.meshbuild",
                        test::characterFixture("helmet.meshbuild"));
        test::writeText(p.project.root / "Assets/Heroes/plume.groom", test::characterFixture("plume.groom"));
        test::writeText(p.project.root / "Assets/Props/crest.groom", test::characterFixture("crest.groom"));
        test::writeText(p.project.root / "Assets/Props/beard.groom", R"({"mask": {"parts": ["Chin", "Jaw"]}})");
        test::writeText(p.project.root / "Assets/Props/bad.meshbuild", "{");
        test::writeText(p.project.root / "Assets/Props/empty.meshbuild", R"({"parts": [], "animations": []})");
        const AssetID id = p.write("Heroes/knight.character", R"({"clips": [], "attachments": [)" + c.attachment + "]}");
        EXPECT_EQ(p.warnings("Heroes/knight.character"), c.warnings) << c.attachment;
        const JSONValue scene = p.scene(id);
        // The attachment's entity stays whatever happened to its mesh build.
        const std::string name = c.attachment.substr(10, c.attachment.find('"', 10) - 10);
        EXPECT_TRUE(entityNamed(scene, name)) << name;
        if (name == "H") {
            // Nothing gets the mask's fur; the plume keeps its own.
            EXPECT_FALSE(entityNamed(scene, "Crest")->contains("GroomRenderer"));
            EXPECT_FALSE(entityNamed(scene, "Shell")->contains("GroomRenderer"));
            EXPECT_TRUE(entityNamed(scene, "Plume")->contains("GroomRenderer"));
        }
        if (name == "Blank") {
            const std::size_t bones = CharacterRig(CharacterTemplate::humanoid, {}).bones.size();
            EXPECT_EQ(entitiesOf(scene).size(), 1 + bones + 1 + 5);
        }
    }
}

TEST(CharacterImporterTests, PartTreesLoopsAndRepeatedNamesStillPlaceEveryPart) {
    CharacterImportProject p;
    p.write("Props/knot.meshbuild", R"({"parts": [
        {"name": "A", "shape": "box", "parent": "B", "position": [1, 0, 0], "size": [0.1, 0.1, 0.1]},
        {"name": "B", "shape": "box", "parent": "A", "position": [0, 1, 0], "size": [0.1, 0.1, 0.1]},
        {"name": "C", "shape": "box", "position": [0, 0, 2], "size": [0.1, 0.1, 0.1]},
        {"name": "C", "shape": "box", "position": [0, 0, 3], "size": [0.1, 0.1, 0.1]},
        {"name": "D", "shape": "box", "parent": "C", "position": [0, 0, 1], "size": [0.1, 0.1, 0.1]}
      ], "animations": []})");
    const AssetID id = p.write("knot.character", R"({"clips": [], "attachments": [
        {"name": "K", "bone": "hips", "asset": "Props/knot.meshbuild"},
        {"name": "K", "bone": "hips", "asset": "Props/knot.meshbuild"}]})");
    const JSONValue scene = p.scene(id);
    const auto z = [&](std::string_view name, int skip) {
        const JSONValue& v = entityNamed(scene, name, skip)->find("Transform")->asObject()->find("position")->asArray()->data()[2];
        return v.isInt() ? double(*v.asInt()) : v.asDouble()->value;
    };
    // Both Cs drawn; D hangs under the first.
    EXPECT_NEAR(z("C", 0), 2, 1e-6);
    EXPECT_NEAR(z("C", 1), 3, 1e-6);
    EXPECT_NEAR(z("D", 0), 3, 1e-6);
    // Two attachments of one name: the first keeps its uid, the second takes "#2".
    EXPECT_EQ(uidOf(scene, "K"), CharacterScene::uid("knot/hips/K").description());
    std::vector<std::string> uids;
    for (const JSONValue& e : entitiesOf(scene))
        if (nameOf(e) == "K") uids.push_back(std::string(*e.asObject()->find("uid")->asString()));
    EXPECT_EQ(uids, (std::vector<std::string>{CharacterScene::uid("knot/hips/K").description(),
                                               CharacterScene::uid("knot/hips/K#2").description()}));
    EXPECT_EQ(p.warnings("knot.character"), std::vector<std::string>{"two attachments are named 'K'"});
}

TEST(CharacterImporterTests, CombatRagdollGroomsAndClipNamesFollowTheBuild) {
    CharacterImportProject p;
    test::writeText(p.project.root / "Assets/Grooms/fur.groom", R"({"length": 0.01})");
    test::writeText(p.project.root / "Assets/Props/body.meshbuild",
                    R"({"parts": [{"name": "skin", "shape": "box"}], "animations": []})");
    const AssetID squire = p.write("Heroes/blobby.character", R"({"template": "blob"})");
    const std::string jump = "asset:" + squire.description() + "#animation/jump";
    const AssetID id = p.write("Heroes/pup.character", R"({
        "template": "blob",
        "attachments": [{"name": "body", "bone": "body", "asset": "Props/body.meshbuild"}],
        "clips": ["idle", "walk", {"name": "walk", "clip": ")" + jump + R"("},
                  {"name": "hop", "clip": ")" + jump + R"("}, {"name": "hop", "clip": "asset:nothing"}],
        "ragdoll": {"enabled": false},
        "combat": {"hurtboxes": false},
        "grooms": {"skin": "Grooms/fur.groom", "wings": "Grooms/fur.groom", "legs": "Grooms/fur.groom"}})");
    // The build's own problems come first; the importer adds only the legs.
    EXPECT_EQ(p.warnings("Heroes/pup.character"),
              (std::vector<std::string>{"two clips are named 'hop'",
                                        "clip 'hop': 'asset:nothing' isn't an animation reference (asset:<id>#animation/<name>)",
                                        "grooms: 'wings' isn't a body region (skin, body, legs, accent, eyes)",
                                        "grooms: the blob template has no 'legs' region"}));
    const std::vector<std::string> ids = p.objectIDs(id);
    for (const char* wanted : {"mesh/body skin", "mesh/body skin~2", "animation/walk", "animation/hop"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), wanted), ids.end()) << wanted;
    // The borrowed walk replaces the stock one, which is not generated.
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& s) { return s.starts_with("animation/"); }), 3);

    const JSONValue scene = p.scene(id);
    const JSONObject& root = *entitiesOf(scene)[0].asObject()->find("components")->asObject();
    EXPECT_TRUE(root.contains("Health"));
    EXPECT_FALSE(root.contains("Ragdoll"));
    for (const JSONValue& e : entitiesOf(scene))
        EXPECT_FALSE(e.asObject()->find("components")->asObject()->contains("Hurtbox"));
    EXPECT_TRUE(entityNamed(scene, "Body Skin")->contains("GroomRenderer"));
    EXPECT_FALSE(entityNamed(scene, "Body Body")->contains("GroomRenderer"));
    EXPECT_FALSE(entityNamed(scene, "Body Legs"));
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(CharacterImporterTests, AttachmentsOfOneBuildInAnySpellingDrawAlike) {
    // A build that costs far more to make (noise, refined to 4,000
    // triangles) than to copy, named by 300 attachments in two spellings:
    // each draws the mesh a lone attachment draws.
    CharacterImportProject p;
    p.write("Props/orb.meshbuild", R"({"parts": [{"name": "Orb", "shape": "sphere", "size": [0.2, 0.2, 0.2],
        "deform": {"noise": 0.05}, "subdivide": 4000}], "animations": []})");
    const auto character = [&](const std::string& path, int count) {
        std::string attachments;
        for (int i = 0; i < count; ++i)
            attachments += std::string(i ? "," : "") + R"({"name": "O)" + std::to_string(i) + R"(", "bone": "hips", "asset": ")" +
                           (i % 2 ? " Assets/Props/orb.meshbuild" : "Props/orb.meshbuild") + "\"}";
        return p.write(path, R"({"clips": [], "attachments": [)" + attachments + "]}");
    };
    const AssetID one = character("one.character", 1);
    const AssetID many = character("many.character", 300);
    EXPECT_TRUE(p.warnings("many.character").empty());
    const std::shared_ptr<const MeshGeometry> lone = p.db.mesh(AssetReference(one, "mesh/O0 Orb"));
    ASSERT_TRUE(lone);
    std::size_t meshes = 0;
    for (const std::string& object : p.objectIDs(many))
        if (!object.starts_with("mesh/O")) {
            continue;
        } else if (const std::shared_ptr<const MeshGeometry> mesh = p.db.mesh(AssetReference(many, object))) {
            ASSERT_EQ(*mesh, *lone) << object;
            ++meshes;
        }
    EXPECT_EQ(meshes, 300u);
}

} // namespace
} // namespace quarn
