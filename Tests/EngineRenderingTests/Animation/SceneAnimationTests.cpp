/*
 * Tests how animation graphs become animators and how the scene animation system plays them in a
 * world. A project fixture imports a tiny clip format through the real asset database and writes a
 * graph file naming one of its clips. The tests then change files or entities between calls to
 * world.update and look at the transforms, animator state, events and log that result. The write
 * tests skip the database and register clips straight in the library that addSceneAnimationSystem
 * returns. Two further checks compare runs on one and eight threads bit for bit, and expect a
 * second system under the same name to end the process.
 */
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineCore/FNV1a.h"
#include "EngineRendering/Animation/SceneAnimation.h"
#include "EngineTests/LogCapture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Target 0 slides along x from 0 to `x` over one second.
AnimationClip slide(const std::string& name, float x, std::vector<AnimationEvent> events = {}) {
    // Two key times, 0 and 1, share the flat value list as three floats each: (0, 0, 0) and then
    // (x, 0, 0). Linear sampling makes position.x equal x times the seconds played, so
    // slide("Run", 4) stands at 2 after half a second. The expected positions in the tests rest on
    // this.
    return AnimationClip(name,
                         {AnimationChannel(0, AnimationPath::translation,
                                           AnimationSampler(SamplerInterpolation::linear, {0, 1}, {0, 0, 0, x, 0, 0}))},
                         1.0f, std::move(events));
}

// Serves ".testclip" files holding a number x: "anim/Walk" slides to x with
// a "step" event at a quarter, "anim/Run" slides to 4x.
struct TestClipImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "testclip"; }
    std::vector<std::string> fileExtensions() const { return {"testclip"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        std::vector<uint8_t> bytes = context.data();
        // The whole file is parsed as one number, and std::stof throws when the text doesn't start
        // with one. The fixture writes "1", so Walk ends at 1 and Run at 4.
        const float x = std::stof(std::string(bytes.begin(), bytes.end()));
        ImportedAsset asset;
        // The first argument is the key that an AssetReference uses to pick this clip out of the
        // file, as GraphProject does with "anim/Walk". Only Walk carries an event, so switching a
        // graph to Run also silences "step".
        asset.add("anim/Walk", "Walk", AssetObject::animation(slide("Walk", x, {{0.25f, "step"}})));
        asset.add("anim/Run", "Run", AssetObject::animation(slide("Run", 4 * x)));
        asset.main = "anim/Walk";
        return asset;
    }
};

// A project with a clip asset and the graph "Characters/Hero Walk.animgraph".
struct GraphProject {
    // Members are built in declaration order and destroyed in reverse: the project needs the
    // folder's path, graphFile needs the project's root, and the database is released before the
    // folder object goes.
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db;
    fs::path graphFile = project.root / "Assets" / "Characters" / "Hero Walk.animgraph";
    std::string walk, run;
    AssetID graphID;

    // The clip file has to be imported before the graph is written, because the graph text embeds
    // references made from the clip file's ID. The graph's own ID can in turn be looked up only
    // after writeGraph has refreshed the database. The value() calls throw if an import didn't
    // yield an ID.
    GraphProject() {
        AssetImporterRegistry importers = AssetImporterRegistry::builtIn();
        importers.registerImporter(TestClipImporter{});
        db = std::make_shared<AssetDatabase>(project, importers);
        test::writeText(project.root / "Assets" / "Characters" / "Hero.testclip", "1");
        db->refresh();
        const AssetID clips = db->idForPath("Characters/Hero.testclip").value();
        walk = AssetReference(clips, "anim/Walk").description();
        run = AssetReference(clips, "anim/Run").description();
        writeGraph(walk);
        graphID = db->idForPath("Characters/Hero Walk.animgraph").value();
    }

    /// One looping state "Walk" playing `clip`.
    AssetScanReport writeGraph(const std::string& clip, const std::string& extra = "") {
        // `extra` lands after the last member and before the closing brace, so non-empty text must
        // begin with a comma, as in `, "transitions": [...]`. The file is replaced whole on each
        // call.
        test::writeText(graphFile, R"({"states": [{"name": "Walk", "clip": ")" + clip + R"("}], "initialState": "Walk")" +
                                       extra + "}");
        // Without the refresh the database would not have scanned the new text. The report is
        // returned so that a test can read the warnings about this graph.
        return db->refresh();
    }
};

