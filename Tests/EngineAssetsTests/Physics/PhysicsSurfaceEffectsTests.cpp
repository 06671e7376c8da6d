/*
 * Steps small physics scenes and checks which sounds and visuals the surface materials trigger,
 * how loud they are, and when the entities they spawn go away. A shared fixture builds a temporary
 * project, imports a sound and an effect prefab from it, and hooks the effects into a world's
 * update stage. Tests register materials by name and advance the world. They then read the totals
 * per effect kind, the events of the latest run, and the spawned entities. Materials may be
 * registered after the surfaces naming them are spawned, but they must be in place before the
 * contact or step under test.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Physics/PhysicsSurfaceEffects.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Imports an ".fx" file as one prefab: a "Dust" root with a "Spark" child.
struct EffectPrefabImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "fx"; }
    std::vector<std::string> fileExtensions() const { return {"fx"}; }
    int64_t version() const { return 1; }
    // The context and settings are ignored, so the text written to the file has no influence on
    // the prefab. The child has to be complete before it is pushed into the root, because
    // push_back stores a copy.
    ImportedAsset importAsset(ImportContext&, const Settings&) const {
        PrefabNode spark;
        spark.name = "Spark";
        spark.transform = Transform({0, 0.5f, 0});
        PrefabNode dust;
        dust.name = "Dust";
        dust.children.push_back(spark);
        ImportedAsset asset;
        asset.add("dust", std::nullopt, AssetObject::prefab(PrefabAsset(std::vector<PrefabNode>{dust})));
        asset.main = "dust";
        return asset;
    }
};

// An argument left out stays an empty optional in the effect. A missing volume is not silence: the
// footstep test sets none and expects to see 1 in the event.
PhysicsMaterialEffect surfaceEffect(std::optional<std::string> sound, std::optional<std::string> vfx = std::nullopt,
                             std::optional<float> volume = std::nullopt, std::optional<float> pitch = std::nullopt) {
    PhysicsMaterialEffect e;
    e.sound = std::move(sound);
    e.vfx = std::move(vfx);
    e.volume = volume;
    e.pitch = pitch;
    return e;
}

/// A project with a sound file and an effect prefab, and a world whose
/// surface effects read it while `online` is set.
struct EffectsFixture {
    // Declared before the project because members are initialised in declaration order and the
    // project is created inside this folder.
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db;
    // Looked up again whenever the effects ask for the database, so a test can switch it after
    // construction.
    bool online = true;
    World world;
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    std::shared_ptr<PhysicsSurfaceEffects> effects;

    /// With `scenePhysics` the physics systems step the world; without, a
    /// stand-in "physics.events" anchors the effects and the test moves
    /// things itself.
    explicit EffectsFixture(bool scenePhysics) {
        PhysicsWorld::registerComponents();
        AssetImporterRegistry importers = AssetImporterRegistry::builtIn();
        // The importer goes into the registry before the database is built from it, and both files
        // are written before refresh(), which is what makes their paths resolvable in id().
        importers.registerImporter(EffectPrefabImporter{});
        db = std::make_shared<AssetDatabase>(project, importers);
        test::writeText(project.root / "Assets" / "Sounds" / "hit.wav", "RIFF");
        test::writeText(project.root / "Assets" / "Effects" / "dust.fx", "dust");
        db->refresh();
        if (scenePhysics)
            addPhysics(world, physics);
        else
            world.addSystem("physics.events", SystemStage::update, [](World&) {});
        // Added last, since the effects take their place behind "physics.events", which one of the
        // two branches above has to have added. The lambda captures this, so the fixture must stay
        // at its address for as long as the world is updated.
        effects = addSurfaceEffects(world, physics, [this] { return online ? db : nullptr; });
    }

    // A path the database doesn't know makes value() throw, which ends the test at once instead of
    // comparing against an empty id.
    AssetID id(const std::string& path) const { return db->idForPath(path).value(); }

    void material(const std::string& name, PhysicsMaterial material) {
        physics->materials()->registerMaterial(name, std::move(material));
    }

    int64_t count(PhysicsEffectKind kind) const {
        // A kind that has not played yet may have no entry, so a miss reads as 0.
        auto it = effects->counts().find(kind);
        return it == effects->counts().end() ? 0 : it->second;
    }

    /// Frames of `dt` until the kind has played `n` times in all (at most `limit` frames).
    int framesUntil(PhysicsEffectKind kind, int64_t n, double dt = 1.0 / 60, int limit = 120) {
        // Frames are numbered from 1, so a positive result means the count was reached and -1
        // means the limit ran out. As n is a total and not an increase, a count that is already
        // there still costs one update and returns 1.
        for (int frame = 1; frame <= limit; ++frame) {
            world.update(dt);
            if (count(kind) >= n) return frame;
        }
        return -1;
    }

    std::vector<Entity> named(const std::string& name) const {
        std::vector<Entity> found;
        // Entities without a Name are skipped. Several entities may share a name, and they come
        // back in the world's own order, which callers should not rely on.
        for (Entity e : world.entities())
            if (std::optional<Name> n = world.get<Name>(e); n && n->value == name) found.push_back(e);
        return found;
    }
};

/// A sphere flying at a static floor at `speed`, with no gravity.
struct ImpactScene : EffectsFixture {
    Entity floor, ball;
    ImpactScene(float speed, const std::string& floorMaterial, const std::string& ballMaterial)
        : EffectsFixture(true) {
        // Without gravity the ball reaches the floor at the speed it was given, so the expected
        // loudness can be worked out from that speed alone.
        physics->gravity = vec3(0);
        // The centre is at -0.5 and the half height is 0.5, which puts the top of the floor at y =
        // 0.
        floor = world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({5, 0.5f, 5})),
                            PhysicsSurface(floorMaterial));
        // The underside of the ball starts 0.75 above the floor. At speed 1 it arrives after 0.75
        // s, or about 45 frames of 1/60 s.
        ball = world.spawn(Transform({0, 1, 0}), RigidBody(MotionType::dynamic, {0, -speed, 0}),
                           Collider(ColliderShape::sphere(0.25f)), PhysicsSurface(ballMaterial));
    }
};

} // namespace

TEST(PhysicsSurfaceEffects, ImpactLoudnessGrowsWithSpeedAndTheHigherThresholdDecides) {
    PhysicsMaterial metal;
    metal.impact = surfaceEffect("Sounds/hit.wav", std::nullopt, 0.8f);
    // A copy of metal, so it has the same sound and volume and differs in its threshold alone.
    PhysicsMaterial padded = metal;
    padded.minImpactSpeed = 4;

    // speed, the floor's material, expected loudness (none: nothing plays).
    const struct {
        float speed;
        const char* floor;
        std::optional<float> loudness;
    } cases[] = {
        {1.0f, "metal", std::nullopt}, // below the default 1.5
        {2.0f, "metal", 0.333f},       // 2 / (4 × 1.5)
        {3.0f, "metal", 0.5f},
        {9.0f, "metal", 1.0f},         // clamped
        {3.5f, "padded", std::nullopt}, // the padded side's 4 decides
        {6.0f, "padded", 0.375f},      // 6 / 16
        {5.0f, "stone", 0.833f},       // stone has no impact sound, the ball's own plays
    };
    // Loudness is speed / (4 × threshold), capped at 1, using the higher threshold of the pair.
    // Against "padded" a speed of 6 gives 6 / 16 = 0.375, while against "metal" it would already
    // be 1. "stone" is never registered and the default threshold holds: 5 / 6 = 0.833.
    for (const auto& c : cases) {
        ImpactScene scene(c.speed, c.floor, "metal");
        scene.material("metal", metal);
        scene.material("padded", padded);
        // Sixty frames are enough for the slowest ball, which needs about 45, so -1 means the hit
        // was silent and not that it had yet to happen.
        int frame = scene.framesUntil(PhysicsEffectKind::impact, 1, 1.0 / 60, 60);
        if (!c.loudness) {
            EXPECT_EQ(frame, -1) << c.speed << " on " << c.floor;
            continue;
        }
        ASSERT_GT(frame, 0) << c.speed << " on " << c.floor;
        ASSERT_EQ(scene.effects->recent().size(), 1u);
        const SurfaceEffectEvent& played = scene.effects->recent().front();
        // The material's own volume scales the loudness: 3 on "metal" gives 0.5 × 0.8 = 0.4.
        EXPECT_NEAR(played.volume, *c.loudness * 0.8f, 0.01f) << c.speed << " on " << c.floor;
        std::vector<std::string> materials = played.materials;
        // Sorted because the test does not depend on which side of the pair is reported first. The
        // min and max below are spelled with std::string so that they compare text and not
        // pointers.
        std::sort(materials.begin(), materials.end());
        EXPECT_EQ(materials, (std::vector<std::string>{std::min<std::string>(c.floor, "metal"),
                                                        std::max<std::string>(c.floor, "metal")}));
        EXPECT_EQ(played.entities.size(), 2u);
        EXPECT_EQ(played.sound, "Sounds/hit.wav");
        // Once per collision: the ball stays on the floor.
        for (int i = 0; i < 10; ++i) scene.world.update(1.0 / 60);
        EXPECT_EQ(scene.count(PhysicsEffectKind::impact), 1) << c.speed << " on " << c.floor;
    }
}

// The effects read the physics world's events once: run again before the
// next step (or by a host that never clears them), a collision does not
// play a second time.
TEST(PhysicsSurfaceEffects, ACollisionPlaysOnceHoweverOftenTheEffectsRun) {
    PhysicsMaterial metal;
    metal.impact = surfaceEffect("Sounds/hit.wav");
    ImpactScene scene(5, "metal", "metal");
    scene.material("metal", metal);
    ASSERT_GT(scene.framesUntil(PhysicsEffectKind::impact, 1), 0);
    // Guards the loop below: with no events left over, running the effects again would prove
    // nothing.
    ASSERT_FALSE(scene.physics->events().empty());
    // Calls the effects directly instead of updating the world, so no physics step replaces the
    // events in between.
    for (int i = 0; i < 3; ++i) scene.effects->update(scene.world);
    EXPECT_EQ(scene.count(PhysicsEffectKind::impact), 1);
}

TEST(PhysicsSurfaceEffects, APlayedSoundAndVisualSpawnEntitiesThatExpire) {
    ImpactScene scene(6, "metal", "metal");
    PhysicsMaterial metal;
    // The spaces and the leading "Assets/" are deliberate: the emitter is expected further down to
    // refer to the same asset as plain "Sounds/hit.wav".
    metal.impact = surfaceEffect(" Assets/Sounds/hit.wav ", "Effects/dust.fx", 0.5f, 1.25f);
    scene.material("metal", metal);
    scene.effects->lifetime = 0.5f;
    ASSERT_GT(scene.framesUntil(PhysicsEffectKind::impact, 1), 0);
    // Copied now, since recent() describes the latest run and later updates replace it.
    const vec3 at = scene.effects->recent().front().position;

    // The sound: a root with its place, its name and an emitter that plays the asset once.
    std::vector<Entity> spawned = scene.named("Impact");
    ASSERT_EQ(spawned.size(), 2u);
    // Both roots are named "Impact", so the emitter is what tells the sound from the visual's
    // holder.
    Entity sound = scene.world.has<AudioEmitter>(spawned[0]) ? spawned[0] : spawned[1];
    Entity holder = sound == spawned[0] ? spawned[1] : spawned[0];
    EXPECT_EQ(*scene.world.get<Transform>(sound), Transform(at));
    EXPECT_FALSE(scene.world.parent(sound));
    // A speed of 6 reaches full loudness, 6 / (4 × 1.5) = 1, which leaves the material's 0.5 as
    // the emitter's volume. The clip is stored as the asset's reference and not as the path the
    // material was given.
    const AudioEmitter expected("", AssetReference(scene.id("Sounds/hit.wav")).description(), "sfx", 0.5f, 1.25f,
                                false, true, SpatialSettings(), 0, "reverb");
    EXPECT_EQ(*scene.world.get<AudioEmitter>(sound), expected);
    EXPECT_EQ(scene.world.get<AudioEmitter>(sound)->spatial.maxDistance, 50);
    // The fixture itself calls only the physics component registration, yet both audio types have
    // to be known by now.
    EXPECT_TRUE(ComponentRegistry::type("AudioEmitter"));
    EXPECT_TRUE(ComponentRegistry::type("AudioListener"));

    // The visual: a holder at the same place with the prefab's hierarchy under it.
    EXPECT_EQ(*scene.world.get<Transform>(holder), Transform(at));
    std::vector<Entity> children = scene.world.children(holder);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(scene.world.get<Name>(children[0])->value, "Dust");
    ASSERT_EQ(scene.world.children(children[0]).size(), 1u);
    EXPECT_EQ(scene.world.get<Name>(scene.world.children(children[0])[0])->value, "Spark");

    // The sound goes on the first run after it has finished; the holder
    // after its lifetime, with its prefab.
    scene.world.modify<AudioEmitter>(sound, [](AudioEmitter& e) { e.isPlaying = false; });
    scene.world.update(0.1);
    EXPECT_FALSE(scene.world.isAlive(sound));
    EXPECT_TRUE(scene.world.isAlive(holder));
    // Together with the update above this makes 0.6 s, past the holder's lifetime of 0.5 s.
    for (int i = 0; i < 5; ++i) scene.world.update(0.1);
    EXPECT_FALSE(scene.world.isAlive(holder));
    EXPECT_FALSE(scene.world.isAlive(children[0]));
    // Expired entities must also leave the effects' own bookkeeping, not just the world.
    EXPECT_EQ(scene.effects->spawnedCount(), 0u);
}

TEST(PhysicsSurfaceEffects, AStillPlayingSoundLivesFourLifetimesAndDisablingKeepsExpiring) {
    ImpactScene scene(6, "metal", "metal");
    PhysicsMaterial metal;
    metal.impact = surfaceEffect("Sounds/hit.wav");
    scene.material("metal", metal);
    scene.effects->lifetime = 0.25f;
    ASSERT_GT(scene.framesUntil(PhysicsEffectKind::impact, 1), 0);
    // The material has no visual, so the sound is the one entity with this name.
    Entity sound = scene.named("Impact").at(0);
    scene.effects->enabled = false;
    // Four lifetimes are 4 × 0.25 = 1 s. After nine steps 0.9 s have passed and the sound is still
    // there; the two steps further down reach 1.1 s, so the check does not hang on ten times 0.1
    // adding up to exactly 1.
    for (int i = 0; i < 9; ++i) scene.world.update(0.1);
    EXPECT_TRUE(scene.world.isAlive(sound));
    scene.world.update(0.1);
    scene.world.update(0.1);
    EXPECT_FALSE(scene.world.isAlive(sound));
}

TEST(PhysicsSurfaceEffects, WithoutADatabaseOrAnAssetEffectsAreCountedAndNothingSpawns) {
    for (const char* sound : {"Sounds/hit.wav", "Sounds/missing.wav"}) {
        ImpactScene scene(6, "metal", "metal");
        PhysicsMaterial metal;
        metal.impact = surfaceEffect(sound, "Effects/none.fx");
        scene.material("metal", metal);
        // The first round has an existing sound but no database; the second has a database that
        // knows neither path. Both must end the same way.
        scene.online = std::string(sound) != "Sounds/hit.wav";
        // Counted after the floor and the ball have been spawned, so any difference would come
        // from the effects.
        const int64_t before = scene.world.entityCount();
        ASSERT_GT(scene.framesUntil(PhysicsEffectKind::impact, 1), 0) << sound;
        EXPECT_EQ(scene.effects->recent().front().vfx, "Effects/none.fx");
        EXPECT_EQ(scene.world.entityCount(), before) << sound;
        EXPECT_EQ(scene.effects->spawnedCount(), 0u);
    }
}

TEST(PhysicsSurfaceEffects, ASlidingPairScrapesOncePerCooldown) {
    EffectsFixture scene(true);
    PhysicsMaterial ice;
    // With no friction the box keeps its speed, so the pair goes on sliding through all the frames
    // measured.
    ice.friction = 0;
    ice.scrape = surfaceEffect("Sounds/hit.wav");
    scene.material("ice", ice);
    scene.world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({50, 0.5f, 50})), PhysicsSurface("ice"));
    Entity box = scene.world.spawn(Transform({0, 0.5f, 0}), RigidBody(MotionType::dynamic),
                                   Collider(ColliderShape::box(vec3(0.5f))), PhysicsSurface("ice"));
    // Lets the box rest on the floor first: contact without sliding must not scrape.
    for (int i = 0; i < 10; ++i) scene.world.update(1.0 / 60);
    ASSERT_EQ(scene.count(PhysicsEffectKind::scrape), 0);
    scene.world.modify<RigidBody>(box, [](RigidBody& b) { b.linearVelocity = {2, 0, 0}; });

    // Frames of 0.1 s: the 0.25 s cooldown lets every third frame play.
    std::vector<int> played;
    for (int frame = 0; frame < 10; ++frame) {
        const int64_t before = scene.count(PhysicsEffectKind::scrape);
        // After a scrape at frame k, 0.1 s and 0.2 s are still inside the cooldown, and 0.3 s at
        // frame k + 3 is past it.
        scene.world.update(0.1);
        if (scene.count(PhysicsEffectKind::scrape) > before) played.push_back(frame);
    }
    ASSERT_FALSE(played.empty());
    for (size_t i = 1; i < played.size(); ++i) EXPECT_EQ(played[i] - played[i - 1], 3) << i;
    EXPECT_GE(played.size(), 3u);
    // recent() covers the last update alone, so it holds a scrape exactly when frame 9 played one.
    EXPECT_EQ(scene.effects->recent().size(), played.back() == 9 ? 1u : 0u);
}

TEST(PhysicsSurfaceEffects, FootstepsByStrideAndOnLandingWithTheGroundsMaterial) {
    EffectsFixture scene(false);
    // Each side has a footstep of its own, so every pair plays.
    PhysicsMaterial grass, boots;
    grass.footstep = surfaceEffect("Sounds/hit.wav");
    boots.footstep = surfaceEffect("Sounds/hit.wav");
    scene.material("grass", grass);
    scene.material("boots", boots);
    scene.world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({50, 0.5f, 50})), PhysicsSurface("grass"));
    // Placed at z = 80, well off the grass, which ends at z = 50. Its material can therefore reach
    // the walker only through the ground body set later.
    Entity raft = scene.world.spawn(Transform({0, -0.5f, 80}), Collider(ColliderShape::box({2, 0.5f, 2})),
                                    PhysicsSurface("wood"));
    CharacterController controller(0.3f, 1.8f);
    // Grounded from the start, so the first frame does not count as a landing.
    controller.isGrounded = true;
    Entity walker = scene.world.spawn(Transform({0, 0, 0}), controller, PhysicsSurface("boots"));
    // No physics system runs in this scene, so the bodies have to be created by hand before the
    // ground can be probed or the raft's body asked for.
    scene.physics->syncFromWorld(scene.world, 1.0f / 60);
    // Moves the walker, runs one frame and tells whether that frame played a footstep. Position
    // and grounded state are both set before the update, so the effects see them together.
    auto stepTo = [&](vec3 position, bool grounded) {
        scene.world.modify<Transform>(walker, [&](Transform& t) { t.position = position; });
        scene.world.modify<CharacterController>(walker, [&](CharacterController& c) { c.isGrounded = grounded; });
        const int64_t before = scene.count(PhysicsEffectKind::footstep);
        scene.world.update(1.0 / 60);
        return scene.count(PhysicsEffectKind::footstep) > before;
    };

    // Height 1.8: a step each 0.756 m across the ground; climbing adds nothing.
    std::vector<bool> steps;
    // Each call goes 0.3 m across and 0.2 m up. The sum across is 0.6 m at i = 2 and 0.9 m at i =
    // 3, the first past 0.756; three more calls bring the next step at i = 6.
    for (int i = 0; i < 8; ++i) steps.push_back(stepTo({0.3f * float(i), 0.2f * float(i), 0}, true));
    EXPECT_EQ(steps, (std::vector<bool>{false, false, false, true, false, false, true, false}));

    // Airborne nothing plays and the distance is kept; landing plays at once.
    EXPECT_FALSE(stepTo({3, 0, 0}, false));
    // Just 0.01 m further on, so it is the change from airborne to grounded that plays this step
    // and not the stride.
    EXPECT_TRUE(stepTo({3.01f, 0, 0}, true));
    ASSERT_EQ(scene.effects->recent().size(), 1u);
    EXPECT_EQ(scene.effects->recent()[0].materials, (std::vector<std::string>{"boots", "grass"}));
    EXPECT_EQ(scene.effects->recent()[0].entities, std::vector<Entity>{walker});
    EXPECT_EQ(scene.effects->recent()[0].volume, 1);

    // A set stride; the body the character stands on gives the ground's
    // material, not what lies under it.
    scene.effects->stride = 0.1f;
    scene.world.modify<CharacterController>(walker, [&](CharacterController& c) {
        c.groundBody = scene.physics->body(raft);
    });
    // Only 0.04 m since the landing, short of 0.1. Distance carried over from before the landing
    // would have set this step off. The next call adds 0.15 m and passes the stride.
    EXPECT_FALSE(stepTo({3.05f, 0, 0}, true));
    EXPECT_TRUE(stepTo({3.2f, 0, 0}, true));
    // The walker is still above the grass here, so "wood" can only have come from its ground body.
    EXPECT_EQ(scene.effects->recent()[0].materials, (std::vector<std::string>{"boots", "wood"}));

    // A character that is not walking, or has gone, plays nothing; one seen
    // again starts afresh.
    scene.world.modify<CharacterController>(walker, [](CharacterController& c) { c.mode = CharacterMode::climbing; });
    EXPECT_FALSE(stepTo({4, 0, 0}, true));
    scene.world.modify<CharacterController>(walker, [](CharacterController& c) { c.mode = CharacterMode::walking; });
    EXPECT_TRUE(stepTo({4, 0, 0}, true)); // a landing, after climbing
    scene.world.remove<CharacterController>(walker);
    // Gives the effects a frame in which the walker has no controller, so that they can drop what
    // they remembered of it.
    scene.world.update(1.0 / 60);
    scene.world.add(controller, walker);
    // Measured from the old place this would be 6 m, far beyond the stride. No step plays because
    // the returning walker is treated as newly seen.
    EXPECT_FALSE(stepTo({10, 0, 0}, true));
}

TEST(PhysicsSurfaceEffects, TheGroundProbeIgnoresTheCharactersOwnBody) {
    EffectsFixture scene(false);
    PhysicsMaterial grass;
    grass.footstep = surfaceEffect("Sounds/hit.wav");
    scene.material("grass", grass);
    scene.world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({50, 0.5f, 50})),
                      PhysicsSurface("grass"));
    CharacterController controller(0.3f, 1.8f);
    // Its own capsule reaches below its feet, over the floor's top.
    Entity walker = scene.world.spawn(Transform({0, 0.1f, 0}), controller, PhysicsSurface("metal"),
                                      Collider(ColliderShape::box({0.3f, 0.3f, 0.3f})));
    // The walker's box spans y = -0.2 to 0.4 and so covers the floor's top at 0. A probe that did
    // not skip it would meet the walker's own "metal" before the grass.
    scene.physics->syncFromWorld(scene.world, 1.0f / 60);
    scene.world.update(1.0 / 60);
    // The frame before this one saw the walker in the air, so becoming grounded is a landing and
    // plays without any distance walked.
    scene.world.modify<CharacterController>(walker, [](CharacterController& c) { c.isGrounded = true; });
    scene.world.update(1.0 / 60);
    ASSERT_EQ(scene.effects->recent().size(), 1u);
    // The character's own material comes first and the ground's second; the order is not
    // alphabetical.
    EXPECT_EQ(scene.effects->recent()[0].materials, (std::vector<std::string>{"metal", "grass"}));
}

TEST(PhysicsSurfaceEffects, AddingTwiceLeavesOneSystemAfterThePhysicsEvents) {
    EffectsFixture scene(true);
    // The fixture has already added the effects once; this second call must replace or keep that
    // system, not add another beside it.
    addSurfaceEffects(scene.world, scene.physics, [] { return std::shared_ptr<AssetDatabase>(); });
    std::vector<std::string> update = scene.world.systemNames(SystemStage::update);
    EXPECT_EQ(std::count(update.begin(), update.end(), "physics.surfaceEffects"), 1);
    auto events = std::find(update.begin(), update.end(), "physics.events");
    // An ASSERT because the next check steps past this iterator and dereferences the result.
    ASSERT_NE(events, update.end());
    EXPECT_EQ(*std::next(events), "physics.surfaceEffects");
    // Removing physics has to take the effects along, although they were added by a separate call.
    removePhysics(scene.world);
    update = scene.world.systemNames(SystemStage::update);
    EXPECT_EQ(std::count(update.begin(), update.end(), "physics.surfaceEffects"), 0);
}
