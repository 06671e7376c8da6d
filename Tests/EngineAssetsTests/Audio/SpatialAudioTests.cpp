/*
 * Runs a world with emitters and a listener against an offline audio system and checks which
 * voices play, where they are heard and when they stop. SpatialScene ties the parts together: a
 * frame first updates the world, whose systems start, change or stop voices, and then renders
 * sound. The tests look into the binding's playing, loading and failed collections to see the
 * state of an emitter or clip. Clips from the asset database decode in the background, so tests
 * that need one keep running frames with short sleeps until it arrives or a limit is reached.
 */
#include "EngineAssets/Audio/SpatialAudio.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Physics/PhysicsSurfaceEffects.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/Files/WAVWriter.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/FileRead.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace quarn;

namespace spatial_audio_test {

namespace fs = std::filesystem;

std::shared_ptr<SoundBuffer> tone(double seconds, std::string name = "tone") {
    // The sine advances 0.06 radians per frame, which is about 458 Hz at 48000 Hz, with a peak of
    // 0.5.
    return std::make_shared<SoundBuffer>(int64_t(seconds * 48000), 1, 48000, std::move(name),
                                         [](int64_t f, int64_t) { return 0.5f * std::sin(float(f) * 0.06f); });
}

// Doppler and the distance filter are off, so an emitter that jumps several units between frames
// changes only in panning and level. With a maximum distance of 100, the places used here are well
// within range.
SpatialSettings plainSpatial() {
    SpatialSettings s;
    s.dopplerFactor = 0;
    s.distanceLowPass = false;
    s.maxDistance = 100;
    return s;
}

AudioEmitter emitter(std::string sound, std::string clip = "", bool loop = true) {
    // The send starts at level 0 and names a bus "reverb" that the scene doesn't have, so nothing
    // is sent until a test raises the level and adds that bus.
    return AudioEmitter(std::move(sound), std::move(clip), "sfx", 1, 1, loop, true, plainSpatial(), 0, "reverb");
}

struct SpatialScene {
    std::shared_ptr<AudioSystem> audio = AudioSystem::make(std::make_shared<OfflineAudioDevice>(), 16);
    std::shared_ptr<World> world = std::make_shared<World>();
    std::shared_ptr<AssetDatabase> database;
    // Declared last because its initializer uses the world and the audio system, and members are
    // initialized in order of declaration.
    SpatialAudioHandle handle;

    // The lambda reads the database member when it is called, so a test can assign the database
    // after construction. It holds this, so a scene must not be copied or moved.
    SpatialScene() : handle(addSpatialAudio(world, audio, [this] { return database; })) {
        world->spawn(Transform(vec3(0, 0, 0)), AudioListener());
    }
    // Runs before the members are destroyed, so the audio system shuts down while the handle and
    // world still exist.
    ~SpatialScene() { audio->shutdown(); }

