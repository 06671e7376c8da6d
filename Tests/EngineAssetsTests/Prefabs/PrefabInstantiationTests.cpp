/*
 * Exercises instantiate, which turns a prefab asset into entities of a world, optionally under a
 * parent, and returns the new top entities. A prefab holding scene bytes is loaded as a scene with
 * fresh identifiers; otherwise its node tree is spawned depth first and the node fields become
 * components. Skins and sub-emitters refer to nodes by spawn index, so they can be resolved only
 * after the whole tree exists. Failures leave the world as it was and return an empty list, and a
 * call off the main thread ends the process.
 */
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quarn;

namespace {

// One reference names an object within its asset and the other doesn't, so both forms of the
// handle text get checked below.
const AssetReference bodyMesh(AssetID(1, 2), "Body"), stone(AssetID(3, 4));

std::string nameOf(const World& world, Entity entity) {
    std::optional<Name> name = world.get<Name>(entity);
    return name ? name->value : "(none)";
}

// The invalid entity gets a text of its own, which keeps unresolved joints apart from entities
// that merely lack a name.
std::vector<std::string> namesOf(const World& world, const std::vector<Entity>& entities) {
    std::vector<std::string> names;
    for (Entity e : entities) names.push_back(e == Entity::invalid ? "(invalid)" : nameOf(world, e));
    return names;
}

// A lamp with a bulb, saved from a world of its own; the lamp carries an identifier.
struct SavedScene {
    std::vector<uint8_t> bytes;
    EntityID lampID;
};

// The scratch world is gone when this returns, so the saved bytes and the identifier are all that
// a test has to work with.
SavedScene lampScene() {
    World scratch;
    Entity lamp = scratch.spawn(Transform(vec3(0, 2, 0)), Name("lamp"));
    Entity bulb = scratch.spawn(Transform(), Name("bulb"));
    scratch.setParent(bulb, lamp);
    // Taken before saving, so the text contains it and the test can tell whether loading replaced
    // it.
    EntityID id = *scratch.ensureID(lamp);
    std::string text = scratch.save();
    return {std::vector<uint8_t>(text.begin(), text.end()), id};
}

} // namespace

TEST(PrefabInstantiation, SceneDataIsLoadedInPlaceOfTheRootsWithFreshIdentifiers) {
    SavedScene saved = lampScene();
    // The prefab has both a node and a scene; only the lamp appears below, so the scene wins and
    // the node isn't spawned.
    PrefabAsset prefab({PrefabNode("node", Transform())});
    prefab.scene = saved.bytes;

    World world;
    Entity holder = world.spawn(Transform(vec3(5, 0, 0)), Name("holder"));
    Entity earlier = world.spawn(Transform(), Name("earlier"));
    world.setParent(earlier, holder);
    std::vector<Entity> top = instantiate(world, prefab, holder);

    ASSERT_EQ(namesOf(world, top), std::vector<std::string>{"lamp"});
    EXPECT_EQ(namesOf(world, world.children(top[0])), std::vector<std::string>{"bulb"});
    // The new entity goes after the children that are already there.
    EXPECT_EQ(world.children(holder), (std::vector<Entity>{earlier, top[0]}));
    // The holder, the earlier child, the lamp and the bulb make four; the second copy below adds
    // two more.
    EXPECT_EQ(world.entityCount(), 4);
    // The saved identifier is replaced, so copies never share one.
    std::optional<EntityID> lampID = world.id(top[0]);
    ASSERT_TRUE(lampID);
    EXPECT_NE(*lampID, saved.lampID);

    // A second copy, at the roots, has an identifier of its own.
    std::vector<Entity> second = instantiate(world, prefab);
    ASSERT_EQ(second.size(), 1u);
    // With no parent argument the copy becomes a root of the world.
    EXPECT_EQ(world.parent(second[0]), std::nullopt);
    EXPECT_NE(world.id(second[0]), lampID);
    EXPECT_EQ(world.entityCount(), 6);
}

