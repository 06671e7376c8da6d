/*
 * Follows a timeline from file bytes to the asset database and into a pack. The importer parses
 * and checks the bytes, adds its findings to the context's warnings and creates no objects; the
 * database functions create, find, read and rewrite timeline files by asset ID. The tests also
 * hold the line between kinds of asset: valid timeline JSON isn't enough when the asset is
 * registered as something else.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Timeline/TimelineImporter.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace timeline_importer_test {

namespace fs = std::filesystem;

ImportContext timelineContext(AssetPathTable table = {}) {
    ImportContext context;
    context.assetPath = "Cutscenes/Intro.timeline";
    // A warning already present shows that the importer appends, and that a failed import leaves
    // the list untouched.
    context.warnings = {"earlier"};
    context.assetsByPath = std::move(table);
    return context;
}

// All keys keep the default time, so the sentences differ only by key index. Equal times don't
// count as out of order.
Timeline soundTimeline(std::vector<std::string> clips) {
    std::vector<TimelineKey> keys;
    for (std::string& clip : clips) {
        TimelineKey key;
        key.clip = std::move(clip);
        keys.push_back(std::move(key));
    }
    return Timeline(2, false, true, false, {TimelineTrack("sfx", TimelineTrackKind::audio, "", "", false, keys)});
}

// The built-in importers are registered so that the database recognises both the .timeline and the
// .physmat files written below.
struct TimelineProject : test::ScratchProject {
    TimelineProject() : ScratchProject(AssetImporterRegistry::builtIn()) {}
};

} // namespace timeline_importer_test

using namespace timeline_importer_test;

TEST(TimelineImporter, ChecksAgainstTheContextsPathsAndMakesNoObjects) {
    const AssetID door(1, 2);
    ImportContext context = timelineContext(AssetPathTable::Map{{"Audio/door.wav", door}});
    // Keys 0, 1 and 3 name the same door: with the Assets/ prefix, by plain path and by asset
    // reference. The others are a missing path, an ID the table doesn't hold and a malformed
    // reference.
    const std::string bytes =
        soundTimeline({"Assets/Audio/door.wav", "Audio/door.wav", "Audio/gone.wav", AssetReference(door).description(),
                       AssetReference(AssetID(3, 3)).description(), "asset:nonsense"})
            .fileData();
    ImportedAsset asset = TimelineImporter::importBytes(bytes, context);
    // A timeline import yields warnings only, so there is no main object either.
    EXPECT_TRUE(asset.objects.empty());
    EXPECT_EQ(asset.main, std::nullopt);
    EXPECT_EQ(context.warnings, (std::vector<std::string>{
                                    "earlier",
                                    "track 'sfx' key 2 (0 s): no sound 'Audio/gone.wav'",
                                    "track 'sfx' key 4 (0 s): no sound '" + AssetReference(AssetID(3, 3)).description() + "'",
                                    "track 'sfx' key 5 (0 s): no sound 'asset:nonsense'",
                                }));

    // With an empty table every path is missing.
    ImportContext bare = timelineContext();
    TimelineImporter::importBytes(soundTimeline({"Audio/door.wav"}).fileData(), bare);
    // The earlier warning plus one for the door.
    EXPECT_EQ(bare.warnings.size(), 2u);

    ImportContext empty = timelineContext();
    // An empty JSON object is a valid timeline: missing fields take defaults that pass the check.
    EXPECT_TRUE(TimelineImporter::importBytes("{}", empty).objects.empty());
    EXPECT_EQ(empty.warnings, std::vector<std::string>{"earlier"});

    // A wrong field type and text that isn't JSON end in the same kind of error with the same
    // opening words.
    for (const char* bad : {R"({"duration": "long"})", "not json"}) {
        ImportContext failing = timelineContext();
        try {
            TimelineImporter::importBytes(bad, failing);
            ADD_FAILURE() << bad;
        } catch (const AssetError& error) {
            EXPECT_EQ(error.kind, AssetError::Kind::unreadable);
            EXPECT_TRUE(std::string(error.what()).starts_with("Couldn't read the file: not a timeline: ")) << error.what();
        }
        EXPECT_EQ(failing.warnings, std::vector<std::string>{"earlier"});
    }
}

TEST(TimelineAssets, CreateReadFindAndRewriteThroughTheDatabase) {
    TimelineProject p;
    const Timeline starter = Timeline::starter(3);
    const AssetID id = createTimeline(*p.db, starter, "Cutscenes/Intro.timeline");
    const fs::path file = p.assets / "Cutscenes" / "Intro.timeline";
    // The file holds exactly the bytes of fileData(), so reading it back gives an equal timeline.
    EXPECT_EQ(test::readText(file), starter.fileData());
    EXPECT_EQ(timeline(*p.db, id), starter);

    // A second create at the same path fails and leaves the file alone.
    try {
        createTimeline(*p.db, Timeline(), "Cutscenes/Intro.timeline");
        ADD_FAILURE() << "created twice";
    } catch (const AssetFileError& error) {
        EXPECT_EQ(error.kind, AssetFileError::Kind::exists);
    }
    EXPECT_EQ(test::readText(file), starter.fileData());
    // A path that climbs out of the assets folder is refused.
    EXPECT_THROW(createTimeline(*p.db, Timeline(), "../Outside.timeline"), AssetFileError);

    // Spaces and tabs around the path are trimmed, and the Assets/ prefix and an asset reference
    // are accepted too.
    EXPECT_EQ(timelineID(*p.db, " \tCutscenes/Intro.timeline\t "), id);
    EXPECT_EQ(timelineID(*p.db, "Assets/Cutscenes/Intro.timeline"), id);
    EXPECT_EQ(timelineID(*p.db, AssetReference(id).description()), id);
    EXPECT_EQ(timelineID(*p.db, "Cutscenes/Missing.timeline"), std::nullopt);

    // A file of valid timeline JSON that another importer owns is no timeline.
    test::writeText(p.assets / "Physics" / "stone.physmat", "{}");
    // The file was written behind the database's back, so a refresh has to come before its ID can
    // be looked up.
    p.db->refresh();
    const AssetID stone = p.db->idForPath("Physics/stone.physmat").value();
    EXPECT_EQ(timelineID(*p.db, "Physics/stone.physmat"), std::nullopt);
    EXPECT_EQ(timeline(*p.db, stone), std::nullopt);

    // Rewriting answers the re-import's sentences without the path prefix.
    Timeline faulty = soundTimeline({"Audio/gone.wav"});
    // Problems don't stop the write: the sentences are returned and the faulty timeline is stored
    // all the same.
    EXPECT_EQ(writeTimeline(*p.db, faulty, id),
              std::vector<std::string>{"track 'sfx' key 0 (0 s): no sound 'Audio/gone.wav'"});
    EXPECT_EQ(timeline(*p.db, id), faulty);
    EXPECT_EQ(timelineProblems(*p.db, faulty),
              std::vector<std::string>{"track 'sfx' key 0 (0 s): no sound 'Audio/gone.wav'"});
    // The check asks only whether the path is a known asset, not of which kind, so a physics
    // material named as a sound gives no sentence.
    EXPECT_EQ(timelineProblems(*p.db, soundTimeline({"Physics/stone.physmat"})), std::vector<std::string>{});

    // An asset of another kind is refused before anything is written.
    const std::string stoneBytes = test::readText(p.assets / "Physics" / "stone.physmat");
    try {
        writeTimeline(*p.db, starter, stone);
        ADD_FAILURE() << "overwrote a physics material";
    } catch (const AssetError& error) {
        EXPECT_EQ(error.kind, AssetError::Kind::noSuchAsset);
    }
    // Comparing the bytes shows that the refusal came before the file was touched.
    EXPECT_EQ(test::readText(p.assets / "Physics" / "stone.physmat"), stoneBytes);
    // An ID the database doesn't know is refused with an AssetError as well.
    EXPECT_THROW(writeTimeline(*p.db, starter, AssetID(5, 5)), AssetError);

    test::writeText(file, R"({"duration": "long"})");
    // No refresh comes between, so reading follows the file's present content and answers nothing
    // when it can't be parsed.
    EXPECT_EQ(timeline(*p.db, id), std::nullopt);
    // The damaged file keeps its ID, so a rewrite can replace it. The empty result means the new
    // content has no problems.
    const std::vector<std::string> failed = writeTimeline(*p.db, starter, id);
    EXPECT_EQ(failed, std::vector<std::string>{});
    EXPECT_EQ(timeline(*p.db, id), starter);
}

TEST(TimelineAssets, APackServesTheSameTimeline) {
    const Timeline starter = Timeline::starter(4);
    const std::string bytes = starter.fileData();
    AssetPackFormat::Writer writer;
    const AssetID id(7, 7), other(8, 8);
    // Both entries carry the same timeline bytes and differ in path and kind. The bytes go to the
    // writer first, because each entry keeps what add() returns and finish() needs the complete
    // manifest.
    AssetPackManifest::Asset entry{id, "Cutscenes/Intro.timeline", "timeline", std::nullopt, std::nullopt, {}, {},
                                   writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    AssetPackManifest::Asset otherEntry{other, "Physics/stone.physmat", "physmat", std::nullopt, std::nullopt, {}, {},
                                        writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    AssetPackManifest manifest("Cutscenes", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry, otherEntry});
    ::testing::internal::CaptureStdout();
    // Standard output is captured while the pack is opened and then dropped, which keeps it out of
    // the test log.
    AssetDatabase db(std::make_shared<const AssetPack>(writer.finish(manifest), "cutscenes.pack", true));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(timelineID(db, "Cutscenes/Intro.timeline"), id);
    EXPECT_EQ(timeline(db, id), starter);
    // The recorded kind decides here, not the content: these bytes would parse as a timeline.
    EXPECT_EQ(timeline(db, other), std::nullopt);
}
