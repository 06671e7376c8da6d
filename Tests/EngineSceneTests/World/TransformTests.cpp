/*
 * Checks how local transforms become world matrices: their JSON form, their component
 * registration, and above all which entities a propagation pass recomputes. Most tests build a
 * small World, call propagateTransforms with a JobSystem, change something and propagate again,
 * then compare GlobalTransform with a hand-computed position or with worldMatrix. recomputedBy
 * finds out what a pass touched by planting a marker matrix, and profiledPropagation finds out
 * which thread did the work by reading the profiler. The profiler is shared static state, so that
 * helper clears it before and after use. The last test replays many ways of changing a world and
 * demands that the next pass notices each one.
 */
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace quarn {
namespace {

// Compares cell by cell with an absolute tolerance. EXPECT rather than ASSERT lets one run report
// every differing cell with its column and row.
void expectNear(const Mat4& a, const Mat4& b, float tolerance = 1e-4f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "column " << c << " row " << r;
}

TEST(Transform, JSONFormsAndDecodingErrors) {
    // This quaternion is not of unit length, so the equality after decoding also shows that
    // neither direction normalises it.
    Transform t(vec3(1, 2, 3), Quat(0.5f, 0, 0, 0.5f), vec3(2, 2, 2));
    JSONValue json = JSONValue::encoding(t);
    EXPECT_EQ(json, JSONValue::parse(R"({"position":[1,2,3],"rotation":[0.5,0,0,0.5],"scale":[2,2,2]})"));
    EXPECT_EQ(json.decode<Transform>(), t);

    // In turn: a missing scale, a position with two elements instead of three, and a rotation of
    // the wrong JSON type. None may fall back to a default.
    for (const char* bad : {R"({"position":[1,2,3],"rotation":[0,0,0,1]})",
                            R"({"position":[1,2],"rotation":[0,0,0,1],"scale":[1,1,1]})",
                            R"({"position":[1,2,3],"rotation":"none","scale":[1,1,1]})"}) {
        EXPECT_THROW(JSONValue::parse(bad).decode<Transform>(), DecodingError) << bad;
    }

    // A global transform carries only its matrix; a decoded one is recomputed.
    GlobalTransform g;
    g.matrix = t.matrix();
    // Parent and validity are set away from their defaults here, so that finding the defaults
    // after decoding proves they were not carried over.
    g.parent = Entity(1, 2);
    g.isValid = true;
    JSONValue gjson = JSONValue::encoding(g);
    ASSERT_TRUE(gjson.isObject());
    EXPECT_EQ(gjson.asObject()->size(), 1u);
    EXPECT_TRUE(gjson.asObject()->contains("matrix"));
    GlobalTransform back = gjson.decode<GlobalTransform>();
    EXPECT_EQ(back.matrix, g.matrix);
    EXPECT_EQ(back.position(), vec3(1, 2, 3));
    EXPECT_FALSE(back.isValid);
    EXPECT_EQ(back.parent, std::nullopt);
    EXPECT_EQ(back.local, Transform());
}

TEST(Transform, BuiltInComponentTypes) {
    EXPECT_EQ(ComponentRegistry::type("Transform"), &componentType<Transform>());
    EXPECT_EQ(ComponentRegistry::type("GlobalTransform"), &componentType<GlobalTransform>());
    EXPECT_TRUE(componentType<Transform>().isSerialized);
    EXPECT_TRUE(componentType<Transform>().fieldHints.empty());
    // The matrix is derived from local transforms, so the type is not serialized and its one
    // hinted field is read-only.
    const ComponentType& global = componentType<GlobalTransform>();
    EXPECT_FALSE(global.isSerialized);
    EXPECT_EQ(global.fieldHints, (FieldHintTable{{"matrix", FieldHints{.readOnly = true}}}));
}

using Entities = std::vector<Entity>;

// Propagates once and answers which entities were recomputed, in slot order.
// The probe marks every global matrix, propagates, and looks for marks that
// survived; then it puts the globals back and propagates again, so the world
// ends up as one plain propagation would leave it.
Entities recomputedBy(World& world, JobSystem& jobs) {
    // The marker must be a matrix that no propagation yields. Its bottom row is all sevens, while
    // the world matrices here end in 0, 0, 0, 1. A matrix holding NaN also differs from it and so
    // counts as recomputed.
    const Mat4 marker(vec4(7), vec4(7), vec4(7), vec4(7));
    std::vector<std::pair<Entity, GlobalTransform>> saved;
    // Only the matrix is overwritten. The stored local, parent and validity stay as they were,
    // because changing them would itself cause a recomputation and spoil the probe.
    world.queryMutating<GlobalTransform>([&](Entity e, GlobalTransform& g) {
        saved.emplace_back(e, g);
        g.matrix = marker;
    });
    world.propagateTransforms(jobs);
    Entities recomputed;
    for (Entity e : world.entities())
        if (auto g = world.get<GlobalTransform>(e); g && g->matrix != marker) recomputed.push_back(e);
    // Removing every global first also drops those that the probing pass created, which have no
    // saved copy. The final propagation then meets the same pending changes as the first one did.
    for (Entity e : world.entities()) world.remove<GlobalTransform>(e);
    for (const auto& [e, g] : saved) world.add(g, e);
    world.propagateTransforms(jobs);
    return recomputed;
}

// Walks one hierarchy through a first pass, an idle pass, a moved root, a new parent and a lost
// Transform. Each step builds on the globals left by the one before, so the order matters.
TEST(TransformPropagation, CreatesGlobalsAndRecomputesOnlyWhatChanged) {
    JobSystem jobs(1);
    World world;
    Entity root = world.spawn(Transform(vec3(1, 0, 0)));
    Entity child = world.spawn(Transform(vec3(0, 2, 0), Quat(float(M_PI / 2), vec3(0, 0, 1))));
    Entity grandchild = world.spawn(Transform(vec3(3, 0, 0)));
    Entity other = world.spawn(Transform(vec3(0, 0, 5)));
    Entity bare = world.spawn();
    world.setParent(child, root);
    world.setParent(grandchild, child);

    // The store itself does not exist until a propagation needs it.
    EXPECT_EQ(world.existingStore<GlobalTransform>(), nullptr);
    world.propagateTransforms(jobs);
    // Four of the five entities have a Transform; the bare one gets no global transform.
    EXPECT_EQ(world.count<GlobalTransform>(), 4);
    EXPECT_FALSE(world.has<GlobalTransform>(bare));
    for (Entity e : {root, child, grandchild, other}) {
        GlobalTransform g = *world.get<GlobalTransform>(e);
        EXPECT_TRUE(g.isValid);
        EXPECT_EQ(g.local, *world.get<Transform>(e));
        expectNear(g.matrix, world.worldMatrix(e));
    }
    EXPECT_EQ(world.get<GlobalTransform>(child)->parent, root);
    EXPECT_EQ(world.get<GlobalTransform>(root)->parent, std::nullopt);
    // The child sits at (1, 0, 0) + (0, 2, 0) = (1, 2, 0) and is turned a quarter about z. The
    // grandchild's offset (3, 0, 0) therefore points along y, which gives (1, 5, 0) with the same
    // turn.
    expectNear(Mat4(vec3(1, 5, 0), Quat::identity, vec3(1)) * Mat4(vec3(0), Quat(float(M_PI / 2), vec3(0, 0, 1)), vec3(1)),
               world.get<GlobalTransform>(grandchild)->matrix);

    EXPECT_EQ(recomputedBy(world, jobs), Entities{}); // nothing changed

    // A moved root takes its whole subtree along, and nothing else.
    world.modify<Transform>(root, [](Transform& t) { t.position.x = 10; });
    // The list is in slot order, which here is the spawn order, so the expectation can be written
    // as a plain sequence.
    EXPECT_EQ(recomputedBy(world, jobs), (Entities{root, child, grandchild}));
    EXPECT_EQ(world.get<GlobalTransform>(grandchild)->position().x, 10);

    // Same local transform under a new parent: recomputed for the parent alone.
    world.setParent(grandchild, other);
    // The grandchild's own Transform still equals the stored local, so the pass has to compare the
    // stored parent as well. The new position is (0, 0, 5) + (3, 0, 0) = (3, 0, 5).
    EXPECT_EQ(recomputedBy(world, jobs), Entities{grandchild});
    EXPECT_EQ(world.get<GlobalTransform>(grandchild)->position(), vec3(3, 0, 5));

    // An entity that loses its Transform keeps its last global one.
    world.remove<Transform>(grandchild);
    EXPECT_EQ(recomputedBy(world, jobs), Entities{});
    EXPECT_EQ(world.get<GlobalTransform>(grandchild)->position(), vec3(3, 0, 5));
}

TEST(TransformPropagation, NaNIsRecomputedEveryPassAndDecodedGlobalsAreRecomputed) {
    JobSystem jobs(1);
    World world;
    Entity broken = world.spawn(Transform(vec3(NAN, 0, 0)));
    Entity fine = world.spawn(Transform(vec3(1, 0, 0)));
    world.propagateTransforms(jobs);
    // NaN is unequal to itself, so the stored local never matches the current Transform and the
    // entity is recomputed on each pass. The second call shows that this does not settle, while
    // the other entity stays untouched.
    EXPECT_EQ(recomputedBy(world, jobs), Entities{broken});
    EXPECT_EQ(recomputedBy(world, jobs), Entities{broken});
    // A global transform read from a file is not valid, so it is recomputed.
    world.add(JSONValue::encoding(GlobalTransform()).decode<GlobalTransform>(), fine);
    // The add replaced a finished matrix by a default one although Transform and parent are
    // unchanged. Only the cleared validity tells this pass to restore x = 1.
    world.propagateTransforms(jobs);
    EXPECT_EQ(world.get<GlobalTransform>(fine)->position(), vec3(1, 0, 0));
}

// Builds the chain c, b, a, d from the top down, where b has no Transform. Everything below b must
// behave as if a were a root.
TEST(TransformPropagation, AncestorsWithoutTransformCutTheChain) {
    JobSystem jobs(1);
    World world;
    Entity c = world.spawn(Transform(vec3(100, 0, 0)));
    Entity b = world.spawn();
    Entity a = world.spawn(Transform(vec3(1, 2, 3), Quat::identity, vec3(2)));
    Entity d = world.spawn(Transform(vec3(0, 1, 0)));
    world.setParent(b, c);
    world.setParent(a, b);
    world.setParent(d, a);
    world.propagateTransforms(jobs);

    // Nothing of c's offset of 100 may show up in a, so a's world matrix has to equal its local
    // one exactly.
    Mat4 own = world.get<Transform>(a)->matrix();
    EXPECT_EQ(world.get<GlobalTransform>(a)->matrix, own);
    EXPECT_EQ(world.worldMatrix(a), own);
    // The parent recorded is the one used in the computation, not the one in the hierarchy. It is
    // empty although a is a child of b.
    EXPECT_EQ(world.get<GlobalTransform>(a)->parent, std::nullopt);
    // The scale of a applies to d's offset: (1, 2, 3) + 2 * (0, 1, 0) = (1, 4, 3).
    EXPECT_EQ(world.get<GlobalTransform>(d)->position(), vec3(1, 4, 3));
    EXPECT_EQ(world.worldMatrix(d).c3, vec4(1, 4, 3, 1));
    EXPECT_EQ(world.get<GlobalTransform>(c)->position(), vec3(100, 0, 0));
    // An entity without a Transform answers with identity, even under a parent at x = 100.
    EXPECT_EQ(world.worldMatrix(b), Mat4::identity);
}

// Events named "transform roots" that a worker thread recorded.
int64_t workerRootScopes(const std::vector<ProfilerFrame>& frames) {
    // Scopes recorded by thread 0 are skipped, so batches handled by the calling thread do not add
    // to the count.
    int64_t n = 0;
    for (const ProfilerFrame& f : frames)
        for (const ProfilerEvent& e : f.events)
            if (e.thread != 0 && e.name == "transform roots") ++n;
    return n;
}

// Runs one propagation as a single profiler frame and returns what was recorded. The frames are
// copied out before the final clear, and clearing at the start keeps earlier recordings out of the
// count.
std::vector<ProfilerFrame> profiledPropagation(World& world, JobSystem& jobs) {
    Profiler::setEnabled(true);
    Profiler::clear();
    Profiler::beginFrame(1);
    world.propagateTransforms(jobs);
    Profiler::endFrame();
    std::vector<ProfilerFrame> frames = Profiler::frames();
    Profiler::setEnabled(false);
    Profiler::clear();
    return frames;
}

TEST(TransformPropagation, RootsAreSplitInBatchesOf256) {
    JobSystem jobs(2);
    // 256 roots are one batch on the calling thread; a worker never sees them.
    World small;
    for (int i = 0; i < 256; ++i) small.spawn(Transform(vec3(float(i), 0, 0)));
    EXPECT_EQ(workerRootScopes(profiledPropagation(small, jobs)), 0);

    // 257 roots are two batches. The first root carries a large tree that
    // is recomputed on every pass, so the caller is busy with the first batch
    // while the worker takes the second; a loaded machine may need a few tries.
    // The root is moved through the store's array, so that every pass walks
    // all trees and not just the one written.
    World large;
    Entity first = large.spawn(Transform(vec3(1, 0, 0)));
    // All 50000 entities are direct children of the first root. With the 256 further roots below,
    // this makes 257 roots, one more than a batch holds.
    for (int i = 0; i < 50000; ++i) large.setParent(large.spawn(Transform(vec3(0, 1, 0))), first);
    for (int i = 1; i < 257; ++i) large.spawn(Transform(vec3(float(i), 0, 0)));
    bool workerHelped = false;
    for (int attempt = 1; attempt <= 50 && !workerHelped; ++attempt) {
        ComponentStore<Transform>& transforms = large.store<Transform>();
        // Each try writes a new x, so the first tree has to be computed again. On the first try x
        // is already 1, but nothing has been propagated yet, so the whole tree is new anyway.
        transforms.values()[*transforms.denseIndex(first)].position.x = float(attempt);
        workerHelped = workerRootScopes(profiledPropagation(large, jobs)) > 0;
        // The last child lies at (attempt, 0, 0) + (0, 1, 0). Checking it in each round shows that
        // the result is right whichever thread took which batch.
        ASSERT_EQ(large.get<GlobalTransform>(large.children(first).back())->position(), vec3(float(attempt), 1, 0));
    }
    EXPECT_TRUE(workerHelped);
}

// A fixed scene of rotated, scaled trees of varying depth and width.
void buildScene(World& world) {
    uint32_t seed = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps, so the sequence is well defined, and the fixed seed gives
        // both worlds of a test the same scene.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, and dividing by 2^24 gives a value from 0 up to
        // but not including 1.
        return float(seed >> 8) / float(1 << 24);
    };
    auto transform = [&] {
        // The order in which arguments call next() is left to the compiler, so scenes are
        // comparable within one build only. Adding 0.1 keeps the axis from being the zero vector,
        // which could not be normalised. Scales lie between 0.5 and 1.5.
        return Transform(vec3(next() * 10 - 5, next() * 10 - 5, next() * 10 - 5),
                         Quat(next() * 6.28f, normalize(vec3(next() + 0.1f, next(), next()))),
                         vec3(0.5f + next(), 0.5f + next(), 0.5f + next()));
    };
    std::vector<Entity> all;
    for (int i = 0; i < 20000; ++i) {
        Entity e = world.spawn(transform());
        // Every third entity stays a root, which makes 6667 roots and so many batches. The others
        // pick a parent among entities spawned earlier, so no cycle can arise. With one candidate
        // the product is 0 and picks index 0.
        if (!all.empty() && i % 3 != 0) world.setParent(e, all[size_t(next() * float(all.size() - 1))]);
        all.push_back(e);
    }
}

// Folds the raw bytes of each global matrix, in entity order, into one number. Working on bits is
// stricter than comparing floats: 0.0 and -0.0 are equal but hash differently.
uint64_t hashOfGlobals(World& world) {
    uint64_t hash = 1469598103934665603ull;
    for (Entity e : world.entities()) {
        std::optional<GlobalTransform> g = world.get<GlobalTransform>(e);
        if (!g) continue;
        unsigned char bytes[sizeof(Mat4)];
        std::memcpy(bytes, &g->matrix, sizeof bytes);
        for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

// The result may not depend on how the roots are shared among threads, down to the last bit. Two
// separately built but identical worlds are compared after a full pass and again after an
// incremental one.
TEST(TransformPropagation, SameBitsOnOneAndEightThreads) {
    JobSystem one(1), eight(8);
    World a, b;
    buildScene(a);
    buildScene(b);
    a.propagateTransforms(one);
    b.propagateTransforms(eight);
    EXPECT_EQ(hashOfGlobals(a), hashOfGlobals(b));

    // And again after moving every root, incrementally.
    for (World* w : {&a, &b})
        for (Entity r : w->roots()) w->modify<Transform>(r, [](Transform& t) { t.position.y += 0.25f; });
    a.propagateTransforms(one);
    b.propagateTransforms(eight);
    EXPECT_EQ(hashOfGlobals(a), hashOfGlobals(b));
}

// Records what each stage sees to pin down where in World::update the propagation runs.
TEST(TransformPropagation, UpdatePropagatesBetweenLateUpdateAndRenderPreparation) {
    World world;
    Entity e = world.spawn(Transform());
    std::optional<vec3> seenInLate, seenInRender;
    world.addSystem("mover", SystemStage::update, [&](World& w) {
        w.modify<Transform>(e, [](Transform& t) { t.position.x += 1; });
    });
    world.addSystem("late", SystemStage::lateUpdate, [&](World& w) {
        if (auto g = w.get<GlobalTransform>(e)) seenInLate = g->position();
    });
    // The global is read without a check, since propagation must have created it before this
    // stage, even in the first frame.
    world.addSystem("render", SystemStage::renderPrep, [&](World& w) { seenInRender = w.get<GlobalTransform>(e)->position(); });
    world.update(1.0 / 60);
    // In the first frame no propagation has run by late update, so there is nothing to see, while
    // render preparation already gets x = 1.
    EXPECT_EQ(seenInLate, std::nullopt);
    EXPECT_EQ(seenInRender, vec3(1, 0, 0));
    world.update(1.0 / 60);
    // Late update reads the result of the previous frame, 1, although the mover has just raised
    // the local x to 2. Render preparation sees the 2.
    EXPECT_EQ(seenInLate, vec3(1, 0, 0));
    EXPECT_EQ(seenInRender, vec3(2, 0, 0));
}

TEST(TransformPropagationDeathTest, InsideAQueryStops) {
    World world;
    // One entity is needed for the query to call its function at all; in an empty world nothing
    // would stop.
    world.spawn(Transform());
    JobSystem jobs(1);
    EXPECT_DEATH(world.query<Transform>([&](Entity, const Transform&) { world.propagateTransforms(jobs); }),
                 "while a query iterates");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// A pass over a world nothing touched since the last pass does no work;
// every way of changing a local transform, a global one or the hierarchy
// must still reach the next pass.
TEST(TransformPropagation, EveryKindOfChangeReachesTheNextPass) {
    struct Case {
        const char* name;
        // Receives the root and the child of the first tree. A second tree, with its own root and
        // child, is reachable through the world.
        std::function<void(World&, Entity parent, Entity child)> change;
    };
    const std::vector<Case> cases = {
        {"modify", [](World& w, Entity p, Entity) { w.modify<Transform>(p, [](Transform& t) { t.position.x = 9; }); }},
        {"add over", [](World& w, Entity p, Entity) { w.add(Transform(vec3(9, 0, 0)), p); }},
        {"query", [](World& w, Entity, Entity) { w.queryMutating<Transform>([](Entity, Transform& t) { t.position.x += 9; }); }},
        {"parallel query",
         [](World& w, Entity, Entity) {
             JobSystem jobs(2);
             w.parallelQueryMutating<Transform>(1, "move", jobs, [](Entity, Transform& t) { t.position.z += 1; });
         }},
        {"store in place", [](World& w, Entity p, Entity) { w.store<Transform>().get(p)->position.y = 4; }},
        {"store values", [](World& w, Entity, Entity) { w.store<Transform>().values()[0].scale = vec3(2); }},
        {"global spoiled", [](World& w, Entity, Entity c) { w.store<GlobalTransform>().get(c)->isValid = false; }},
        {"reparent", [](World& w, Entity, Entity c) { w.setParent(c, std::nullopt); }},
        {"new root", [](World& w, Entity, Entity) { w.spawn(Transform(vec3(0, 0, 3))); }},
        // Written one at a time, only the trees holding a written entity are
        // walked again; each of these must still reach its tree.
        {"modify child", [](World& w, Entity, Entity c) { w.modify<Transform>(c, [](Transform& t) { t.scale.x = 3; }); }},
        {"modify both trees",
         [](World& w, Entity p, Entity) {
             for (Entity e : w.roots()) w.modify<Transform>(e, [](Transform& t) { t.position.y += 2; });
             w.modify<Transform>(p, [](Transform& t) { t.position.z = 1; });
         }},
        {"modify, then values",
         [](World& w, Entity p, Entity) {
             w.modify<Transform>(p, [](Transform& t) { t.position.z = 1; });
             // Access through the array does not say which entity is written. The single logged
             // write to the parent must therefore not limit the next pass to the parent's tree.
             w.store<Transform>().values()[w.store<Transform>().entities().size() - 1].position.x = 7;
         }},
        {"more writes than the log keeps",
         [](World& w, Entity p, Entity c) {
             // The bound is inclusive, so this makes one write more than the limit. The writes
             // alternate between child and parent, both in the same tree.
             for (size_t i = 0; i <= AnyComponentStore::writeLogLimit; ++i)
                 w.modify<Transform>(i % 2 ? p : c, [&](Transform& t) { t.position.y = float(i); });
             // This write comes when the log is already over its limit and goes to a root picked
             // from the end of the list. It must be found without help from the log.
             w.modify<Transform>(w.roots().back(), [](Transform& t) { t.position.x = -4; });
         }},
    };
    JobSystem jobs(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Entity parent = world.spawn(Transform(vec3(1, 0, 0)));
        Entity child = world.spawn(Transform(vec3(0, 1, 0)));
        world.setParent(child, parent);
        Entity otherRoot = world.spawn(Transform(vec3(0, 0, 2)));
        world.setParent(world.spawn(Transform(vec3(5, 0, 0))), otherRoot);
        world.propagateTransforms(jobs);
        // The second pass has nothing to do and leaves the world settled, so that the change is
        // the only thing the third pass can react to.
        world.propagateTransforms(jobs);
        c.change(world, parent, child);
        world.propagateTransforms(jobs);
        for (Entity e : world.entities()) {
            if (!world.has<Transform>(e)) continue;
            // The lines below dereference the global transform, so its absence has to end the test
            // here.
            ASSERT_TRUE(world.has<GlobalTransform>(e));
            EXPECT_TRUE(world.get<GlobalTransform>(e)->isValid);
            expectNear(world.get<GlobalTransform>(e)->matrix, world.worldMatrix(e));
        }
    }
}

} // namespace
} // namespace quarn