// An entity with a child, both with transforms, whose animator names `graph`.
Entity character(World& world, const AssetReference& graph) {
    // Targets and rest pose stay empty here. The system fills them in from the entity and its
    // child on the first update that finds the graph.
    Animator animator;
    animator.graph = graph;
    Entity root = world.spawn(Transform(vec3(0, 5, 0)), animator);
    Entity child = world.spawn(Transform(vec3(0, 1, 0)));
    world.setParent(child, root);
    return root;
}

// Hashes the positions and rotations of 40 characters after each of 300 frames, then the events in
// the order they fired. A difference in a single float bit, or two events trading places, changes
// the result.
uint64_t hashFrames(int64_t threads) {
    GraphProject p;
    JobSystem jobs(threads);
    World world;
    std::vector<std::string> fired;
    addSceneAnimationSystem(world, [&] { return p.db; }, "scene", SystemStage::update, jobs,
                            [&](Entity e, const FiredAnimationEvent& event) {
                                fired.push_back(std::to_string(e.index) + event.name);
                            });
    std::vector<Entity> roots;
    for (int i = 0; i < 40; ++i) roots.push_back(character(world, AssetReference(p.graphID)));
    FNV1a64 hash;
    for (int frame = 0; frame < 300; ++frame) {
        // Steps cycle through 1/60 s plus 0, 1 and 2 ms, so frames don't fall evenly on the event
        // time. The run lasts 5 + 100 * 0.003 = 5.3 seconds, which takes the looping one-second
        // clip past its event at 0.25 six times.
        world.update(1.0 / 60.0 + frame % 3 * 0.001);
        for (Entity root : roots) {
            Transform t = *world.get<Transform>(root);
            // The fields are hashed one by one instead of the whole Transform, which keeps padding
            // between fields out of the result.
            hash.add(reinterpret_cast<const uint8_t*>(&t.position), sizeof t.position);
            hash.add(reinterpret_cast<const uint8_t*>(&t.rotation), sizeof t.rotation);
        }
    }
    for (const std::string& text : fired) hash.add(text);
    return hash.value;
}

} // namespace

// MARK: Conversions

