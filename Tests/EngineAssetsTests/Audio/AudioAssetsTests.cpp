/*
 * Takes sounds through the asset database from file to voice: importing with warnings, loading or
 * streaming into an AudioSystem, serving from a pack, and creating or rewriting sound builds.
 * Apart from the registry and pack tests, the tests work on a scratch project. Files written under
 * Assets/ get their ids from a refresh, so a refresh has to come before any lookup by path, while
 * a build made through createSoundBuild has its id at once. Playback uses an offline device that
 * run() steps forward, and failures are compared by their exact message where the engine words it
 * itself.
 */
#include "EngineAssets/Audio/AudioAssets.h"
#include "EngineAssets/Audio/AudioImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Database/AssetSidecar.h"
#include "EngineAssets/Import/AssetImportJob.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAudio/Devices/AudioError.h"
#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/Files/WAVWriter.h"
#include "EngineAudio/System/AudioSystem.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace quarn;

namespace audio_assets_test {

namespace fs = std::filesystem;

/// A WAV of silence: 8-bit at 8000 Hz keeps ten seconds small.
std::vector<uint8_t> silentWAV(double seconds, int64_t channels = 1, int64_t rate = 8000) {
    // The frame count is cut to a whole number before it is multiplied by the channels, so the
    // data always ends on a full frame: 0.1 s with 6 channels gives 800 frames and 4800 samples.
    const std::vector<float> samples(size_t(seconds * double(rate)) * size_t(channels), 0.0f);
    return WAVWriter::encode(samples, channels, rate, WAVWriter::Encoding::pcm8);
}

using AudioProject = test::ScratchProject;

// E has to be named by the caller, while F is deduced from the lambda.
template <class E, class F>
std::string failureOf(F&& f) {
    // Only E is caught. An exception of another type leaves this function and fails the test, so a
    // matching message also proves the error's type.
    try {
        f();
    } catch (const E& error) {
        return error.what();
    }
    // Returned rather than thrown, so a call that wrongly succeeds shows up as a readable mismatch
    // in EXPECT_EQ.
    return "(no error)";
}

/// Renders the offline device for `seconds` in frame-sized updates.
void run(AudioSystem& audio, double seconds) {
    // Adding 0.1 repeatedly gathers rounding error, so the loop can take one step more than
    // expected. Callers should leave a margin around the end of a sound, as 10.5 s does for one of
    // 10 s.
    for (double t = 0; t < seconds; t += 0.1) audio.update(0.1);
}

} // namespace audio_assets_test

using namespace audio_assets_test;

TEST(AudioImport, ImportersAreBuiltInBeforePhysicsMaterials) {
    const AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    // Found through the fourth extension in the list rather than the first, which shows that the
    // secondary ones are registered too.
    const AnyAssetImporter* audio = registry.importerForExtension("oga");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->name, "audio");
    EXPECT_EQ(audio->fileExtensions, (std::vector<std::string>{"wav", "wave", "ogg", "oga", "mp3"}));
    // Default settings encode to an empty object, while an explicit false is written out as
    // "stream": false. Unset and false must stay distinct, because an unset value lets the length
    // of the sound decide whether it streams.
    EXPECT_EQ(audio->defaultSettings, JSONValue(JSONObject()));
    ASSERT_NE(registry.importerForExtension("sfx"), nullptr);
    EXPECT_EQ(registry.importerForExtension("sfx")->name, "sfx");
    EXPECT_EQ(AssetJSON::value(AudioImporter::Settings{false}), JSONValue(JSONObject({{"stream", false}})));
}

TEST(AudioImport, AProjectImportsWithItsWarnings) {
    AudioProject p;
    p.write("Audio/surround.wav", silentWAV(0.1, 6));
    p.write("Audio/stereo.wav", silentWAV(0.1, 2));
    p.write("Audio/broken.wav", std::string("RIFF and nothing else"));
    SoundBuild odd;
    // Two odd values in one build: both must be reported, volume first, and neither stops the
    // other from being checked.
    odd.volume = 0;
    odd.bitCrush = 20;
    p.write("Audio/odd.sfx", odd.fileData());
    p.write("Audio/plain.sfx", std::string("{}"));
    p.write("Audio/list.sfx", std::string("[1]"));
    const AssetScanReport report = p.db->refresh();

    EXPECT_EQ(AudioProject::lines(report, "Audio/surround.wav"),
              std::vector<std::string>{"Audio/surround.wav: 6 channels; only the first two are played"});
    EXPECT_EQ(AudioProject::lines(report, "Audio/stereo.wav"), std::vector<std::string>{});
    // Just the number of lines is checked for the broken file, so the wording of its message is
    // free to change.
    ASSERT_EQ(AudioProject::lines(report, "Audio/broken.wav").size(), 1u);
    EXPECT_EQ(AudioProject::lines(report, "Audio/odd.sfx"),
              (std::vector<std::string>{"Audio/odd.sfx: volume is 0: the sound is silent",
                                        "Audio/odd.sfx: bitCrush 20 is outside 0...15"}));
    EXPECT_EQ(AudioProject::lines(report, "Audio/plain.sfx"), std::vector<std::string>{});
    // The text is valid JSON but an array, not an object. The test looks for the fixed start of
    // the message and leaves the detail after the colon open.
    const std::vector<std::string> list = AudioProject::lines(report, "Audio/list.sfx");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].find("not a sound build: "), std::string::npos) << list[0];

    // The file's own channel count and the count that is played are separate: 6 in the file, 2
    // after the cut. Frames count once for all channels, so 0.1 s at 8000 Hz is 800 whatever the
    // channel count.
    const AudioImporter::FileInfo info = AudioImporter::info(p.assets / "Audio/surround.wav");
    EXPECT_EQ(info.format, AudioFile::Format::wav);
    EXPECT_EQ(info.fileChannelCount, 6);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.frameCount, 800);
    EXPECT_DOUBLE_EQ(info.duration().value(), 0.1);
}

