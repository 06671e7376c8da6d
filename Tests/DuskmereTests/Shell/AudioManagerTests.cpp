/*
 * Runs the audio manager against a real asset database and world, and reads the results from the
 * entities it spawns. Sounds are looked up by name in clips; one-shots, keyed loops, two music
 * decks and an ambience each become an entity with an emitter. Time moves only when a test calls
 * update, which is what ends ducking, removes finished one-shots and moves fades on. Until the
 * last test no audio system is attached, so emitter fields stand in for sound. The last one
 * renders offline and measures loudness.
 */
#include "Duskmere/Shell/AudioManager.h"
#include "EngineAssets/Audio/SpatialAudio.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace duskmere {
namespace {

namespace fs = std::filesystem;
using Bus = AudioManager::Bus;
using quarn::AudioEmitter;
using quarn::Entity;

// A project whose "Audio" folder holds copies of the fixture tone under the
// given paths.
struct SoundProject {
    // Members are destroyed in reverse order, so this struct lets go of the database before the
    // folder it reads from.
    quarn::test::TemporaryFolder scratch;
    std::shared_ptr<quarn::AssetDatabase> db;

    explicit SoundProject(std::initializer_list<const char*> paths) {
        quarn::Project project = quarn::Project::create(scratch.path() / "Game");
        for (const char* path : paths) {
            fs::path file = project.root / "Assets" / path;
            fs::create_directories(file.parent_path());
            fs::copy_file(fs::path(QUARN_FIXTURES_DIR) / "Audio" / "tone.ogg", file);
        }
        db = std::make_shared<quarn::AssetDatabase>(project);
        // The refresh comes after the copying, so that the database knows the files when a manager
        // is built from it.
        db->refresh();
    }
    std::string reference(const std::string& path) const {
        return quarn::AssetReference(db->idForPath(path).value()).description();
    }
};

// Returns a copy of the emitter, so a later change in the world needs a new call to be seen.
AudioEmitter emitterOf(const quarn::World& world, Entity e) { return world.get<AudioEmitter>(e).value(); }

TEST(AudioManager, IndexesOggClipsWithTheirNumberedVariants) {
    SoundProject project{"Audio/sfx/sfx_step_01.ogg", "Audio/sfx/sfx_step_02.ogg", "Audio/sfx/sfx_clink_1.ogg",
                         "Audio/sfx/sfx_loud.OGG",   "Audio/music/mus_title.ogg", "Audio/amb/amb_wind.ogg",
                         "Audio/other/sfx_far.ogg",  "Audio/sfx/nested/sfx_deep.ogg"};
    quarn::World world;
    AudioManager audio(world, project.db);
    std::vector<std::string> both{project.reference("Audio/sfx/sfx_step_01.ogg"),
                                  project.reference("Audio/sfx/sfx_step_02.ogg")};
    // The variants are kept in the order of their reference strings, which need not be the order
    // of their file names, so the expected list is sorted too.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(audio.clips.at("sfx_step"), both);
    // A numbered file can be played under its full name as well as through the shared one.
    EXPECT_EQ(audio.clips.at("sfx_step_01"), std::vector<std::string>{project.reference("Audio/sfx/sfx_step_01.ogg")});
    EXPECT_EQ(audio.clips.at("sfx_clink_1").size(), 1u);  // one digit is no variant
    EXPECT_FALSE(audio.clips.contains("sfx_clink"));
    EXPECT_FALSE(audio.clips.contains("sfx_loud"));  // the extension's case is exact
    // Only certain folders under Audio are indexed, and "other" is not among them. A file in a
    // subfolder gets the subfolder in its name.
    EXPECT_FALSE(audio.clips.contains("sfx_far"));
    EXPECT_EQ(audio.clips.at("mus_title").size(), 1u);  // entered twice, kept once
    EXPECT_EQ(audio.clips.at("nested/sfx_deep").size(), 1u);
    EXPECT_TRUE(audio.clips.contains("amb_wind"));

    // A pick between variants draws; a single one does not.
    const uint64_t before = audio.rng.state;
    // Building the index must not draw from the generator, so that the sequence of picks starts
    // from a fixed state.
    EXPECT_EQ(audio.rng.state, AudioManager::rngStart);
    EXPECT_TRUE(audio.clip("mus_title"));
    EXPECT_EQ(audio.rng.state, before);
    std::optional<std::string> step = audio.clip("sfx_step");
    ASSERT_TRUE(step);
    EXPECT_TRUE(*step == both[0] || *step == both[1]);
    EXPECT_NE(audio.rng.state, before);

    // Unknown names and loop keys play nothing and change nothing.
    audio.spawn("sfx_missing", std::nullopt, Bus::sfx, 1, 1);
    audio.startLoop("shield", "sfx_missing", std::nullopt, 0.5f);
    audio.moveLoop("nothing", {1, 2, 3});
    audio.stopLoop("nothing");
    audio.setAmbience("amb_missing");
    EXPECT_EQ(world.entityCount(), 0);
    EXPECT_TRUE(audio.loops.empty());

    // A null database is accepted and gives an empty index.
    AudioManager silent(world, nullptr);
    EXPECT_TRUE(silent.clips.empty());
}

TEST(AudioManager, OneShotsCarryBusGainsAreCappedAndGoWhenTheirVoiceEnds) {
    SoundProject project{"Audio/sfx/sfx_ui_confirm.ogg", "Audio/music/stg_victory.ogg"};
    quarn::World world;
    AudioManager audio(world, project.db);
    audio.settings.masterVolume = 0.5f;
    audio.settings.sfxVolume = 0.8f;
    audio.settings.musicVolume = 0.6f;
    struct Case {
        Bus bus;
        float gain;
    };
    // Music is 0.5 × 0.6 = 0.3 and effects are 0.5 × 0.8 = 0.4. Ambience comes to half of the
    // effects gain and the interface to 0.8 of it, so both follow the effects volume set here.
    for (const Case& c : {Case{Bus::music, 0.3f}, Case{Bus::sfx, 0.4f}, Case{Bus::ambience, 0.2f}, Case{Bus::ui, 0.32f}})
        EXPECT_NEAR(audio.busGain(c.bus), c.gain, 1e-6);
    // While the duck timer runs, music is halved, from 0.3 to 0.15.
    audio.duckTimer = 1.5f;
    EXPECT_NEAR(audio.busGain(Bus::music), 0.15f, 1e-6);
    audio.spawn("stg_victory", std::nullopt, Bus::music, 1, 1);
    const AudioEmitter stinger = emitterOf(world, audio.oneShots.back().entity);
    EXPECT_NEAR(stinger.volume, 0.15f, 1e-6);  // fixed at spawn
    EXPECT_EQ(stinger.bus, "music");
    // A sound without a place gets distances so large that it stays at full volume, and no Doppler
    // shift.
    EXPECT_EQ(stinger.spatial.minDistance, 1000);
    EXPECT_EQ(stinger.spatial.maxDistance, 2000);
    EXPECT_EQ(stinger.spatial.rolloff, quarn::AudioRolloff::linear);
    EXPECT_EQ(stinger.spatial.dopplerFactor, 0);
    EXPECT_EQ(stinger.reverbBus, "reverb");
    EXPECT_FALSE(stinger.loop);
    // No listener is set yet, so the sound sits at the origin without a parent.
    EXPECT_EQ(world.get<quarn::Transform>(audio.oneShots.back().entity)->position, quarn::vec3(0, 0, 0));
    // A step of 1.6 s outlasts the 1.5 s of ducking, so the gain returns to 0.3.
    audio.update(1.6f);
    EXPECT_NEAR(audio.busGain(Bus::music), 0.3f, 1e-6);

    // Placed sounds carry the near distances; without a position they sit
    // on the listener.
    const Entity listener = world.spawn(quarn::Transform(quarn::vec3(0, 0, 0)));
    audio.listener = listener;
    audio.spawn("sfx_ui_confirm", quarn::vec3(4, 0, 1), Bus::ui, 1, 1.1f);
    EXPECT_EQ(emitterOf(world, audio.oneShots.back().entity).spatial.maxDistance, 25);
    // Interface sounds share the engine's effects bus; their difference lies in the gain.
    EXPECT_EQ(emitterOf(world, audio.oneShots.back().entity).bus, "sfx");
    EXPECT_EQ(emitterOf(world, audio.oneShots.back().entity).pitch, 1.1f);
    EXPECT_EQ(world.get<quarn::Name>(audio.oneShots.back().entity)->value, "sfx sfx_ui_confirm");
    audio.spawn("sfx_ui_confirm", std::nullopt, Bus::ui, 1, 1);
    EXPECT_EQ(world.parent(audio.oneShots.back().entity), listener);

    // The 33rd sound pushes out the oldest.
    audio.stopAll();
    // The sounds from above are stopped first, so exactly 33 are started and only the first has to
    // make way for the limit of 32.
    std::vector<Entity> spawned;
    for (int i = 0; i < 33; ++i) {
        audio.spawn("sfx_ui_confirm", std::nullopt, Bus::sfx, 1, 1);
        spawned.push_back(audio.oneShots.back().entity);
    }
    EXPECT_EQ(audio.oneShots.size(), 32u);
    EXPECT_FALSE(world.isAlive(spawned[0]));
    EXPECT_TRUE(world.isAlive(spawned[1]));
    EXPECT_EQ(audio.oneShots.front().entity, spawned[1]);

    // An ended voice is looked at only after 0.1 s; every sound goes by 6 s.
    world.modifyInPlace<AudioEmitter>(spawned[1], [](AudioEmitter& e) { e.isPlaying = false; });
    audio.update(0.05f);
    EXPECT_TRUE(world.isAlive(spawned[1]));
    // The two steps add up to 0.11 s, just past the 0.1 s of grace, and the 31 others stay because
    // they still count as playing.
    audio.update(0.06f);
    EXPECT_FALSE(world.isAlive(spawned[1]));
    EXPECT_EQ(audio.oneShots.size(), 31u);
    audio.update(6);
    EXPECT_TRUE(audio.oneShots.empty());
}

TEST(AudioManager, TheShardChainRisesWithinHalfASecondAndIsCapped) {
    SoundProject project{"Audio/sfx/sfx_shard_pickup.ogg"};
    quarn::World world;
    AudioManager audio(world, project.db);
    std::vector<float> pitches;
    // Each pickup comes 0.4 s after the last, so the chain holds and the pitch rises by 0.06 a
    // time. The eleventh reaches 1 + 10 × 0.06 = 1.6, and the remaining three would go higher
    // without the cap.
    for (int i = 0; i < 14; ++i) {
        audio.playShard();
        pitches.push_back(emitterOf(world, audio.oneShots.back().entity).pitch);
        audio.update(0.4f);
    }
    const float expected[] = {1, 1.06f, 1.12f, 1.18f, 1.24f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(pitches[size_t(i)], expected[i], 1e-5) << i;
    EXPECT_NEAR(pitches.back(), 1.6f, 1e-6);
    EXPECT_LE(*std::max_element(pitches.begin(), pitches.end()), 1.6f);
    // Together with the last 0.4 s of the loop the gap is now 0.9 s, so the chain starts over at
    // pitch 1.
    audio.update(0.5f);
    audio.playShard();
    EXPECT_EQ(emitterOf(world, audio.oneShots.back().entity).pitch, 1);
}

TEST(AudioManager, LoopsAreKeyedOnceAndStopTogether) {
    SoundProject project{"Audio/sfx/sfx_shield_spin.ogg", "Audio/sfx/sfx_wyrm_rumble.ogg"};
    quarn::World world;
    AudioManager audio(world, project.db);
    audio.settings.sfxVolume = 0.5f;
    audio.startLoop("shield", "sfx_shield_spin", quarn::vec3(1, 0, 1), 0.5f);
    const Entity shield = audio.loops.at("shield");
    // The key is taken, so this call changes nothing, although it names another sound and another
    // volume.
    audio.startLoop("shield", "sfx_wyrm_rumble", std::nullopt, 1);
    EXPECT_EQ(audio.loops.at("shield"), shield);
    // The loop's own volume of 0.5 is multiplied by the effects volume of 0.5.
    EXPECT_NEAR(emitterOf(world, shield).volume, 0.25f, 1e-6);
    EXPECT_TRUE(emitterOf(world, shield).loop);
    EXPECT_EQ(world.get<quarn::Name>(shield)->value, "loop sfx_shield_spin");
    audio.moveLoop("shield", {5, 0, 2});
    EXPECT_EQ(world.get<quarn::Transform>(shield)->position, quarn::vec3(5, 0, 2));
    // A second key runs beside the first, so stopping "shield" leaves something for stopAll to
    // clear.
    audio.startLoop("wyrm_rumble", "sfx_wyrm_rumble", std::nullopt, 1);
    audio.stopLoop("shield");
    EXPECT_FALSE(world.isAlive(shield));
    audio.stopAll();
    EXPECT_TRUE(audio.loops.empty());
    EXPECT_EQ(world.entityCount(), 0);
}

TEST(AudioManager, MusicCrossFadesOverASecondOnTheOfflineRender) {
    SoundProject project{"Audio/music/mus_title.ogg", "Audio/music/mus_boss.ogg", "Audio/amb/amb_courtyard.ogg"};
    auto world = std::make_shared<quarn::World>();
    std::shared_ptr<quarn::AudioSystem> system =
        quarn::AudioSystem::make(std::make_shared<quarn::OfflineAudioDevice>(), 16);
    std::shared_ptr<quarn::AssetDatabase> db = project.db;
    quarn::SpatialAudioHandle handle = quarn::addSpatialAudio(world, system, [db] { return db; });
    AudioManager audio(*world, db);
    audio.listener = world->spawn(quarn::Transform(quarn::vec3(0, 0, 0)), quarn::AudioListener());

    // 1/60 s per frame: the manager, the world (spatial audio), the sound.
    std::vector<float> samples;
    auto frame = [&] {
        // The order carries a change through in one frame: the manager sets the emitter volumes,
        // the world passes them to the voices, and the render then hears them.
        audio.update(1.0f / 60);
        world->update(1.0 / 60);
        std::vector<float> out = system->render(800);
        samples.insert(samples.end(), out.begin(), out.end());
    };
    auto rms = [&](size_t fromFrame, size_t count) {
        double sum = 0;
        // One frame of 800 steps fills 1600 samples, two per step, so frame numbers are turned
        // into sample positions with 1600.
        for (size_t i = fromFrame * 1600; i < (fromFrame + count) * 1600; ++i) sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(count * 1600));
    };

    audio.setMusic("mus_title");
    const Entity title = *audio.decks[audio.current].entity;
    // The voice may start late, so this waits for it, for at most 2000 tries. Only the world is
    // updated here, not the manager, so the fade doesn't move on and no samples are collected
    // before the measurement starts.
    for (int i = 0; i < 2000 && !handle.binding->playing.contains(title); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        world->update(1.0 / 60);
    }
    ASSERT_TRUE(handle.binding->playing.contains(title));
    audio.setMusic("mus_title");  // already playing: nothing changes
    EXPECT_EQ(*audio.decks[audio.current].entity, title);
    // 90 frames are 1.5 s: the fade takes the first 60, and frames 75 to 84 are measured at full
    // level.
    for (int i = 0; i < 90; ++i) frame();
    EXPECT_LT(rms(0, 10), 0.5 * rms(75, 10));  // faded in over the first second
    EXPECT_GT(rms(75, 10), 0.01);
    EXPECT_EQ(audio.decks[audio.current].level, 1);

    // The empty name fades out over a second and leaves both decks empty.
    audio.setMusic("");
    for (int i = 0; i < 70; ++i) frame();
    // The fade-out starts at frame 90 and is over by 150. Frames 152 to 159 are the last eight
    // rendered, and have to be nearly silent.
    EXPECT_LT(rms(90 + 62, 8), 0.01 * rms(75, 10));
    EXPECT_FALSE(audio.decks[0].entity || audio.decks[1].entity);
    EXPECT_FALSE(world->isAlive(title));

    // Switching back within a fade drops the older deck at once; the one
    // that was playing fades out.
    audio.setMusic("mus_title");
    // Both decks are in use after the second call, so the third has to free one. The first title
    // entity goes at once and a new one starts, while the boss track moves to the other deck with
    // a target of 0. No frames run in between.
    const Entity older = *audio.decks[audio.current].entity;
    audio.setMusic("mus_boss");
    const Entity boss = *audio.decks[audio.current].entity;
    audio.setMusic("mus_title");
    EXPECT_FALSE(world->isAlive(older));
    EXPECT_TRUE(world->isAlive(boss));
    EXPECT_EQ(audio.decks[1 - audio.current].target, 0);
    EXPECT_EQ(audio.decks[audio.current].name, "mus_title");
    EXPECT_EQ(audio.decks[audio.current].target, 1);

    audio.setAmbience("amb_courtyard");
    const Entity amb = *audio.ambience.entity;
    // Ambience has no second deck to fade on: the empty name removes its entity immediately.
    audio.setAmbience("");
    EXPECT_FALSE(world->isAlive(amb));
    // The link between world and sound system is taken down before the system itself shuts down.
    handle.remove();
    system->shutdown();
}

} // namespace
} // namespace duskmere