TEST(AnimationGraphToAnimator, ConvertsStatesTransitionsParametersAndLayers) {
    // The input is full of edge cases on purpose: a bool with a fractional default, a trigger that
    // starts set, the parameter "f" given twice, a state without motion, one with both a clip and
    // a blend, and a negative duration.
    AnimationGraph graph = AnimationGraph::decodeFile(R"({
        "parameters": [{"name": "b", "type": "bool", "default": 0.5}, {"name": "t", "type": "trigger", "default": 1},
                       {"name": "f", "default": 1}, {"name": "f", "default": 2}],
        "states": [{"name": "Empty"},
                   {"name": "Plane", "clip": "ignored", "blend": {"parameter": "x", "parameterY": "y",
                                                                 "clips": [{"clip": "a", "position": 1}]}},
                   {"name": "Line", "blend": {"parameter": "x", "clips": [{"clip": "a", "position": 2}]},
                    "speed": 2, "speedParameter": "f", "loops": false}],
        "transitions": [{"to": "Plane", "duration": -1, "conditions": [{"parameter": "f", "test": "less", "value": 3}]},
                        {"from": "Plane", "to": "Line", "duration": 0.5, "exitTime": 1}],
        "layers": [{"clip": "wave", "blend": "additive"}, {"clip": "arms", "blend": "override", "mask": ["arm"],
                                                           "weight": 0.5, "referenceTime": 2}],
        "initialState": "Line"
    })");
    AnimationStateMachine machine = animationStateMachine(graph);
    ASSERT_EQ(machine.states.size(), 3u);
    // A state without a clip still gets a motion, with an empty handle, so state indices match the
    // graph's.
    EXPECT_EQ(machine.states[0].motion, AnimationMotion::clip(AnimationClipHandle("")));
    // The blend wins over the clip "ignored". The single number given as position is x, and the
    // missing y becomes 0.
    EXPECT_EQ(machine.states[1].motion,
              AnimationMotion::blend2D("x", "y", {BlendSpace2DEntry(AnimationClipHandle("a"), 1, 0)}));
    EXPECT_EQ(machine.states[2], AnimationState("Line", AnimationMotion::blend1D("x", {BlendSpaceEntry(
                                                                                         AnimationClipHandle("a"), 2)}),
                                                2, "f", false));
    // A transition without "from" has no source state, and its duration of -1 is raised to 0.
    EXPECT_EQ(machine.transitions[0],
              AnimationTransition(std::nullopt, "Plane", {AnimationCondition::less("f", 3)}, std::nullopt, 0, false));
    EXPECT_EQ(machine.transitions[1].duration, 0.5f);
    EXPECT_EQ(machine.initialState, "Line");

    AnimationParameters defaults = animationParameterDefaults(graph);
    // A bool default counts as true when it isn't zero, so 0.5 gives true. A trigger starts unset
    // even with a default of 1, a parameter without a type is a float, and the last of two equal
    // names wins, hence 2 for "f".
    EXPECT_EQ(defaults.at("b"), AnimationParameter::makeBool(true));
    EXPECT_EQ(defaults.at("t"), AnimationParameter::makeTrigger(false));
    EXPECT_EQ(defaults.at("f"), AnimationParameter::makeFloat(2));

    std::vector<AdditiveAnimationLayer> layers = animationLayers(graph);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0], AdditiveAnimationLayer(AnimationClipHandle("wave"), 1, 1, 0, 0));
    EXPECT_EQ(layers[1], AdditiveAnimationLayer(AnimationClipHandle("arms"), 0.5f, 1, 0, 2, AnimationLayerBlend::override,
                                                std::vector<std::string>{"arm"}));

    // Nested machines convert through the flat graph.
    AnimationGraph nested = AnimationGraph::decodeFile(
        R"({"states": [{"name": "M", "machine": {"states": [{"name": "A", "clip": "a"}, {"name": "B", "clip": "b"}],
            "transitions": [{"from": "A", "to": "B", "exitTime": 1}]}}]})");
    EXPECT_EQ(animationStateMachine(nested), animationStateMachine(nested.flattened()));
    EXPECT_EQ(animationStateMachine(nested).states[1].name, "M/B");
}

TEST(AnimationGraphToAnimator, ApplyKeepsIKAndHitboxesWhenTheGraphHasNone) {
    World world;
    AnimationGraph graph = AnimationGraph::decodeFile(R"({"states": [{"name": "Idle", "clip": "idle"}],
        "retarget": {}, "ik": [{"name": "feet", "type": "footPlacement"}], "hitboxes": [{"name": "Hit", "bone": "hand", "state": "Idle"}]})");
    Animator built = makeAnimator(graph, AssetReference(AssetID(1, 2)), world.spawn(), world);
    EXPECT_EQ(built.targets.size(), 1u);
    EXPECT_TRUE(built.ik && built.ik->size() == 1);
    EXPECT_TRUE(built.hitboxes && built.hitboxes->size() == 1);
    EXPECT_TRUE(built.retarget);
    EXPECT_EQ(built.graph, AssetReference(AssetID(1, 2)));

    AnimationGraph bare = AnimationGraph::decodeFile(R"({"states": [{"name": "Idle", "clip": "idle"}]})");
    // Applying a graph without IK or hitboxes keeps those the animator already has, but the
    // retarget setting follows the graph and is cleared.
    apply(built, bare);
    EXPECT_TRUE(built.ik && built.ik->size() == 1);
    EXPECT_TRUE(built.hitboxes && built.hitboxes->size() == 1);
    EXPECT_FALSE(built.retarget);

    // For a despawned entity there is no hierarchy to collect, so the animator comes back with
    // empty targets and rest pose.
    Entity dead = world.spawn();
    world.despawn(dead);
    Animator none = makeAnimator(bare, std::nullopt, dead, world);
    EXPECT_TRUE(none.targets.empty() && none.restPose.empty());
    EXPECT_FALSE(none.ik);
}