    /// One frame: the world's systems, then `frames` of sound.
    std::vector<float> frame(int64_t frames = 480) {
        // The world goes first, so a change made before the call is already heard in the sound
        // returned. The default 480 frames make a step of 0.01 s; the result is interleaved
        // stereo, two floats per frame.
        world->update(double(frames) / 48000);
        return audio->render(frames);
    }
    AudioEmitter emitterOf(Entity e) const { return world->get<AudioEmitter>(e).value(); }
};

/// Captures the engine log's lines while alive.
struct LogLines {
    // The lock and the list are shared with the handler, which holds its own references. A call
    // still running on another thread when this object goes away therefore keeps valid data.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    LogLines() {
        // There is one handler for the whole engine, so only one LogLines should be alive at a
        // time. The lock is needed because lines can come from several threads.
        EngineLog::setHandler([lock = lock, lines = lines](EngineLog::Level, const std::string& line) {
            std::lock_guard guard(*lock);
            lines->push_back(line);
        });
    }
    // An empty handler takes the capture off again, so later tests don't write into this list.
    ~LogLines() { EngineLog::setHandler({}); }
    int64_t count(const std::string& text) const {
        std::lock_guard guard(*lock);
        // Counts lines that contain the text anywhere, so callers can pass just the stable start
        // of a message.
        return std::count_if(lines->begin(), lines->end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

} // namespace spatial_audio_test

using namespace spatial_audio_test;

TEST(SpatialAudio, AnEmitterCirclingTheListenerMovesBetweenTheEars) {
    SpatialScene scene;
    scene.audio->registerSound(tone(1), "hum");
    const Entity source = scene.world->spawn(Transform(vec3(5, 0, 0)), emitter("hum"));
    // Right, front, left, behind: the listener faces -z with +x on its right.
    const vec3 around[] = {{5, 0, 0}, {0, 0, -5}, {-5, 0, 0}, {0, 0, 5}, {5, 0, 0}};
    std::vector<float> recording;
    std::vector<std::pair<double, double>> energy;
    for (const vec3& at : around) {
        scene.world->modify<Transform>(source, [&](Transform& t) { t.position = at; });
        // This frame brings the voice to its new place and is left out of the recording.
        scene.frame();
        const std::vector<float> quarter = scene.frame(4800);
        recording.insert(recording.end(), quarter.begin(), quarter.end());
        double left = 0, right = 0;
        // Starts halfway: 4800 frames are 9600 floats, so index 4800 is frame 2400. The first 0.05
        // s may still carry the change from the previous place. Even indices are left, odd ones
        // right, so the start must be even.
        for (size_t i = 4800; i + 1 < quarter.size(); i += 2) {
            left += double(quarter[i]) * quarter[i];
            right += double(quarter[i + 1]) * quarter[i + 1];
        }
        energy.emplace_back(left, right);
    }
    // Four times the energy is twice the amplitude. The first and last places are the same, so the
    // end of the circle has to match its start in direction.
    EXPECT_GT(energy[0].second, 4 * energy[0].first);
    EXPECT_GT(energy[2].first, 4 * energy[2].second);
    EXPECT_GT(energy[4].second, 4 * energy[4].first);
    // Straight ahead both ears must agree within 5%, and the next check rules out silence. The
    // place behind is recorded but not compared.
    EXPECT_NEAR(energy[1].first / energy[1].second, 1, 0.05);
    EXPECT_GT(energy[1].first, 0);

    test::TemporaryFolder folder;
    const fs::path file = folder.path() / "circle.wav";
    const std::vector<uint8_t> wav = WAVWriter::encode(recording, 2, 48000, WAVWriter::Encoding::float32);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    // Five stretches of 4800 frames give 24000 frames; the vector holds two floats for each.
    EXPECT_EQ(SoundBuffer(file).frameCount(), int64_t(recording.size() / 2));

    ASSERT_EQ(scene.handle.binding->playing.size(), 1u);
    // The voice handle is copied out because the entry in playing disappears with the emitter, and
    // the voice is still asked about afterwards.
    const Voice voice = scene.handle.binding->playing.begin()->second.voice;
    scene.world->despawn(source);
    // The first frame lets the system notice that the entity is gone; the next 2400 frames give
    // the mixer 0.05 s to end the voice.
    scene.frame();
    scene.frame(2400);
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_TRUE(scene.handle.binding->playing.empty());
}

// A steady emitter costs its voice no command; any change of the emitter,
// its place or its send bus after that still reaches the voice.
TEST(SpatialAudio, ASteadyEmitterSendsNothingAndEachChangeReachesItsVoice) {
    SpatialScene scene;
    scene.audio->registerSound(tone(1), "hum");
    const Entity source = scene.world->spawn(Transform(vec3(5, 0, 0)), emitter("hum"));
    scene.frame();
    ASSERT_EQ(scene.handle.binding->playing.size(), 1u);
    const Voice voice = scene.handle.binding->playing.begin()->second.voice;
    // Adds the commands already written to the mixer's queue to those still waiting, so a new
    // command raises the sum whichever of the two places it is in.
    auto commands = [&] { return scene.audio->mixer().commands.writeCount() + scene.audio->pendingCommandCount(); };
    auto change = [&](auto&& edit) { scene.world->modify<AudioEmitter>(source, edit); };

    const auto before = commands();
    // Only the world is updated, without rendering, so a rise in the count can come only from the
    // systems.
    for (int i = 0; i < 3; ++i) scene.world->update(0.01);
    EXPECT_EQ(commands(), before);

    struct Case {
        const char* what;
        std::function<void()> edit;
        std::function<bool()> reached;
    };
    // The order matters, because the cases build on one another: the send is raised while its bus
    // is missing, then the bus is added without touching the emitter, and the 0.5 set earlier must
    // now take effect. So an unchanged emitter still has to be checked against the buses.
    const std::vector<Case> cases{
        {"moved", [&] { scene.world->modify<Transform>(source, [](Transform& t) { t.position = vec3(0, 0, 5); }); },
         [&] { return voice.worldPosition() == vec3(0, 0, 5); }},
        {"volume", [&] { change([](AudioEmitter& e) { e.volume = 0.25f; }); }, [&] { return voice.volume() == 0.25f; }},
        {"pitch", [&] { change([](AudioEmitter& e) { e.pitch = 1.5f; }); }, [&] { return voice.pitch() == 1.5f; }},
        {"filter", [&] { change([](AudioEmitter& e) { e.filter = AudioFilter{AudioFilterType::lowPass, 800, 0.7f}; }); },
         [&] { return voice.filter() && voice.filter()->cutoff == 800; }},
        {"spatial", [&] { change([](AudioEmitter& e) { e.spatial.maxDistance = 40; }); },
         [&] { return voice.spatial() && voice.spatial()->maxDistance == 40; }},
        {"send to a missing bus", [&] { change([](AudioEmitter& e) { e.reverbSend = 0.5f; }); },
         [&] { return !voice.sendBus(); }},
        {"the bus appears", [&] { scene.audio->addBus("reverb"); },
         [&] { return voice.sendBus() == scene.audio->bus("reverb") && voice.sendLevel() == 0.5f; }},
        {"send level", [&] { change([](AudioEmitter& e) { e.reverbSend = 0.75f; }); },
         [&] { return voice.sendLevel() == 0.75f; }},
    };
    for (const Case& c : cases) {
        c.edit();
        // One update must be enough for the change to arrive, and the update after it must send
        // nothing, or a single edit would cost commands on every later frame.
        scene.world->update(0.01);
        EXPECT_TRUE(c.reached()) << c.what;
        const auto settled = commands();
        scene.world->update(0.01);
        EXPECT_EQ(commands(), settled) << c.what << ": steady again";
    }
}

TEST(SpatialAudio, AnEmitterThatEndsStopsPlayingAndCanPlayAgain) {
    SpatialScene scene;
    scene.audio->registerSound(tone(0.05), "tick");
    const Entity once = scene.world->spawn(Transform(vec3(0, 0, -2)), emitter("tick", "", false));
    // Text that is neither a reference nor an id plays the named sound.
    const Entity named = scene.world->spawn(Transform(vec3(0, 0, -2)), emitter("tick", "not an asset", false));
    // No sound has this name, so this emitter gets no voice and the count below is two for three
    // emitters.
    const Entity nothing = scene.world->spawn(Transform(vec3(0, 0, -2)), emitter("unknown"));
    scene.frame();
    EXPECT_EQ(scene.handle.binding->playing.size(), 2u);
    // The sound lasts 2400 frames, which is five of these frames. Ten leave time for the end to be
    // noticed and written back to the emitters.
    for (int i = 0; i < 10; ++i) scene.frame();
    EXPECT_FALSE(scene.emitterOf(once).isPlaying);
    EXPECT_FALSE(scene.emitterOf(named).isPlaying);
    // Without a voice nothing has ended, so isPlaying stays as it was set.
    EXPECT_TRUE(scene.emitterOf(nothing).isPlaying);
    scene.world->modify<AudioEmitter>(once, [](AudioEmitter& e) { e.isPlaying = true; });
    // Setting isPlaying again is enough to start a new voice within one frame.
    scene.frame();
    EXPECT_TRUE(scene.handle.binding->playing.contains(once));

    // Turning it off stops the voice.
    scene.world->modify<AudioEmitter>(once, [](AudioEmitter& e) { e.isPlaying = false; });
    scene.frame();
    EXPECT_FALSE(scene.handle.binding->playing.contains(once));
}

TEST(SpatialAudio, ClipsDecodeInTheBackgroundAndFailuresAreLoggedOnce) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    const std::vector<float> samples(4800, 0.25f);
    test::writeText(project.root / "Assets/Audio/ping.wav", [&] {
        const std::vector<uint8_t> wav = WAVWriter::encode(samples, 1, 48000, WAVWriter::Encoding::pcm16);
        return std::string(wav.begin(), wav.end());
    }());
    // It begins like a WAV but holds no sound. It still gets an id from the refresh, so the
    // failure is met when the emitter loads it.
    test::writeText(project.root / "Assets/Audio/broken.wav", "RIFF....WAVEjunk");
    auto database = std::make_shared<AssetDatabase>(project);
    database->refresh();
    const AssetID ping = database->idForPath("Audio/ping.wav").value();
    const AssetID broken = database->idForPath("Audio/broken.wav").value();
    // An id that the database doesn't hold, so this clip fails at lookup rather than while
    // decoding.
    const AssetID absent(12, 34);

    LogLines log;
    SpatialScene scene;
    scene.database = database;
    // This clip is written as an asset reference and the two below as bare ids; both forms must be
    // understood.
    const Entity player = scene.world->spawn(Transform(vec3(0, 0, -1)), emitter("", AssetReference(ping).description()));
    scene.world->spawn(Transform(vec3(0, 0, -1)), emitter("", broken.description()));
    scene.world->spawn(Transform(vec3(0, 0, -1)), emitter("", absent.description()));
    scene.frame();
    EXPECT_TRUE(scene.handle.binding->playing.empty());
    EXPECT_TRUE(scene.handle.binding->loading.contains(ping));
    // Decoding takes real time, so each turn sleeps 1 ms and then runs a frame to pick up the
    // result. 2000 turns bound the wait. The emitter loops, so its 0.1 s clip can't end before it
    // is seen in playing.
    for (int i = 0; i < 2000 && !scene.handle.binding->playing.contains(player); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        scene.frame();
    }
    ASSERT_TRUE(scene.handle.binding->playing.contains(player));
    EXPECT_EQ(scene.handle.binding->playing.at(player).voice.name(), "ping");
    for (int i = 0; i < 2000 && !scene.handle.binding->failed.contains(broken); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        scene.frame();
    }
    // If a failure were tried again on later frames, these five would add log lines and break the
    // counts of one below.
    for (int i = 0; i < 5; ++i) scene.frame();
    EXPECT_EQ(log.count("AudioEmitter: no audio asset " + absent.description()), 1);
    EXPECT_EQ(log.count("AudioEmitter: could not load " + broken.description() + ": "), 1);
    // A failed clip stays failed even once the file is there.
    EXPECT_TRUE(scene.handle.binding->failed.contains(absent));
}

TEST(SpatialAudio, AClipSwappedForALinkIsRefusedBeforeAnyDecode) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    const fs::path tone = fs::path(QUARN_FIXTURES_DIR) / "Audio" / "tone.ogg";
    fs::create_directories(project.root / "Assets/Music");
    fs::copy_file(tone, project.root / "Assets/Music/x.ogg");
    fs::copy_file(tone, tmp.path() / "outside.ogg");
    auto database = std::make_shared<AssetDatabase>(project);
    database->refresh();
    const AssetID id = database->idForPath("Music/x.ogg").value();
    // The swap comes after the refresh and no other refresh follows, so the id still resolves to
    // this path and the link is met only on loading.
    fs::remove(project.root / "Assets/Music/x.ogg");
    fs::create_symlink(tmp.path() / "outside.ogg", project.root / "Assets/Music/x.ogg");