TEST(PrefabInstantiation, WhatCannotBeSpawnedGivesNothing) {
    World world;
    // A despawned entity stands for a parent that has disappeared since the caller looked it up.
    Entity gone = world.spawn();
    world.despawn(gone);
    Entity holder = world.spawn(Name("holder"));
    struct Case {
        const char* what;
        PrefabAsset prefab;
        Entity parent;
    };
    // A scene that is present but has no bytes is a different case from a prefab with neither
    // scene nor nodes, though both give nothing.
    const Case cases[] = {
        {"no roots and no scene", PrefabAsset(), Entity::invalid},
        {"text that is not a scene", PrefabAsset(std::vector<uint8_t>{'n', 'o', 'p', 'e'}), holder},
        {"an empty scene text", PrefabAsset(std::vector<uint8_t>()), Entity::invalid},
        {"a scene under a stale parent", PrefabAsset(lampScene().bytes), gone},
        {"nodes under a stale parent", PrefabAsset({PrefabNode("n", Transform())}), gone},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(instantiate(world, c.prefab, c.parent).empty()) << c.what;
        // Only the holder is alive, so a count of one after each case shows that no partly spawned
        // entities stay behind.
        EXPECT_EQ(world.entityCount(), 1) << c.what;
    }
}

TEST(PrefabInstantiation, NodesSpawnDepthFirstAndSkinsResolveSpawnIndicesAfterwards) {
    // Spawn indices: a 0, a.child 1, b 2, b.child 3.
    PrefabNode a("a", Transform(vec3(1, 0, 0)), std::nullopt, std::nullopt,
                 PrefabSkin({3, 2, 1, 0, 4, -1}, {Mat4::translation({0, 1, 0})}), std::nullopt,
                 {PrefabNode("a.child", Transform(vec3(0, 1, 0)))});
    // A skin may also point back at nodes spawned before it.
    PrefabNode bChild("b.child", Transform(), std::nullopt, std::nullopt, PrefabSkin({0}, {}));
    // The rotation is a unit quaternion (0.6 and 0.8), so it can be compared exactly even if it is
    // normalised on the way.
    PrefabNode b("b", Transform(vec3(0, 0, 3), Quat(0, 0.6f, 0, 0.8f)), std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, {bChild});
    PrefabAsset prefab({a, b});

    World world;
    // The holder's offset and scale of 2 would show up in the children if their transforms were
    // adjusted to the new parent.
    Entity holder = world.spawn(Transform(vec3(10, 0, 0), Quat::identity, vec3(2)), Name("holder"));
    Entity earlier = world.spawn(Transform(), Name("earlier"));
    world.setParent(earlier, holder);
    std::vector<Entity> roots = instantiate(world, prefab, holder);

    ASSERT_EQ(namesOf(world, roots), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(namesOf(world, world.children(holder)), (std::vector<std::string>{"earlier", "a", "b"}));
    EXPECT_EQ(namesOf(world, world.children(roots[0])), std::vector<std::string>{"a.child"});
    EXPECT_EQ(namesOf(world, world.children(roots[1])), std::vector<std::string>{"b.child"});
    // Local transforms are the nodes' own, not rewritten to keep a world place.
    EXPECT_EQ(world.get<Transform>(roots[1]), b.transform);

    std::optional<Skin> skin = world.get<Skin>(roots[0]);
    ASSERT_TRUE(skin);
    // Indices 3, 2, 1, 0 name the nodes in reverse spawn order. Index 4 is one past the last and
    // -1 is negative; both become invalid entities instead of being dropped, so later joints keep
    // their positions.
    EXPECT_EQ(namesOf(world, skin->joints),
              (std::vector<std::string>{"b.child", "b", "a.child", "a", "(invalid)", "(invalid)"}));
    // One matrix for six joints is stored as it is, neither padded nor refused.
    EXPECT_EQ(skin->inverseBindMatrices, std::vector<Mat4>{Mat4::translation({0, 1, 0})});
    EXPECT_EQ(world.get<Skin>(world.children(roots[1])[0])->joints, std::vector<Entity>{roots[0]});
    EXPECT_FALSE(world.get<Skin>(roots[1]));
    // Node entities get no identifiers of their own.
    for (Entity e : world.entities()) EXPECT_EQ(world.id(e), std::nullopt) << nameOf(world, e);

    // Without a parent the roots are the world's last roots, in order.
    std::vector<Entity> again = instantiate(world, prefab);
    std::vector<Entity> worldRoots = world.roots();
    // Guards the iterator arithmetic below, which would step before the start of a shorter list.
    ASSERT_GE(worldRoots.size(), 2u);
    EXPECT_EQ(std::vector<Entity>(worldRoots.end() - 2, worldRoots.end()), again);
}

TEST(PrefabInstantiation, NodeFieldsBecomeComponentsWithTheirFixedValues) {
    // A material alone draws nothing, so this node must end up without a renderer.
    PrefabNode materialOnly("materialOnly", Transform(), std::nullopt, stone);
    PrefabNode meshOnly("meshOnly", Transform(), bodyMesh);
    PrefabNode both("both", Transform(), bodyMesh, stone, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt,
                    ColliderShape::box(vec3(1, 2, 3)), std::nullopt, std::vector<int64_t>{0}, std::nullopt,
                    MeshLOD({MeshHandle("far")}, {30}, 0.25f, MaterialHandle("cheap"), {}, std::nullopt));
    both.groom = GroomRenderer(MaterialHandle("fur"), vec3(0.5f, 1, 1), false);
    both.physicsSurface = PhysicsSurface("wood");

    World world;
    std::vector<Entity> e = instantiate(world, PrefabAsset({materialOnly, meshOnly, both}));
    ASSERT_EQ(e.size(), 3u);

    EXPECT_FALSE(world.get<MeshRenderer>(e[0]));
    // A mesh without a material gets the "default" handle; the mesh handle is the reference's
    // text, including "#Body".
    EXPECT_EQ(world.get<MeshRenderer>(e[1]),
              MeshRenderer(MeshHandle("asset:00000000000000010000000000000002#Body"), MaterialHandle("default"),
                           vec3(1), 1, true, true, true, vec3(1), 1));
    // This reference names no object within the asset, so its handle has no "#" part.
    EXPECT_EQ(world.get<MeshRenderer>(e[2])->material, MaterialHandle("asset:00000000000000030000000000000004"));
    // The node supplies the shape only, and the other collider fields come from the fixed values
    // written out here.
    EXPECT_EQ(world.get<Collider>(e[2]), Collider(ColliderShape::box(vec3(1, 2, 3)), vec3(0), Quat::identity, 0.5f,
                                                   0, 1000, false, 1, 0xFFFFFFFFu));
    EXPECT_EQ(world.get<MeshLOD>(e[2]), both.lod);
    EXPECT_EQ(world.get<GroomRenderer>(e[2]), both.groom);
    EXPECT_EQ(world.get<PhysicsSurface>(e[2]), both.physicsSurface);
    // Fields that aren't set must add no component at all, not one with default values.
    for (Entity plain : {e[0], e[1]}) {
        EXPECT_FALSE(world.get<Collider>(plain));
        EXPECT_FALSE(world.get<MeshLOD>(plain));
        EXPECT_FALSE(world.get<GroomRenderer>(plain));
        EXPECT_FALSE(world.get<PhysicsSurface>(plain));
    }
}

TEST(PrefabInstantiationDeathTest, OnlyTheMainThreadInstantiates) {
    World world;
    PrefabAsset prefab({PrefabNode("n", Transform())});
    // The death test runs its statement in a child process, so the abort doesn't end the test run;
    // the message is matched against that process's error output.
    EXPECT_DEATH(std::thread([&] { instantiate(world, prefab); }).join(), "main thread");
}

TEST(PrefabInstantiation, SubEmittersPointAtTheListedNodesWhichGetIdentifiers) {
    // The sub-emitters start out pointing at (9, 1), (9, 2) and so on, so a reference that was
    // left alone can be recognised afterwards.
    auto emitterWith = [](size_t subs) {
        std::vector<ParticleSubEmitter> list;
        for (size_t i = 0; i < subs; ++i)
            list.emplace_back(ParticleSubEmitterTrigger::birth, EntityRef(EntityID(9, i + 1)), 4, 0.5f);
        ParticleEmitter emitter;
        emitter.rate = 30;
        emitter.subEmitters = std::move(list);
        return emitter;
    };
    // Spawn indices: fx 0, spark 1, smoke 2, plain 3, quiet 4.
    PrefabNode fx("fx", Transform());
    fx.particles = emitterWith(1);
    // The list is longer than the single sub-emitter, so the 7 has nothing to apply to.
    fx.subEmitterNodes = std::vector<int64_t>{2, 7};
    PrefabNode spark("spark", Transform());
    spark.particles = emitterWith(3);
    // Two entries for three sub-emitters: -1 is no node, 3 is the plain root, and the third
    // sub-emitter has no entry.
    spark.subEmitterNodes = std::vector<int64_t>{-1, 3};
    PrefabNode quiet("quiet", Transform());
    quiet.particles = emitterWith(1);
    quiet.subEmitterNodes = std::vector<int64_t>{};
    // The braced list copies its nodes, so the spark has to be complete before this line.
    fx.children = {spark, PrefabNode("smoke", Transform())};

    World world;
    std::vector<Entity> roots = instantiate(world, PrefabAsset({fx, PrefabNode("plain", Transform()), quiet}));
    ASSERT_EQ(roots.size(), 3u);
    Entity sparkEntity = world.children(roots[0])[0], smoke = world.children(roots[0])[1];

    // [2, 7] with one sub-emitter: it points at spawn index 2, now identified.
    std::optional<EntityID> smokeID = world.id(smoke);
    ASSERT_TRUE(smokeID);
    std::optional<ParticleEmitter> fxEmitter = world.get<ParticleEmitter>(roots[0]);
    ASSERT_TRUE(fxEmitter);
    ASSERT_EQ(fxEmitter->subEmitters.size(), 1u);
    EXPECT_EQ(fxEmitter->subEmitters[0].emitter, EntityRef(smokeID));
    // Only the target is rewritten; the count and the rate come through as stored.
    EXPECT_EQ(fxEmitter->subEmitters[0].count, 4);
    EXPECT_EQ(fxEmitter->rate, 30);
    // Outside the prefab is no target; sub-emitters past the list keep theirs.
    std::optional<ParticleEmitter> sparkEmitter = world.get<ParticleEmitter>(sparkEntity);
    EXPECT_EQ(sparkEmitter->subEmitters[0].emitter, EntityRef::none);
    EXPECT_EQ(sparkEmitter->subEmitters[1].emitter, EntityRef(world.id(roots[1])));
    // The third sub-emitter keeps the placeholder made for i = 2, which is (9, 3).
    EXPECT_EQ(sparkEmitter->subEmitters[2].emitter, EntityRef(EntityID(9, 3)));
    // An empty list changes nothing and identifies nobody.
    EXPECT_EQ(world.get<ParticleEmitter>(roots[2]), quiet.particles);
    // Only entities that something points at receive an identifier, so the emitters themselves
    // have none.
    for (Entity e : {roots[0], sparkEntity, roots[2]}) EXPECT_EQ(world.id(e), std::nullopt) << nameOf(world, e);
}

TEST(PrefabInstantiation, EveryComponentFieldIsAddedAsStored) {
    PrefabNode node("all", Transform(), bodyMesh, stone);
    node.animator = FieldAnimator({AnimationTrack::fromTo("PointLight.intensity", 0, 4, 2, Easing::quadIn, AnimationLoop::once, false)});
    node.particles = ParticleEmitter();
    node.particles->rate = 5;
    // The 3D collider is stored as a bare shape, so only the shape is compared below, while the 2D
    // one is a whole component.
    node.collider = ColliderShape::sphere(0.5f);
    node.collider2D = Collider2D(ColliderShape2D::box({1, 2}), {0, 0}, 0, 0.5f, 0, 1, false, true, 1, 3);
    node.tilemapMotion = TilemapMotion({0, 0.5f}, {1, 2, 3}, std::nullopt, {});
    node.lod = MeshLOD({MeshHandle("far")}, {30}, 0.25f, std::nullopt, {}, std::nullopt);
    node.groom = GroomRenderer(MaterialHandle("fur"), vec3(1), true);
    node.physicsSurface = PhysicsSurface("stone");
    node.postFX = PostProcessSettings();
    node.postFX->depthOfField = true;

    World world;
    Entity e = instantiate(world, PrefabAsset({node}))[0];
    EXPECT_EQ(world.get<FieldAnimator>(e), node.animator);
    EXPECT_EQ(world.get<ParticleEmitter>(e), node.particles);
    EXPECT_EQ(world.get<Collider>(e)->shape, *node.collider);
    EXPECT_EQ(world.get<Collider2D>(e), node.collider2D);
    EXPECT_EQ(world.get<TilemapMotion>(e), node.tilemapMotion);
    EXPECT_EQ(world.get<MeshLOD>(e), node.lod);
    EXPECT_EQ(world.get<GroomRenderer>(e), node.groom);
    EXPECT_EQ(world.get<PhysicsSurface>(e), node.physicsSurface);
    // Transform, Name and the nine components in their fixed order, read
    // from a fresh world's store order; post-processing settings add none.
    std::vector<std::string> order;
    for (const ComponentType* type : world.componentTypes(e)) order.push_back(type->typeName);
    EXPECT_EQ(order, (std::vector<std::string>{"Transform", "Name", "MeshRenderer", "FieldAnimator", "ParticleEmitter",
                                               "Collider", "Collider2D", "TilemapMotion", "MeshLOD", "GroomRenderer",
                                               "PhysicsSurface"}));
}

TEST(PrefabInstantiation, AScenePrefabThatDoesNotLoadIsLoggedOnce) {
    World world;
    std::vector<std::string> warnings;
    // The handler is shared by the whole process and captures a local vector, so it must be
    // removed before the test ends.
    EngineLog::setHandler([&](EngineLog::Level level, const std::string& message) {
        if (level == EngineLog::Level::warning) warnings.push_back(message);
    });
    // The bytes can't be parsed, and the newline in the label checks that logged names are
    // escaped.
    std::vector<Entity> none = instantiate(world, PrefabAsset(std::vector<uint8_t>{'{', '\x01'}), Entity::invalid,
                                           "crate\nlid");
    // Reset before the first assertion, since a failing ASSERT returns early and would leave a
    // handler that refers to a dead vector.
    EngineLog::setHandler(nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(world.entityCount(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    // The newline appears as the four characters \x0a, which keeps the warning on one line.
    EXPECT_NE(warnings[0].find("Prefab crate\\x0alid: its scene doesn't load: "), std::string::npos) << warnings[0];
}

TEST(PrefabInstantiation, AHundredThousandDeepChainSpawnsCopiesAndGoesAway) {
    // Deep enough that a function calling itself once per level would be likely to exhaust the
    // stack.
    constexpr int depth = 100000;
    PrefabNode chain("leaf", Transform());
    // Builds from the leaf upwards, moving the chain into each new parent; copying it would repeat
    // the whole chain at every step. The 99,999 parents and the leaf make 100,000 nodes.
    for (int i = 1; i < depth; ++i) {
        PrefabNode parent("n" + std::to_string(i), Transform(vec3(0, 1, 0)));
        parent.children.push_back(std::move(chain));
        chain = std::move(parent);
    }
    // Index 0 is the top node that carries the skin, depth - 1 is the leaf, and depth is one past
    // the end.
    chain.skin = PrefabSkin({0, depth - 1, depth}, {});
    std::vector<PrefabNode> roots;
    // Moved in through push_back because a braced list would copy the chain.
    roots.push_back(std::move(chain));
    PrefabAsset prefab(std::move(roots));
    // Copying, comparing and later destroying the chain all have to cope with its depth as well.
    PrefabAsset copy = prefab;
    EXPECT_EQ(copy, prefab);
    // Changing the third node of the copy must leave the original alone, and the comparison has to
    // look below the roots to notice it.
    copy.roots[0].children[0].children[0].name = "changed";
    EXPECT_NE(copy, prefab);

    World world;
    std::vector<Entity> spawned = instantiate(world, prefab);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(world.entityCount(), depth);
    std::optional<Skin> skin = world.get<Skin>(spawned[0]);
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->joints[0], spawned[0]);
    EXPECT_EQ(nameOf(world, skin->joints[1]), "leaf");
    EXPECT_EQ(skin->joints[2], Entity::invalid);

    // Coding walks the chain with explicit stacks too.
    EXPECT_EQ(AssetJSON::decode<PrefabAsset>(AssetJSON::value(prefab)), prefab);
}