// MARK: The system

TEST(SceneAnimation, PlaysGraphsFromTheDatabaseAndFollowsRewrites) {
    GraphProject p;
    // The warning counts transitions from 1. The dangling transition doesn't stop the graph from
    // playing, as the checks below show.
    AssetScanReport report = p.writeGraph(p.walk, R"(, "transitions": [{"from": "Walk", "to": "Nowhere"}])");
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(),
                        "Characters/Hero Walk.animgraph: transition 1 (Walk \u2192 Nowhere) goes to a state that "
                        "doesn't exist"),
              report.warnings.end());

    JobSystem jobs(2);
    World world;
    int asked = 0;
    std::shared_ptr<AnimationLibrary> library = addSceneAnimationSystem(
        world, [&] { return ++asked, p.db; }, "scene", SystemStage::update, jobs, {});
    ASSERT_TRUE(library);
    world.update(0.25);
    EXPECT_EQ(asked, 0); // no animators, nothing asked

    Entity hero = character(world, AssetReference(p.graphID));
    Entity child = world.children(hero).front();
    world.update(0.25);
    EXPECT_EQ(asked, 1);
    const Animator animator = *world.get<Animator>(hero);
    EXPECT_EQ(animator.targets, (std::vector<Entity>{hero, child}));
    EXPECT_EQ(animator.restPose[1].position, vec3(0, 1, 0));
    EXPECT_EQ(animator.currentState(), "Walk");
    // A quarter second into a slide to 1 gives 0.25. The clip has no channel for target 1, so the
    // child keeps its position.
    EXPECT_FLOAT_EQ(world.get<Transform>(hero)->position.x, 0.25f);
    EXPECT_EQ(world.get<Transform>(child)->position, vec3(0, 1, 0));

    // The same state name on another clip: playing goes on at the same normalized time.
    p.writeGraph(p.run);
    world.update(0.25);
    // Time carries over from Walk: 0.25 played plus 0.25 now is 0.5. Run slides to 4, so x is 2.
    // Restarting the state would give 1 instead.
    EXPECT_FLOAT_EQ(world.get<Animator>(hero)->normalizedTime(), 0.5f);
    EXPECT_FLOAT_EQ(world.get<Transform>(hero)->position.x, 2.0f);
}

TEST(SceneAnimation, MissingGraphsAndClipsWarnOnceAndAreRetriedAfterANewRevision) {
    GraphProject p;
    test::LogCapture log;
    // The graph and its sidecar leave the project for a while.
    const fs::path sidecar = AssetSidecar::url(p.graphFile);
    // The sidecar moves along with the graph, so that when both return the file answers to the
    // same graphID the characters refer to.
    fs::rename(p.graphFile, p.tmp.path() / "graph");
    fs::rename(sidecar, p.tmp.path() / "sidecar");
    p.db->refresh();
    JobSystem jobs(1);
    World world;
    addSceneAnimationSystem(world, [&] { return p.db; }, "scene", SystemStage::update, jobs, {});
    const AssetReference reference(p.graphID);
    Entity first = character(world, reference);
    character(world, reference);
    world.update(0.1);
    world.update(0.1);
    // Two characters over two frames ask for the same missing graph, yet one warning is logged.
    EXPECT_EQ(log.entries("warning: "),
              std::vector<std::string>{"warning: no animation graph '" + reference.description() + "'"});
    EXPECT_TRUE(world.get<Animator>(first)->stateMachine().states.empty());

    fs::rename(p.tmp.path() / "graph", p.graphFile);
    fs::rename(p.tmp.path() / "sidecar", sidecar);
    p.db->refresh();
    world.update(0.1);
    EXPECT_EQ(world.get<Animator>(first)->currentState(), "Walk");

    // The reference names a real asset but a key that isn't in it, so the graph loads while its
    // clip can't be found. The state machine still enters Walk.
    const std::string missing = AssetReference(p.graphID, "anim/Nothing").description();
    p.writeGraph(missing);
    world.update(0.1);
    world.update(0.1);
    EXPECT_EQ(world.get<Animator>(first)->currentState(), "Walk");
    // The log holds both warnings of this test: the earlier one for the graph and one for the
    // clip, although two frames ran.
    EXPECT_EQ(log.entries("warning: ").size(), 2u);
    EXPECT_EQ(log.entries("warning: ").back(), "warning: no animation clip '" + missing + "'");
}

