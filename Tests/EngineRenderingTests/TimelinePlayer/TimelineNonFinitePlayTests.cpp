/*
 * Plays timelines whose numbers are not finite, or stop being finite when interpolated, and checks
 * that none of it reaches a component. The timelines go through a fixed source into a player
 * system, which is updated by hand after the world's time is set. The first test puts NaN and both
 * infinities into one key field at a time; the second uses finite keys too far apart for a float.
 */
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quarn;

namespace timeline_non_finite_play_test {

// One bad component in position, scale or any of the four quaternion parts is enough to fail.
bool finiteTransform(const Transform& t) {
    return isFinite(t.position) && isFinite(t.scale) && isFinite(t.rotation.vector.xyz()) &&
           std::isfinite(t.rotation.vector.w);
}

// One row of the table: write puts the number under test into a single key field, and kind picks
// the track that plays the key.
struct PlayedNumber {
    const char* what;
    TimelineTrackKind kind;
    std::function<void(TimelineKey&, float)> write;
};

} // namespace timeline_non_finite_play_test

using namespace timeline_non_finite_play_test;

TEST(TimelineNonFinite, NoKeyNumberThatIsNotFiniteReachesACameraTransformOrFade) {
    const std::vector<PlayedNumber> table = {
        {"camera position", TimelineTrackKind::camera, [](TimelineKey& k, float v) { k.position = vec3(v, 0, 0); }},
        {"camera rotation", TimelineTrackKind::camera, [](TimelineKey& k, float v) { k.rotation = vec3(0, v, 0); }},
        {"camera look-at", TimelineTrackKind::camera, [](TimelineKey& k, float v) { k.lookAt = vec3(0, 0, v); }},
        {"camera fov", TimelineTrackKind::camera, [](TimelineKey& k, float v) { k.fov = v; }},
        {"camera path", TimelineTrackKind::camera,
         [](TimelineKey& k, float v) { k.path = std::vector<vec3>{vec3(v, 1, 0)}; }},
        {"transform position", TimelineTrackKind::transform, [](TimelineKey& k, float v) { k.position = vec3(0, v, 0); }},
        {"transform rotation", TimelineTrackKind::transform, [](TimelineKey& k, float v) { k.rotation = vec3(v, 0, 0); }},
        {"transform scale", TimelineTrackKind::transform, [](TimelineKey& k, float v) { k.scale = vec3(1, 1, v); }},
        {"fade amount", TimelineTrackKind::fade, [](TimelineKey& k, float v) { k.amount = v; }},
        {"fade colour", TimelineTrackKind::fade, [](TimelineKey& k, float v) { k.color = vec3(v, 0, 0); }},
    };
    for (const PlayedNumber& row : table) {
        // NaN fails every ordered comparison while the infinities pass some, so a check that stops
        // one may let another through.
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(std::string(row.what) + " " + std::to_string(bad));
            // Finite keys at 0 and 4, the bad one between them at 2.
            TimelineKey first, bad2, last;
            bad2.time = 2;
            last.time = 4;
            // Both neighbours get a finite value in each field the rows write, so that the bad
            // number has something to be interpolated with on either side.
            for (TimelineKey* k : {&first, &last}) {
                k->position = vec3(0, 1, 5);
                k->rotation = vec3(0, 10, 0);
                k->scale = vec3(1);
                k->fov = 50;
                k->amount = 0.5f;
                k->color = vec3(0.2f);
            }
            // Has to come before row.write, or it would replace the bad number in the position
            // rows.
            bad2.position = first.position;
            row.write(bad2, bad);
            // A camera track finds its camera by name; with an empty target the other kinds act on
            // the player's own entity.
            const std::string target = row.kind == TimelineTrackKind::camera ? "Cam" : "";
            const Timeline timeline(
                4, false, true, true, {TimelineTrack("t", row.kind, "", target, false, {first, bad2, last})});
            World world;
            const Entity camera = world.spawn(Transform(), Camera(), Name("Cam"));
            const std::shared_ptr<TimelinePlayerSystem> system =
                addTimelinePlayers(world, TimelineAssetSource::fixed({{"t", Timeline::decodeFile(timeline.fileData())}}));
            const Entity player = world.spawn(Transform(), TimelinePlayer("t", true, 1, false));
            // The elapsed time becomes 1, 2, 2.5, 3.5 and 4.5: before, on and after the bad key,
            // and past the last one at 4.
            for (float dt : {1.0f, 1.0f, 0.5f, 1.0f, 1.0f}) {
                world.time.delta = dt;
                world.time.elapsed += dt;
                system->update();
                EXPECT_TRUE(finiteTransform(*world.get<Transform>(camera)));
                EXPECT_TRUE(std::isfinite(world.get<Camera>(camera)->fovY));
                EXPECT_TRUE(finiteTransform(*world.get<Transform>(player)));
                // The player is spawned without a fade, so there is something to check only once a
                // track has added one.
                if (std::optional<ScreenFade> fade = world.get<ScreenFade>(player)) {
                    EXPECT_TRUE(std::isfinite(fade->amount) && isFinite(fade->color));
                }
            }
        }
    }
}

TEST(TimelineNonFinite, FiniteKeysFarApartThatOverflowBetweenThemLeaveTheTargetAsItWas) {
    TimelineKey from, to;
    // Each end fits in a float, whose limit is about 3.4e38, but the difference of 6e38 overflows
    // to infinity.
    from.position = vec3(-3e38f, 0, 0);
    from.scale = vec3(-3e38f);
    to.time = 2;
    to.position = vec3(3e38f, 0, 0);
    to.scale = vec3(3e38f);
    World world;
    const std::shared_ptr<TimelinePlayerSystem> system = addTimelinePlayers(
        world, TimelineAssetSource::fixed(
                   {{"t", Timeline(2, false, true, false,
                                   {TimelineTrack("t", TimelineTrackKind::transform, "", "", false, {from, to})})}}));
    const Entity player = world.spawn(Transform(vec3(1, 2, 3)), TimelinePlayer("t", true, 1, false));
    // One second is halfway between the keys at 0 and 2, so the value has to be interpolated.
    world.time.delta = 1;
    system->update();
    // The true midpoint is 0, so the spawn position (1, 2, 3) and scale 1 show that the sample was
    // dropped, not replaced by zero.
    EXPECT_EQ(world.get<Transform>(player)->position, vec3(1, 2, 3));
    EXPECT_EQ(world.get<Transform>(player)->scale, vec3(1));
}