TEST(AudioAssets, PlayStreamsLongSoundsAndLoopsThem) {
    AudioProject p;
    // The lengths sit on both sides of the point where streaming starts by itself: 10 s streams,
    // 9.9 s is loaded whole. The other two files override that choice in both directions, a long
    // one held in memory and a short one streamed.
    p.write("long.wav", silentWAV(10));
    p.write("short.wav", silentWAV(9.9));
    p.write("held.wav", silentWAV(10));
    p.write("streamed.wav", silentWAV(1));
    p.db->refresh();
    // Settings are stored by asset id, so they can be set only after the refresh has given the
    // files their ids.
    p.db->setSettings(AudioImporter::Settings{false}, p.id("held.wav"));
    p.db->setSettings(AudioImporter::Settings{true}, p.id("streamed.wav"));

    auto audio = AudioSystem::make(std::make_shared<OfflineAudioDevice>(), 8);
    // With no loop argument, a streamed sound loops and one loaded whole plays once. The last call
    // below passes false to make the streamed long.wav play once as well.
    const Voice longVoice = play(*p.db, p.id("long.wav"), *audio);
    const Voice shortVoice = play(*p.db, p.id("short.wav"), *audio);
    const Voice heldVoice = play(*p.db, p.id("held.wav"), *audio);
    const Voice streamedVoice = play(*p.db, p.id("streamed.wav"), *audio, std::nullopt, 0.5f);
    const Voice onceVoice = play(*p.db, p.id("long.wav"), *audio, audio->music(), 1, false);
    EXPECT_EQ(longVoice.name(), "long");
    EXPECT_EQ(streamedVoice.volume(), 0.5f);
    EXPECT_EQ(onceVoice.bus()->index, audio->music().index);
    // This is longer than the longest file, so a voice still playing afterwards must have looped.
    // The 1 s streamed sound has gone round about ten times by then.
    run(*audio, 10.5);
    EXPECT_TRUE(longVoice.isPlaying());
    EXPECT_FALSE(shortVoice.isPlaying());
    EXPECT_FALSE(heldVoice.isPlaying());
    EXPECT_TRUE(streamedVoice.isPlaying());
    EXPECT_FALSE(onceVoice.isPlaying());
    audio->shutdown();

    // 9.9 s at 8000 Hz is 79200 frames, so the loaded buffer keeps the file's own rate.
    EXPECT_EQ(loadSound(*p.db, p.id("short.wav"))->frameCount(), 79200);
    const AssetID unknown = AssetID::random();
    EXPECT_EQ(failureOf<AudioError>([&] { loadSound(*p.db, unknown); }), "No asset " + unknown.description());
    EXPECT_EQ(sourceURL(*p.db, p.id("long.wav")), p.assets / "long.wav");
    // An unknown id gives no path here, whereas loadSound throws for the same id.
    EXPECT_EQ(sourceURL(*p.db, unknown), std::nullopt);
}