TEST(SceneAnimation, LeavesOtherAnimatorsAloneAndHandsOnEventsAfterTheWrites) {
    GraphProject p;
    JobSystem jobs(1);
    World world;
    std::vector<std::pair<Entity, std::string>> fired;
    std::vector<Entity> heroes;
    addSceneAnimationSystem(world, [&] { return p.db; }, "scene", SystemStage::update, jobs,
                            [&](Entity e, const FiredAnimationEvent& event) {
                                // Each hero must already stand at 0.5 when the first event
                                // arrives, which fails if events are handed out between the writes
                                // of single animators. `heroes` is captured by reference because
                                // it is filled after the system is added.
                                for (Entity hero : heroes) EXPECT_FLOAT_EQ(world.get<Transform>(hero)->position.x, 0.5f);
                                fired.emplace_back(e, event.name);
                            });
    // Code-driven: no graph and no asset clip.
    Entity plain = world.spawn(Transform(), Animator({}, {}, AnimationClipHandle("walk")));
    // More pose channels than targets, and a target without a transform.
    Animator bare(std::vector<Entity>{}, {}, AnimationClipHandle(p.walk));
    Entity lone = world.spawn(bare);
    heroes = {character(world, AssetReference(p.graphID)), character(world, AssetReference(p.graphID))};
    world.update(0.5);
    // Events come in the order the animators were spawned.
    EXPECT_EQ(fired, (std::vector<std::pair<Entity, std::string>>{{lone, "step"}, {heroes[0], "step"}, {heroes[1], "step"}}));
    EXPECT_TRUE(world.get<Animator>(plain)->targets.empty());
    EXPECT_FLOAT_EQ(world.get<Animator>(plain)->normalizedTime(), 0);
    // An animator without targets whose clip is an asset gets its own entity as the only target.
    // That entity has no Transform and the system doesn't add one, but the event still fires.
    EXPECT_EQ(world.get<Animator>(lone)->targets, std::vector<Entity>{lone});
    EXPECT_FALSE(world.has<Transform>(lone));
    EXPECT_EQ(world.get<Animator>(heroes[0])->events.size(), 1u);
}

class SceneAnimationWrites : public ::testing::TestWithParam<int64_t> {};