    LogLines log;
    SpatialScene scene;
    scene.database = database;
    scene.world->spawn(Transform(vec3(0, 0, -1)), emitter("", id.description()));
    scene.frame();
    // No waiting loop here: the clip must be in failed after a single frame and not in loading, so
    // the refusal happened before any background work began.
    EXPECT_TRUE(scene.handle.binding->failed.contains(id));
    EXPECT_FALSE(scene.handle.binding->loading.contains(id));
    EXPECT_EQ(log.count("AudioEmitter: could not load " + id.description() +
                        ": Couldn't read the file: Music/x.ogg: a symbolic link is in the way"),
              1);
}

TEST(SpatialAudio, RemoveStopsTheVoicesEvenAfterTheWorldIsGone) {
    SpatialScene scene;
    scene.audio->registerSound(tone(1), "hum");
    scene.world->spawn(Transform(vec3(1, 0, 0)), emitter("hum"));
    scene.frame();
    ASSERT_EQ(scene.handle.binding->playing.size(), 1u);
    const Voice voice = scene.handle.binding->playing.begin()->second.voice;
    // Drops the scene's world before the handle is removed, so remove() has to stop the voice
    // without the scene's help.
    scene.world.reset();
    scene.handle.remove();
    // Rendered directly, because frame() would use the world pointer that was just cleared.
    scene.audio->render(2400);
    EXPECT_FALSE(voice.isPlaying());
}