TEST(AudioAssets, ASoundSwappedForALinkOrAPipeIsRefusedForPlayingStreamingAndImporting) {
    AudioProject p;
    const fs::path tone = fs::path(QUARN_FIXTURES_DIR) / "Audio" / "tone.ogg";
    const fs::path outside = p.tmp.path() / "outside.ogg";
    // A valid sound outside Assets/: a link to it can't be turned down for bad audio data, only
    // for being a link.
    fs::copy_file(tone, outside);
    fs::create_directories(p.assets / "Music");
    fs::copy_file(tone, p.assets / "Music" / "x.ogg");
    fs::copy_file(tone, p.assets / "Music" / "streamed.ogg");
    p.db->refresh();
    const AssetID whole = p.id("Music/x.ogg"), streamed = p.id("Music/streamed.ogg");
    p.db->setSettings(AudioImporter::Settings{true}, streamed);
    auto audio = AudioSystem::make(std::make_shared<OfflineAudioDevice>(), 8);
    // Playing the streamed file while it is still a real file shows that the later refusals come
    // from the swap.
    ASSERT_TRUE(play(*p.db, streamed, *audio).isValid());

    // Each way the file is reached, as its message or "read".
    auto attempts = [&](const AssetID& id) {
        std::vector<std::string> said;
        // Turns an exception into an entry in the list, so one refusal doesn't keep the remaining
        // ways from being tried.
        auto attempt = [&](const std::function<void()>& body) {
            try {
                body();
                said.emplace_back("read");
            } catch (const std::exception& error) {
                said.emplace_back(error.what());
            }
        };
        attempt([&] { loadSound(*p.db, id); });
        attempt([&] { play(*p.db, id, *audio); });
        // An import job hands its failure back in the result instead of throwing, so it is read
        // from there.
        const AssetImportResult imported = p.db->importJob(id)->run();
        said.push_back(imported.failure() ? *imported.failure() : "read");
        return said;
    };
    for (const fs::path& target : {fs::path("/etc/passwd"), outside}) {
        for (const AssetID& id : {whole, streamed}) {
            const std::string path = *p.db->path(id);
            // create_symlink fails when the name is taken, so the old entry goes first. On the
            // second round that entry is the previous link, and remove deletes the link, not its
            // target. The database isn't refreshed, so the id still leads to this path.
            fs::remove(p.assets / path);
            fs::create_symlink(target, p.assets / path);
            EXPECT_EQ(attempts(id), (std::vector<std::string>{
                                        AssetError::unreadable(path + ": a symbolic link is in the way").what(),
                                        AssetError::unreadable(path + ": a symbolic link is in the way").what(),
                                        "couldn't read " + (p.assets / path).string() + ": a symbolic link is in the way",
                                    }))
                << path << " -> " << target;
        }
    }
    // A pipe in its place is refused at once, never waited on: in a child with
    // a second to finish.
    fs::remove(p.assets / "Music" / "x.ogg");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. A plain open would therefore hang the test.
    ASSERT_EQ(::mkfifo((p.assets / "Music" / "x.ogg").c_str(), 0600), 0);
    const std::string pipe = "couldn't read " + (p.assets / "Music" / "x.ogg").string() + ": not a regular file";
    // The child answers with a single string, so the three messages are joined by newlines. For a
    // pipe, loading and playing report the full path just as the import does, unlike for a link.
    EXPECT_EQ(test::answerInChild([&] {
                  std::string joined;
                  for (const std::string& line : attempts(whole)) joined += line + "\n";
                  return joined;
              }),
              pipe + "\n" + pipe + "\n" + pipe + "\n");
    audio->shutdown();
}

TEST(AudioAssets, APackServesItsBytesAndNoSourceFile) {
    AssetPackFormat::Writer writer;
    const AssetID wavID(7, 7), sfxID(8, 8);
    const std::vector<uint8_t> wav = silentWAV(0.5, 2);
    const std::string sfx = SoundBuild::preset(SFXPreset::coin).fileData();
    // add() stores the bytes and returns what the manifest entry needs to find them, so the
    // payloads are added before finish() takes the manifest.
    AssetPackManifest::Asset wavEntry{wavID, "Audio/tone.wav", "audio", std::nullopt, std::nullopt, {}, {},
                                      writer.add(wav)};
    AssetPackManifest::Asset sfxEntry{sfxID, "Audio/coin.sfx", "sfx", std::nullopt, std::nullopt, {}, {},
                                      writer.add(std::vector<uint8_t>(sfx.begin(), sfx.end()))};
    AssetPackManifest manifest("Sounds", CookPlatform::linux, TextureFamily::bc, 64, {}, {wavEntry, sfxEntry});
    ::testing::internal::CaptureStdout();
    // Standard output is captured just around the constructor, which keeps its printing out of the
    // test log.
    AssetDatabase db(std::make_shared<const AssetPack>(writer.finish(manifest), "sounds.pack", true));
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(sourceURL(db, wavID), std::nullopt);
    const std::shared_ptr<SoundBuffer> tone = loadSound(db, wavID);
    EXPECT_EQ(tone->name(), "tone");
    // 0.5 s at 8000 Hz: 4000 frames, not the 8000 samples of both channels together.
    EXPECT_EQ(tone->frameCount(), 4000);
    const std::shared_ptr<SoundBuffer> coin = loadSound(db, sfxID);
    EXPECT_EQ(coin->name(), "coin");
    // The build goes through its text form and back before it is rendered, so equal samples need
    // both a lossless round trip and a rendering that repeats exactly.
    EXPECT_EQ(coin->samples(), SoundBuild::preset(SFXPreset::coin).render());
    EXPECT_THROW(loadSound(db, AssetID(9, 9)), Error);
}