TEST_P(SceneAnimationWrites, FollowTheWorldAsItsTransformsComeAndGo) {
    // More targets than the Transform store's write log holds, so the writes
    // take the bound store positions; animator i holds target j at (i, j, 0).
    constexpr int animators = 130, targets = 32;
    JobSystem jobs(GetParam());
    World world;
    std::shared_ptr<AnimationLibrary> library = addSceneAnimationSystem(
        world, [] { return std::shared_ptr<AssetDatabase>(); }, "scene", SystemStage::update, jobs, {});
    std::vector<Entity> owners;
    for (int i = 0; i < animators; ++i) {
        std::vector<AnimationChannel> channels;
        // Both keys hold the same value, so the pose is (i, j, 0) at whatever time the clip is
        // sampled and the checks needn't track time.
        for (int j = 0; j < targets; ++j)
            channels.emplace_back(j, AnimationPath::translation,
                                  AnimationSampler(SamplerInterpolation::linear, {0, 1},
                                                   {float(i), float(j), 0, float(i), float(j), 0}));
        const std::string key = "pose" + std::to_string(i);
        library->registerClip(AnimationClip(key, std::move(channels), 1.0f), key);
        std::vector<Entity> rig;
        for (int j = 0; j < targets; ++j) rig.push_back(world.spawn(Transform()));
        Animator animator(rig, std::vector<Transform>(targets), AnimationClipHandle(key));
        // An animator with neither a graph nor an asset clip is left alone by the system, so each
        // one gets a graph reference. It resolves to nothing without a database, and the
        // registered clip keeps playing.
        animator.graph = AssetReference(AssetID(1, uint64_t(i)));
        owners.push_back(world.spawn(animator));
    }
    auto frame = [&](const char* step) {
        SCOPED_TRACE(step);
        // No expected pose has a negative coordinate, so a target the system fails to write stays
        // at -1 and is caught.
        world.queryMutating<Transform>([](Entity, Transform& t) { t.position = vec3(-1, -1, -1); });
        world.update(1.0 / 60.0);
        for (int i = 0; i < animators; ++i) {
            const Animator* animator = world.find<Animator>(owners[std::size_t(i)]);
            // Owners without an animator and targets that were despawned are skipped, which lets
            // the same check serve every step below. A failed ASSERT_EQ leaves only this lambda,
            // so later steps still run.
            if (!animator) continue;
            for (int j = 0; j < targets; ++j) {
                if (const Transform* t = world.find<Transform>(animator->targets[std::size_t(j)])) {
                    ASSERT_EQ(t->position, vec3(float(i), float(j), 0)) << "animator " << i << ", target " << j;
                }
            }
        }
    };
    frame("first");
    // A despawn moves the store's last transform into the freed place.
    world.despawn(world.find<Animator>(owners[0])->targets[3]);
    const Entity newcomer = world.spawn(Transform());
    frame("after a despawn and a spawn");
    // The newcomer is in no target list and must keep the -1 set before the update. A write
    // through an outdated store position could land on it.
    EXPECT_EQ(world.get<Transform>(newcomer)->position, vec3(-1, -1, -1));
    // Two targets traded: the pose follows the list.
    world.modifyInPlace<Animator>(owners[5], [](Animator& a) { std::swap(a.targets[0], a.targets[1]); });
    frame("after trading targets");
    // The last animator leaves and comes back to the same place in the list.
    const Animator last = *world.find<Animator>(owners.back());
    world.remove<Animator>(owners.back());
    frame("without the last animator");
    world.add(last, owners.back());
    frame("with it back");
    // A target two animators share takes the later one's pose, as written one after the other.
    const Entity shared = world.find<Animator>(owners[7])->targets[0];
    world.modifyInPlace<Animator>(owners[8], [&](Animator& a) { a.targets[0] = shared; });
    // Animator 7 would put the shared entity at (7, 0, 0) and animator 8 puts it at (8, 0, 0). The
    // `frame` helper can't be used here, because it would expect both. Repeating the update shows
    // that the later animator wins each time, whatever the thread count.
    for (int f = 0; f < 3; ++f) {
        world.update(1.0 / 60.0);
        ASSERT_EQ(world.find<Transform>(shared)->position, vec3(8, 0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(OneAndEightThreads, SceneAnimationWrites, ::testing::Values(1, 8));

TEST(SceneAnimation, WrittenTransformsAndEventsHashTheSameOnOneAndEightThreads) {
    const uint64_t one = hashFrames(1);
    EXPECT_EQ(hashFrames(8), one);
    // A second run on one thread shows that the hash repeats between fresh projects, so a mismatch
    // with eight threads would point at the threading.
    EXPECT_EQ(hashFrames(1), one);
}

TEST(SceneAnimationDeathTest, ASecondSystemUnderAUsedNameStops) {
    // The statement runs in a child process, which must die with "scene" in its error output. The
    // first call has to succeed, and the second ends the process because the name is taken.
    EXPECT_DEATH(
        {
            JobSystem jobs(1);
            World world;
            addSceneAnimationSystem(world, [] { return std::shared_ptr<AssetDatabase>(); }, "scene",
                                    SystemStage::update, jobs, {});
            addSceneAnimationSystem(world, [] { return std::shared_ptr<AssetDatabase>(); }, "scene",
                                    SystemStage::update, jobs, {});
        },
        "scene");
}
