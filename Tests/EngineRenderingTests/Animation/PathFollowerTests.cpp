/*
 * Checks how an entity travels along a sampled path: first the arithmetic of advancing past the
 * ends, then the system that starts, moves, places and turns followers, and last the JSON form and
 * paths from an asset database. Requests such as play, seek or pause are stored on the follower
 * and take effect in the next update, so the tests step the world after each one. Events can be
 * read from the follower, polled from the world or received through a callback. Most tests use one
 * straight 10 m path along +x, so a follower's x equals its distance.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssetsTests/KindImporter.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "Support/TestSupport.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace path_follower_test {

using Kind = PathFollowerEvent::Kind;
using Events = std::vector<PathFollowerEvent>;

/// Samples a metre apart from `from` along `along` (a unit vector), with the
/// frame of a level path.
std::vector<PathSample> straightPath(vec3 from, vec3 along, int metres, vec3 up = vec3(0, 1, 0)) {
    std::vector<PathSample> samples;
    // Both ends are included: 10 metres give 11 samples, the last at distance 10.
    for (int i = 0; i <= metres; ++i) {
        PathSample s;
        s.position = from + along * float(i);
        s.forward = along;
        s.up = up;
        s.right = normalize(cross(along, up));
        s.distance = float(i);
        samples.push_back(s);
    }
    return samples;
}

// The follower plays on start, has no offset and no placing entity, and its path is the one
// PathStage provides by default.
PathFollower follower(PathFollowMode mode, float speed = 5, bool reverse = false, float startOffset = 0) {
    return PathFollower("road", speed, mode, PathFollowOrient::heading, startOffset, vec3(0, 0, 0), "", true, reverse);
}

// A world with a path follower system on a fixed set of paths, recording the events the system
// reports. The callback holds a pointer to the stage, so a stage must stay where it was built and
// not be copied or moved.
struct PathStage {
    World world;
    std::shared_ptr<PathFollowerSystem> system;
    std::vector<std::pair<Entity, PathFollowerEvent>> heard;

    explicit PathStage(std::map<std::string, std::vector<PathSample>, std::less<>> paths = {
                           {"road", straightPath(vec3(0, 0, 0), vec3(1, 0, 0), 10)}}) {
        system = addPathFollowers(world, PathFollowerSource::fixed(std::move(paths)));
        system->onEvent = [this](Entity e, const PathFollowerEvent& event) { heard.emplace_back(e, event); };
    }
    Entity spawn(PathFollower f) { return world.spawn(Transform(), std::move(f)); }
    PathFollower get(Entity e) const { return world.get<PathFollower>(e).value(); }
    vec3 position(Entity e) const { return world.get<Transform>(e)->position; }
    Quat rotation(Entity e) const { return world.get<Transform>(e)->rotation; }
    void modify(Entity e, const std::function<void(PathFollower&)>& change) { world.modify<PathFollower>(e, change); }
    // Runs one update of dt seconds and returns the events of that update alone. The entities are
    // dropped, so with several followers their events come back in one list.
    Events step(float dt) {
        heard.clear();
        world.time.delta = dt;
        system->update();
        Events events;
        for (const auto& [e, event] : heard) events.push_back(event);
        return events;
    }
};

void expectClose(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

} // namespace path_follower_test

using namespace path_follower_test;

TEST(PathFollower, AdvanceHandlesTheEndsByMode) {
    struct Case {
        PathFollowMode mode;
        float from, direction, by;
        Events events;
        float distance, directionAfter;
        PathFollowState state;
    };
    const PathFollowState playing = PathFollowState::playing, finished = PathFollowState::finished;
    // A ping-pong step of 25 uses 10 to reach the end, 10 to return and 5 to set out again, so it
    // ends at 5 facing forward. Landing exactly on an end counts as crossing it: from 4 by 6 a
    // loop is back at 0, while ping-pong stays at 10 already facing back. Negative and NaN steps
    // change nothing.
    const std::vector<Case> cases = {
        {PathFollowMode::once, 0, 1, 15, {{Kind::reachedEnd, 10}, {Kind::finished, 10}}, 10, 1, finished},
        {PathFollowMode::loop, 0, 1, 25,
         {{Kind::reachedEnd, 10}, {Kind::looped, 0}, {Kind::reachedEnd, 10}, {Kind::looped, 0}}, 5, 1, playing},
        {PathFollowMode::pingPong, 0, 1, 25, {{Kind::reachedEnd, 10}, {Kind::reachedStart, 0}}, 5, 1, playing},
        {PathFollowMode::loop, 4, 1, 6, {{Kind::reachedEnd, 10}, {Kind::looped, 0}}, 0, 1, playing},
        {PathFollowMode::pingPong, 4, 1, 6, {{Kind::reachedEnd, 10}}, 10, -1, playing},
        {PathFollowMode::once, 8, -1, 10, {{Kind::reachedStart, 0}, {Kind::finished, 0}}, 0, -1, finished},
        {PathFollowMode::loop, 2, -1, 5, {{Kind::reachedStart, 0}, {Kind::looped, 10}}, 7, -1, playing},
        {PathFollowMode::loop, 2, 1, 3, {}, 5, 1, playing},
        {PathFollowMode::loop, 2, 1, -3, {}, 2, 1, playing},
        {PathFollowMode::loop, 2, 1, NAN, {}, 2, 1, playing},
    };
    for (const Case& c : cases) {
        PathFollower f = follower(c.mode);
        // The length normally comes from the path when the system runs; here it is set by hand
        // because advance is called without one.
        f.length = 10;
        f.distance = c.from;
        f.direction = c.direction;
        f.state = PathFollowState::playing;
        f.advance(c.by);
        EXPECT_EQ(f.events, c.events) << int(c.mode) << " from " << c.from << " by " << c.by;
        EXPECT_EQ(f.distance, c.distance) << int(c.mode) << " from " << c.from << " by " << c.by;
        EXPECT_EQ(f.direction, c.directionAfter) << int(c.mode) << " from " << c.from;
        EXPECT_EQ(f.state, c.state) << int(c.mode) << " from " << c.from;
        EXPECT_EQ(f.didFinish, c.state == finished);
    }

    // A path of no length goes nowhere.
    PathFollower none = follower(PathFollowMode::loop);
    none.advance(3);
    EXPECT_EQ(none.distance, 0);
    EXPECT_TRUE(none.events.empty());
}

TEST(PathFollower, AdvanceDropsWhatIsLeftAfterSixtyFourEndCrossings) {
    for (PathFollowMode mode : {PathFollowMode::loop, PathFollowMode::pingPong}) {
        PathFollower f = follower(mode);
        f.length = 10;
        // 1000.5 m is a hundred crossings of a 10 m path, well past the limit of 64. What remains
        // after the 64th is dropped instead of being carried into the next call.
        f.advance(1000.5f);
        // A loop reports both reaching the end and looping, which makes 128 events; ping-pong
        // reports one per crossing, which makes 64.
        const std::size_t perCrossing = mode == PathFollowMode::loop ? 2 : 1;
        EXPECT_EQ(f.events.size(), 64 * perCrossing) << int(mode);
        // Where the 64th crossing left it: the start again, facing forward.
        EXPECT_EQ(f.distance, 0);
        EXPECT_EQ(f.direction, 1);
    }
}

TEST(PathFollower, EventSequencesThroughTheSystem) {
    struct Case {
        PathFollowMode mode;
        std::vector<Events> frames;
        std::vector<float> distances;
    };
    // Speed 4 on a 10 m path, four frames of one second.
    const std::vector<Case> cases = {
        {PathFollowMode::once, {{}, {}, {{Kind::reachedEnd, 10}, {Kind::finished, 10}}, {}}, {4, 8, 10, 10}},
        {PathFollowMode::loop, {{}, {}, {{Kind::reachedEnd, 10}, {Kind::looped, 0}}, {}}, {4, 8, 2, 6}},
        {PathFollowMode::pingPong, {{}, {}, {{Kind::reachedEnd, 10}}, {}}, {4, 8, 8, 4}},
    };
    for (const Case& c : cases) {
        PathStage stage;
        const Entity e = stage.spawn(follower(c.mode, 4));
        for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
            EXPECT_EQ(stage.step(1), c.frames[frame]) << int(c.mode) << " frame " << frame;
            std::vector<PathFollowerEvent> polled;
            // Polling has to show the same events as the callback and for the same frame only, so
            // a quiet frame polls as empty.
            for (const auto& [entity, event] : pathFollowerEvents(stage.world)) {
                EXPECT_EQ(entity, e);
                polled.push_back(event);
            }
            EXPECT_EQ(polled, c.frames[frame]);
            EXPECT_EQ(stage.get(e).distance, c.distances[frame]) << int(c.mode) << " frame " << frame;
            expectClose(stage.position(e), vec3(c.distances[frame], 0, 0));
            // didFinish is true only in the frame in which the end is reached, while the finished
            // state lasts.
            EXPECT_EQ(stage.get(e).didFinish, c.mode == PathFollowMode::once && frame == 2);
        }
        EXPECT_EQ(stage.get(e).state,
                  c.mode == PathFollowMode::once ? PathFollowState::finished : PathFollowState::playing);
        EXPECT_EQ(stage.get(e).length, 10);
    }
}

TEST(PathFollower, RequestsAndStarts) {
    PathStage stage;
    // Reversed with an offset: from 8 towards the start.
    const Entity back = stage.spawn(follower(PathFollowMode::once, 5, true, 2));
    // An offset beyond the path starts at its start, which it reaches at once.
    const Entity beyond = stage.spawn(follower(PathFollowMode::once, 5, true, 50));
    // A step of zero starts and places both followers without moving them, so the second reports
    // nothing yet although it already stands at the end it is heading for.
    EXPECT_EQ(stage.step(0), Events{});
    EXPECT_EQ(stage.get(back).distance, 8);
    EXPECT_EQ(stage.get(back).direction, -1);
    EXPECT_EQ(stage.get(beyond).distance, 0);
    stage.step(0.1f);
    EXPECT_EQ(stage.get(beyond).events, (Events{{Kind::reachedStart, 0}, {Kind::finished, 0}}));
    // By now only the first follower is still moving. It went from 8 to 7.5 in the last step, and
    // 2 s at 5 m/s take it to the start.
    EXPECT_EQ(stage.step(2), (Events{{Kind::reachedStart, 0}, {Kind::finished, 0}}));

    // A seek on a finished follower pauses it there; play continues from it.
    stage.modify(back, [](PathFollower& f) { f.seek(6); });
    // A whole second passes, in which a playing follower would have moved 5 m.
    stage.step(1);
    EXPECT_EQ(stage.get(back).state, PathFollowState::paused);
    EXPECT_EQ(stage.get(back).distance, 6);
    stage.modify(back, [](PathFollower& f) { f.play(); });
    stage.step(1);
    EXPECT_EQ(stage.get(back).state, PathFollowState::playing);
    // It kept its backward direction: 6 - 5 = 1.
    EXPECT_EQ(stage.get(back).distance, 1);
    // Pause and resume; stop goes back to the start; play from a stop restarts.
    stage.modify(back, [](PathFollower& f) { f.pause(); });
    stage.step(1);
    EXPECT_EQ(stage.get(back).distance, 1);
    stage.modify(back, [](PathFollower& f) { f.resume(); });
    stage.step(0.1f);
    EXPECT_FLOAT_EQ(stage.get(back).distance, 0.5f);
    stage.modify(back, [](PathFollower& f) { f.stop(); });
    stage.step(1);
    EXPECT_EQ(stage.get(back).state, PathFollowState::stopped);
    // The start of this follower is 2 m in from the far end, so stopping takes it back to 8 and
    // not to 0.
    EXPECT_EQ(stage.get(back).distance, 8);
    expectClose(stage.position(back), vec3(8, 0, 0));

    // Play from a distance keeps a ping-pong follower travelling back; the
    // later of two requests wins and out-of-range distances clamp.
    const Entity pong = stage.spawn(follower(PathFollowMode::pingPong, 4));
    // 12 m on a 10 m path: it has turned round and stands at 8.
    stage.step(3);
    EXPECT_EQ(stage.get(pong).direction, -1);
    stage.modify(pong, [](PathFollower& f) {
        f.play(1);
        f.play(5);
    });
    stage.step(1);
    // From 5 backwards by 4. Had the first request won, it would have gone from 1 to the start,
    // turned and ended at 3.
    EXPECT_EQ(stage.get(pong).distance, 1);
    EXPECT_EQ(stage.get(pong).direction, -1);
    // NaN has no nearest point on the path, so it is taken as 0; 99 below clamps to the length.
    stage.modify(pong, [](PathFollower& f) { f.seek(NAN); });
    stage.step(0);
    EXPECT_EQ(stage.get(pong).distance, 0);
    stage.modify(pong, [](PathFollower& f) { f.play(99); });
    stage.step(0);
    EXPECT_EQ(stage.get(pong).distance, 10);
}

TEST(PathFollower, WaitsForItsPathWithTheRequestPending) {
    // The flag is shared because the source captures it by value: switching it here later makes
    // the path appear to the running system.
    auto available = std::make_shared<bool>(false);
    auto samples = std::make_shared<const std::vector<PathSample>>(straightPath(vec3(0, 0, 0), vec3(1, 0, 0), 10));
    World world;
    auto system = addPathFollowers(world, PathFollowerSource([=](const std::string&) -> std::optional<PathCurve> {
                                       if (!*available) return std::nullopt;
                                       return PathCurve{samples, false, 1};
                                   }));
    PathFollower waiting = follower(PathFollowMode::loop);
    waiting.pause();
    const Entity e = world.spawn(Transform(vec3(3, 3, 3)), waiting);
    const Entity plain = world.spawn(Transform(vec3(3, 3, 3)), follower(PathFollowMode::loop));
    world.time.delta = 1;
    system->update();
    // The whole component is unchanged, so the request was neither consumed nor lost while the
    // path was missing.
    EXPECT_EQ(world.get<PathFollower>(e), waiting);
    EXPECT_EQ(world.get<Transform>(e)->position, vec3(3, 3, 3));
    EXPECT_FALSE(world.get<PathFollower>(plain)->hasStarted());

    // The pending pause decides instead of playOnStart.
    *available = true;
    system->update();
    // The pause meets a follower that has not begun, so it is placed at the start as stopped and
    // the request is used up.
    EXPECT_EQ(world.get<PathFollower>(e)->state, PathFollowState::stopped);
    EXPECT_EQ(world.get<PathFollower>(e)->pendingRequest(), std::nullopt);
    EXPECT_EQ(world.get<Transform>(e)->position, vec3(0, 0, 0));
    // Starting and moving happen in the same update: 5 m/s for 1 s.
    EXPECT_EQ(world.get<PathFollower>(plain)->distance, 5);

    // A second system is refused; removing the one leaves followers in place.
    EXPECT_EQ(addPathFollowers(world, PathFollowerSource::fixed({})), nullptr);
    system->remove();
    EXPECT_TRUE(addPathFollowers(world, PathFollowerSource::fixed({})));
}

TEST(PathFollower, PlacesAndTurnsTheEntity) {
    // Along +x, then straight up from (10, 0, 0).
    std::vector<PathSample> climb = straightPath(vec3(0, 0, 0), vec3(1, 0, 0), 10);
    std::vector<PathSample> up = straightPath(vec3(10, 0, 0), vec3(0, 1, 0), 5, vec3(-1, 0, 0));
    // Shifted by 10 so that distances keep rising across the corner. Its first sample is skipped
    // below because the first stretch already ends at that point. The joined path is 15 m long.
    for (PathSample& s : up) s.distance += 10;
    climb.insert(climb.end(), up.begin() + 1, up.end());
    // A banked stretch: its up leans towards +z, and a stretch whose up is its forward.
    std::vector<PathSample> banked = straightPath(vec3(0, 0, 0), vec3(1, 0, 0), 10, normalize(vec3(0, 1, 1)));
    std::vector<PathSample> broken = straightPath(vec3(0, 0, 0), vec3(1, 0, 0), 10, vec3(1, 0, 0));
    // With up equal to forward the cross product is zero and gives no direction, so a valid right
    // is set by hand. That leaves the up as the one thing wrong with this path.
    for (PathSample& s : broken) s.right = vec3(0, 0, 1);
    PathStage stage({{"climb", climb}, {"banked", banked}, {"broken", broken}});

    const Quat authored = Quat::fromEulerDegrees(vec3(10, 20, 30));
    auto spawn = [&](std::string path, PathFollowOrient orient, vec3 offset, std::string placedAt = "") {
        // Speed 0 and a start offset of 4 keep each of these followers at the 4 m mark.
        PathFollower f(std::move(path), 0, PathFollowMode::once, orient, 4, offset, std::move(placedAt), true, false);
        return stage.world.spawn(Transform(vec3(0, 0, 0), authored), f);
    };
    const Entity heading = spawn("climb", PathFollowOrient::heading, vec3(1, 2, 3));
    const Entity none = spawn("climb", PathFollowOrient::none, vec3(0, 0, 0));
    const Entity full = spawn("banked", PathFollowOrient::full, vec3(0, 0, 0));
    const Entity mended = spawn("broken", PathFollowOrient::full, vec3(0, 0, 0));
    const Entity bare = stage.world.spawn(follower(PathFollowMode::loop, 5));
    // The helper's follower asks for "road", which this stage does not have.
    stage.modify(bare, [](PathFollower& f) { f.path = "climb"; });

    // Speed 0 places every frame and moves nothing.
    EXPECT_EQ(stage.step(1), Events{});
    // Offsets are right, up and forward in the sample's frame; right is +z here.
    expectClose(stage.position(heading), vec3(4 + 3, 2, 1));
    // An entity faces along its own -z, so that axis has to come out along the path.
    expectClose(stage.rotation(heading) * vec3(0, 0, -1), vec3(1, 0, 0));
    expectClose(stage.rotation(heading) * vec3(0, 1, 0), vec3(0, 1, 0));
    EXPECT_EQ(stage.rotation(none), authored);
    expectClose(stage.position(none), vec3(4, 0, 0));
    expectClose(stage.rotation(full) * vec3(0, 0, -1), vec3(1, 0, 0));
    expectClose(stage.rotation(full) * vec3(0, 1, 0), normalize(vec3(0, 1, 1)));
    // An up along the travel keeps the rotation rather than writing NaN.
    EXPECT_EQ(stage.rotation(mended), authored);
    expectClose(stage.position(mended), vec3(4, 0, 0));
    // Without a Transform a follower plays and reports but gets none.
    EXPECT_EQ(stage.step(2), (Events{{Kind::reachedEnd, 15}, {Kind::looped, 0}}));
    EXPECT_FALSE(stage.world.has<Transform>(bare));

    // Travelling up, a heading has no horizontal part and keeps the rotation;
    // travelling back along x it faces -x.
    stage.world.modify<Transform>(heading, [&](Transform& t) { t.rotation = authored; });
    // 2 m up the vertical stretch, which begins at 10.
    stage.modify(heading, [](PathFollower& f) { f.seek(12); });
    stage.step(0);
    EXPECT_EQ(stage.rotation(heading), authored);
    stage.modify(heading, [](PathFollower& f) {
        f.offset = vec3(0, 0, 0);
        // The direction is set directly, and the seek places the follower without changing it, so
        // the heading is turned against the path's forward.
        f.direction = -1;
        f.seek(5);
    });
    stage.step(0);
    expectClose(stage.rotation(heading) * vec3(0, 0, -1), vec3(-1, 0, 0));
}

TEST(PathFollower, APlacingEntityCarriesThePath) {
    PathStage stage;
    stage.world.spawn(Transform(vec3(0, 0, -5), Quat::fromEulerDegrees(vec3(0, 90, 0)), vec3(2)), Name("Track"));
    const Entity parent = stage.world.spawn(Transform(vec3(100, 0, 0)));
    auto spawn = [&](std::string placedAt, std::string name) {
        PathFollower f("road", 0, PathFollowMode::once, PathFollowOrient::heading, 3, vec3(0, 0, 0),
                       std::move(placedAt), true, false);
        return stage.world.spawn(Transform(), std::move(f), Name(std::move(name)));
    };
    // The blanks around the name are ignored when the placing entity is looked up.
    const Entity placed = spawn("  Track\t", "Rider");
    const Entity underParent = spawn("Track", "Child");
    stage.world.setParent(underParent, parent);
    // A follower that names itself must not be its own placer, since each placement would then
    // feed into the next. It is treated like the unknown name below: the path is used in world
    // space.
    const Entity self = spawn("Self", "Self");
    const Entity missing = spawn("Nowhere", "Lost");
    stage.step(0);
    // 3 m along +x in the placer's space: turned a quarter to -z, doubled.
    expectClose(stage.position(placed), vec3(0, 0, -11));
    expectClose(stage.rotation(placed) * vec3(0, 0, -1), vec3(0, 0, -1));
    // A parented follower gets the same world place, in its parent's space.
    expectClose(stage.position(underParent), vec3(-100, 0, -11));
    expectClose(stage.position(self), vec3(3, 0, 0));
    expectClose(stage.position(missing), vec3(3, 0, 0));
    expectClose(stage.rotation(missing) * vec3(0, 0, -1), vec3(1, 0, 0));
}

TEST(PathFollower, JSONHoldsTheNineSettings) {
    PathFollower f("Paths/Ring.path", 2.5f, PathFollowMode::pingPong, PathFollowOrient::full, 1, vec3(1, 2, 3), "Rig",
                   false, true);
    // The distance, the state and the pending request are set so that the exact text below shows
    // they are left out.
    f.distance = 4;
    f.state = PathFollowState::playing;
    f.play(2);
    const std::string json = AssetJSON::encode(f);
    // The whole text is pinned: keys in alphabetical order, vectors on one line and a newline at
    // the end.
    EXPECT_EQ(json, "{\n  \"mode\" : \"pingPong\",\n  \"offset\" : [1, 2, 3],\n  \"orient\" : \"full\",\n"
                    "  \"path\" : \"Paths/Ring.path\",\n  \"placedAt\" : \"Rig\",\n  \"playOnStart\" : false,\n"
                    "  \"reverse\" : true,\n  \"speed\" : 2.5,\n  \"startOffset\" : 1\n}\n");
    EXPECT_EQ(AssetJSON::decodeFile<PathFollower>(json),
              PathFollower("Paths/Ring.path", 2.5f, PathFollowMode::pingPong, PathFollowOrient::full, 1, vec3(1, 2, 3),
                           "Rig", false, true));
    EXPECT_EQ(AssetJSON::decodeFile<PathFollower>("{}"), PathFollower());
    EXPECT_EQ(PathFollower(), PathFollower("", 5, PathFollowMode::loop, PathFollowOrient::heading, 0, vec3(0, 0, 0),
                                           "", true, false));
    // Each of these has one wrong value, among them a number for a name and a vector that is too
    // short; decoding must throw instead of using the default.
    for (const char* bad : {R"({"mode": "bounce"})", R"({"orient": 1})", R"({"offset": [1, 2]})",
                            R"({"speed": "fast"})", R"({"reverse": "yes"})"})
        EXPECT_THROW(AssetJSON::decodeFile<PathFollower>(bad), std::exception) << bad;
    EXPECT_EQ(PathFollower::fieldHints().at("speed").range, std::pair(0.0, 1000.0));
    EXPECT_EQ(PathFollower::fieldHints().size(), 9u);
}

TEST(PathFollower, DatabaseSourceMissesWithoutADatabaseOrPath) {
    // The getter exists but has no database to give; in the second case there is no getter at all.
    // Both have to answer that the path is missing.
    PathFollowerSource nothing = PathFollowerSource::database([] { return std::shared_ptr<AssetDatabase>(); });
    EXPECT_EQ(nothing.curve("Paths/Road.path"), std::nullopt);
    EXPECT_EQ(PathFollowerSource::database({}).curve("Paths/Road.path"), std::nullopt);
}

TEST(PathFollower, FollowsAPathAssetAlongItsSamples) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetImporterRegistry importers;
    importers.registerImporter(test::KindImporter{"path"});
    importers.registerImporter(test::KindImporter{"terrain"});
    auto db = std::make_shared<AssetDatabase>(project, importers);
    PathBuild road;
    // Two points 10 m apart at a height of 1, not smoothed and sampled each metre, so the length
    // is exactly 10.
    road.points = {PathPoint(vec3(0, 1, 0)), PathPoint(vec3(10, 1, 0))};
    road.smooth = false;
    road.spacing = 1;
    db->createPathBuild(road, "Paths/Road.path");
    // Taken from the build itself, so the expected positions do not pass through the database or
    // the system.
    const std::vector<PathSample> samples = road.samples();

    World world;
    std::shared_ptr<PathFollowerSystem> system = addPathFollowers(world, [db] { return db; });
    std::vector<PathFollowerEvent> heard;
    system->onEvent = [&](Entity, const PathFollowerEvent& event) { heard.push_back(event); };
    PathFollower f = follower(PathFollowMode::once, 4);
    // The leading blank and the Assets/ prefix are both accepted: this finds the path stored above
    // as Paths/Road.path.
    f.path = " Assets/Paths/Road.path";
    const Entity e = world.spawn(Transform(), f);
    // 4 m each second, with the third step cut from 12 to the path's end at 10.
    for (float expected : {4.0f, 8.0f, 10.0f}) {
        heard.clear();
        world.time.delta = 1;
        system->update();
        EXPECT_EQ(world.get<PathFollower>(e)->distance, expected);
        expectClose(world.get<Transform>(e)->position, PathBuild::sample(samples, expected, false)->position);
    }
    // The list is cleared before each step, so it holds what the last one reported.
    EXPECT_EQ(heard, (Events{{Kind::reachedEnd, 10}, {Kind::finished, 10}}));
    EXPECT_EQ(world.get<PathFollower>(e)->length, 10);
}