TEST(SoundBuildAssets, CreateReadAndRewrite) {
    AudioProject p;
    const SoundBuild jump = SoundBuild::preset(SFXPreset::jump, 3);
    // The leading slash is dropped: the asset is recorded as "Audio/jump.sfx", relative to
    // Assets/.
    const AssetID id = createSoundBuild(*p.db, jump, "/Audio/jump.sfx");
    EXPECT_EQ(p.db->path(id), "Audio/jump.sfx");
    EXPECT_EQ(soundBuild(*p.db, id), jump);
    const std::string written = test::readText(p.assets / "Audio/jump.sfx");
    EXPECT_EQ(written, jump.fileData());

    EXPECT_EQ(failureOf<AssetFileError>([&] { createSoundBuild(*p.db, SoundBuild(), "Audio/jump.sfx"); }),
              "Assets/Audio/jump.sfx already exists");
    // The refused call must leave the earlier file untouched, byte for byte.
    EXPECT_EQ(test::readText(p.assets / "Audio/jump.sfx"), written);
    // A path is judged by its parts, not by where it ends up: "Audio/../x.sfx" would still land
    // inside Assets/ and is refused all the same, as are "." parts and hidden folders.
    for (std::string path : {"../out.sfx", "Audio/../x.sfx", "./x.sfx", ".hidden/x.sfx", "a/./b.sfx"})
        EXPECT_EQ(failureOf<AssetFileError>([&] { createSoundBuild(*p.db, jump, path); }),
                  "'" + path + "' isn't a valid path inside Assets/")
            << path;

    SoundBuild quiet = jump;
    quiet.volume = 0;
    // A silent build is a warning, not an error: the text is returned and the build is written
    // anyway.
    EXPECT_EQ(writeSoundBuild(*p.db, quiet, id), std::vector<std::string>{"volume is 0: the sound is silent"});
    EXPECT_EQ(soundBuild(*p.db, id), quiet);
    p.write("Audio/jump.sfx", std::string("[]"));
    p.db->refresh();
    // The file no longer holds a build, but its asset keeps the id, which is what lets the next
    // call repair it in place.
    EXPECT_EQ(soundBuild(*p.db, id), std::nullopt);
    const std::vector<std::string> repaired = writeSoundBuild(*p.db, jump, id);
    EXPECT_EQ(repaired, std::vector<std::string>{});

    p.write("tone.wav", silentWAV(0.1));
    p.db->refresh();
    // For an asset of another kind, reading gives nothing while writing throws the same message as
    // for an unknown id, so a sound build can't overwrite a WAV.
    EXPECT_EQ(soundBuild(*p.db, p.id("tone.wav")), std::nullopt);
    EXPECT_EQ(failureOf<AssetError>([&] { writeSoundBuild(*p.db, jump, p.id("tone.wav")); }),
              "No asset " + p.id("tone.wav").description());
    const AssetID unknown = AssetID::random();
    EXPECT_EQ(failureOf<AssetError>([&] { writeSoundBuild(*p.db, jump, unknown); }),
              "No asset " + unknown.description());
}

TEST(SoundBuildAssets, CreateRefusesLinksOutOfAssetsAndTakesBackAFileThatDidNotImport) {
    AudioProject p;
    test::TemporaryFolder outside;
    fs::create_directories(p.assets);
    fs::create_directory_symlink(outside.path(), p.assets / "Out");
    // The path has no suspicious part in its text, so the refusal has to come from looking at the
    // folder on disk.
    EXPECT_THROW(createSoundBuild(*p.db, SoundBuild(), "Out/escape.sfx"), AssetFileError);
    EXPECT_FALSE(fs::exists(outside.path() / "escape.sfx"));

    // A sidecar left behind hands the file to another importer: the call
    // fails, and the file it wrote is gone, so a second try succeeds.
    AssetSidecar(AssetID::random(), "audio").write(AssetSidecar::url(p.assets / "planted.sfx"));
    EXPECT_EQ(failureOf<AssetError>([&] { createSoundBuild(*p.db, SoundBuild(), "planted.sfx"); }),
              "No asset planted.sfx");
    EXPECT_FALSE(fs::exists(p.assets / "planted.sfx"));
    // The "sfx" importer on the new record shows that the planted sidecar no longer decides who
    // imports this path.
    const AssetID id = createSoundBuild(*p.db, SoundBuild(), "planted.sfx");
    EXPECT_EQ(p.db->record(id)->importer, "sfx");
}
