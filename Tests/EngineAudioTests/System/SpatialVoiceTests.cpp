/*
 * Checks the placement sent to the mixer for voices with a world position: gains, pitch and filter
 * cutoffs, and when they are sent at all. The tests move a voice or the listener, then compare the
 * number of commands made or read the latest SetVoiceSpatial from the ring. That number grows only
 * when something is sent, so an equal count stands for a quiet scene.
 */
#include "EngineAudioTests/AudioSystemSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

std::vector<AudioCommand::SetVoiceSpatial> spatialSends(const AudioSystem& system) {
    std::vector<AudioCommand::SetVoiceSpatial> out;
    for (const AudioCommand& command : ringCommands(system))
        if (const auto* c = command.as<AudioCommand::SetVoiceSpatial>()) out.push_back(*c);
    return out;
}

} // namespace

TEST(AudioSystemSpatial, ASteadySceneSendsNothingAndMovesSendOnlyWhatChanged) {
    auto system = offlineSystem();
    auto hum = constantSound(4800);
    const Voice near = system->play(hum, vec3(2, 0, -2), SpatialSettings(), std::nullopt, 1, 1, true);
    const Voice far = system->play(hum, vec3(-20, 0, 0), SpatialSettings(), std::nullopt, 1, 1, true);
    const auto commands = ringCommands(*system);
    // far was played last, so the last command is its Start. The pointer refers to an element of
    // commands, which has to outlive it.
    const auto* start = commands.back().as<AudioCommand::Start>();
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->voice.spatial);
    EXPECT_GT(start->voice.spatial->gainL, start->voice.spatial->gainR); // -x is the left

    // The first updates may still send something, so the count is taken after them; the next
    // twenty must add nothing.
    for (int i = 0; i < 5; ++i) system->update(1.0 / 60);
    const int64_t settled = commandsMade(*system);
    for (int i = 0; i < 20; ++i) system->update(1.0 / 60);
    EXPECT_EQ(commandsMade(*system), settled);

    // An equal listener sends nothing; a moved one re-sends both voices.
    AudioListenerState listener = system->listener();
    system->setListener(listener);
    EXPECT_EQ(commandsMade(*system), settled);
    listener.position = {1, 0, 0};
    system->setListener(listener);
    EXPECT_EQ(commandsMade(*system) - settled, 2);

    // Moving one voice re-sends that one (its Doppler follows at the next update).
    const int64_t before = commandsMade(*system);
    near.setWorldPosition(vec3(3, 0, -2));
    EXPECT_EQ(commandsMade(*system) - before, 1);
    EXPECT_EQ(spatialSends(*system).back().slot, near.slot);
    (void)far;
}

TEST(AudioSystemSpatial, AListenerFieldThatIsNoNumberKeepsItsValue) {
    auto system = heldSystem();
    system->play(constantSound(4800), vec3(0, 0, -3), SpatialSettings(), std::nullopt, 1, 1, true);
    AudioListenerState odd = system->listener();
    odd.position = {NAN, 0, 0};
    odd.volume = NAN;
    odd.velocity = vec3(INFINITY, 0, 0);
    const int64_t before = commandsMade(*system);
    system->setListener(odd);
    // NaN equals nothing, itself included, so this would fail if one of the odd values had been
    // stored.
    EXPECT_EQ(system->listener(), AudioListenerState());
    EXPECT_EQ(commandsMade(*system), before);
    odd.position = {1, 0, 0};
    // Volume and velocity are still not finite, yet the position is taken: a bad field does not
    // hold back a good one.
    system->setListener(odd);
    EXPECT_EQ(system->listener().position, vec3(1, 0, 0));
    for (const auto& c : ringCommands(*system))
        if (const auto* s = c.as<AudioCommand::SetVoiceSpatial>()) {
            EXPECT_TRUE(std::isfinite(s->gainL) && std::isfinite(s->gainR) && std::isfinite(s->pitch));
        }
}

TEST(AudioSystemSpatial, DopplerComesFromTheDerivedVelocityAndPitchKeepsItsOwnValue) {
    auto system = heldSystem();
    const Voice voice = system->play(constantSound(48000), vec3(0, 0, -50), SpatialSettings(), std::nullopt, 1, 1.5f,
                                     true);
    // One update with the voice at -50, so that the 10 m move falls into the next 0.1 s frame and
    // makes 100 m/s.
    system->update(0.1);
    voice.setWorldPosition(vec3(0, 0, -40)); // 100 m/s toward the listener
    system->update(0.1);
    const auto sends = spatialSends(*system);
    ASSERT_FALSE(sends.empty());
    // 343 / (343 - 100) is about 1.41; times the voice's own pitch of 1.5 that gives about 2.12.
    EXPECT_NEAR(sends.back().pitch, 1.5f * 343.0f / 243.0f, 1e-3f);
    EXPECT_EQ(voice.pitch(), 1.5f);
    // A velocity set by hand replaces the derived one and is sent without waiting for an update.
    voice.setWorldVelocity(vec3(0, 0, 0));
    EXPECT_NEAR(spatialSends(*system).back().pitch, 1.5f, 1e-6f);
}

TEST(AudioSystemSpatial, LeavingTheModelGoesBackToThePlainPanWithOpenFilters) {
    auto system = offlineSystem();
    const Voice voice = system->play(constantSound(48000), std::nullopt, 0.8f, 1, 0.5f, true);
    voice.setWorldPosition(vec3(5, 0, 0));
    EXPECT_EQ(voice.spatial(), SpatialSettings());
    EXPECT_EQ(voice.worldPosition(), vec3(5, 0, 0));
    voice.setWorldPosition(vec3(NAN, 0, 0)); // ignored
    EXPECT_EQ(voice.worldPosition(), vec3(5, 0, 0));
    const int64_t before = commandsMade(*system);
    voice.setWorldPosition(std::nullopt);
    EXPECT_EQ(voice.spatial(), std::nullopt);
    const auto commands = ringCommands(*system);
    // This has to be an ASSERT, because size() - 2 below would wrap around on a shorter list.
    ASSERT_EQ(commandsMade(*system) - before, 2);
    const auto* spatial = commands[commands.size() - 2].as<AudioCommand::SetVoiceSpatial>();
    ASSERT_NE(spatial, nullptr);
    // A pan of 0.5 lowers only the left side, to 0.8 * 0.5 = 0.4; the right keeps the full volume
    // of 0.8.
    EXPECT_FLOAT_EQ(spatial->gainL, 0.8f * 0.5f);
    EXPECT_FLOAT_EQ(spatial->gainR, 0.8f);
    EXPECT_EQ(spatial->cutoffL, 24000);
    EXPECT_NE(commands.back().as<AudioCommand::SetVoice>(), nullptr);
    // Neither equal settings nor an equal filter send anything.
    voice.setSpatial(SpatialSettings());
    const int64_t settled = commandsMade(*system);
    voice.setSpatial(SpatialSettings());
    voice.setFilter(AudioFilter(AudioFilterType::lowPass, 900, 0.7f));
    voice.setFilter(AudioFilter(AudioFilterType::lowPass, 900, 0.7f));
    // Of the three calls since the count was taken, only the first setFilter changes anything.
    EXPECT_EQ(commandsMade(*system) - settled, 1);
}