TEST(SpatialAudio, SurfaceEffectSoundsPlayAndGoWhenTheyEnd) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    // 2400 samples at 48000 Hz last 0.05 s, far shorter than the effect lifetime of 2 s set below,
    // which lets the test tell the two ways of ending apart.
    const std::vector<float> samples(2400, 0.25f);
    test::writeText(project.root / "Assets/Sounds/hit.wav", [&] {
        const std::vector<uint8_t> wav = WAVWriter::encode(samples, 1, 48000, WAVWriter::Encoding::pcm16);
        return std::string(wav.begin(), wav.end());
    }());
    PhysicsWorld::registerComponents();
    SpatialScene scene;
    scene.database = std::make_shared<AssetDatabase>(project);
    scene.database->refresh();
    auto physics = std::make_shared<PhysicsWorld>();
    // Without gravity the ball keeps its 6 units per second, or 0.1 per frame of 1/60 s. Its
    // lowest point starts at 0.75, so it reaches the floor within about ten frames.
    physics->gravity = vec3(0);
    addPhysics(*scene.world, physics);
    std::shared_ptr<PhysicsSurfaceEffects> effects =
        addSurfaceEffects(*scene.world, physics, [&] { return scene.database; });
    effects->lifetime = 2;
    PhysicsMaterial metal;
    PhysicsMaterialEffect hit;
    hit.sound = "Sounds/hit.wav";
    metal.impact = hit;
    physics->materials()->registerMaterial("metal", metal);
    scene.world->spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({5, 0.5f, 5})), PhysicsSurface("metal"));
    scene.world->spawn(Transform({0, 1, 0}), RigidBody(MotionType::dynamic, {0, -6, 0}),
                       Collider(ColliderShape::sphere(0.25f)), PhysicsSurface("metal"));

    std::optional<Entity> sound;
    bool sounded = false;
    int frames = 0;
    // At 1/60 s a frame, 600 frames are 10 s, past the 8 s that four lifetimes take. An entity
    // that stays too long is thus still seen leaving and fails the limit of 300 frames, or 5 s.
    for (; frames < 600; ++frames) {
        scene.frame(800);
        // The test spawns no emitter itself, so the first entity found with one was made by the
        // surface effects.
        if (!sound)
            for (Entity e : scene.world->entities())
                if (scene.world->has<AudioEmitter>(e)) sound = e;
        // Remembered in a flag, because the entry is gone again by the time the loop ends.
        if (sound && scene.handle.binding->playing.contains(*sound)) sounded = true;
        if (sound && !scene.world->isAlive(*sound)) break;
        // Sleeps only until the sound has started, to give the background decode real time. After
        // that the frames run at full speed.
        if (!sounded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stops the test here if no emitter ever appeared, since the checks below read the entity.
    ASSERT_TRUE(sound);
    EXPECT_TRUE(sounded);
    EXPECT_FALSE(scene.world->isAlive(*sound));
    // Gone once its 0.05 s sound ended, long before four lifetimes (8 s).
    EXPECT_LT(frames, 300);
}
