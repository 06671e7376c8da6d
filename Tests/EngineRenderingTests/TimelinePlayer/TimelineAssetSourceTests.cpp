/*
 * Checks where a timeline player system gets its timelines, sounds and effects: a fixed map, a
 * live asset database or a cooked pack. Each test hands a source to addTimelinePlayers and then
 * asks the returned system by key. The system's normalizations() counter tells a cached answer
 * from fresh work, so the number and order of lookups before each check matter.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Effects/VFXBuild.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Timeline/TimelineImporter.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace timeline_source_test {

/// One event key; an unsorted second key shows that timelines are normalised.
Timeline namedTimeline(const std::string& name) {
    // The late key goes in first, so finding the given name at keys[1] proves that the sorted form
    // was handed out. The database test relies on that index.
    TimelineKey late, early;
    late.time = 2;
    late.name = name;
    early.time = -1;
    early.name = "start";
    return Timeline(3, false, true, false, {TimelineTrack("e", TimelineTrackKind::event, "", "", false, {late, early})});
}

} // namespace timeline_source_test

using namespace timeline_source_test;

TEST(TimelineAssetSource, FixedTimelinesAreNormalisedAtEveryLookup) {
    World world;
    auto system = addTimelinePlayers(world, TimelineAssetSource::fixed({{"a", namedTimeline("a")}}));
    std::shared_ptr<const Timeline> first = system->timeline("a");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, namedTimeline("a").normalized());
    EXPECT_EQ(*system->timeline("a"), *first);
    // The two lookups of "a" count one each, so a fixed source caches nothing. The direct
    // normalized() call above is not the system's and adds nothing.
    EXPECT_EQ(system->normalizations(), 2);
    EXPECT_EQ(system->timeline("b"), nullptr);
    EXPECT_EQ(system->source.sound("Audio/door.wav"), std::nullopt);
    const std::string reference = "asset:0000000000000000000000000000000a";
    EXPECT_EQ(system->source.sound(reference), reference);
    EXPECT_EQ(system->source.effect(reference), std::nullopt);
}

TEST(TimelineAssetSource, ADatabaseSourceFollowsRevisions) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    auto db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    const AssetID id = createTimeline(*db, namedTimeline("first"), "Cutscenes/Intro.timeline");
    test::writeText(project.root / "Assets" / "Audio" / "door.wav", "not really a sound");
    db->refresh();
    World world;
    // Captured by reference and held apart from db, so that clearing it at the end takes the
    // database from the system while db keeps it alive.
    std::shared_ptr<AssetDatabase> current = db;
    auto system = addTimelinePlayers(world, [&current] { return current; });
    EXPECT_EQ(system->timeline("Assets/Cutscenes/Intro.timeline")->tracks[0].keys[1].name, "first");
    EXPECT_EQ(system->timeline(AssetReference(id).description())->tracks[0].keys[1].name, "first");
    system->timeline("Cutscenes/Intro.timeline");
    system->timeline("Cutscenes/Intro.timeline");
    // Three spellings of one asset are three cache keys: the Assets path, the reference and the
    // short path count 1, 2 and 3, and the repeat adds none.
    EXPECT_EQ(system->normalizations(), 3);  // once per key while the revision stays

    writeTimeline(*db, namedTimeline("second"), id);
    EXPECT_EQ(system->timeline("Cutscenes/Intro.timeline")->tracks[0].keys[1].name, "second");
    // Only the spelling asked for again is redone after the write, hence 3 + 1.
    EXPECT_EQ(system->normalizations(), 4);

    const AssetID door = db->idForPath("Audio/door.wav").value();
    EXPECT_EQ(system->source.sound("Assets/Audio/door.wav"), AssetReference(door).description());
    EXPECT_EQ(system->source.effect("Audio/door.wav"), std::nullopt);  // no prefab in it
    // An effect lasts as long as its description says.
    VFXBuild burst = *VFXBuild::preset("sparks");
    burst.duration = 2;
    db->createVFX(burst, "Effects/burst.vfx");
    const std::optional<TimelineEffect> effect = system->source.effect("Effects/burst.vfx");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->duration, 2);
    EXPECT_EQ(effect->prefab.roots[0].name, "burst");
    current = nullptr;
    // A timeline already cached must not outlive its database.
    EXPECT_EQ(system->timeline("Cutscenes/Intro.timeline"), nullptr);
}

TEST(TimelineAssetSource, APackIsReadAndNormalisedOncePerKey) {
    const std::string bytes = namedTimeline("packed").fileData();
    AssetPackFormat::Writer writer;
    // writer.add runs while the entry is initialised, so the data is in the writer before finish()
    // is called with the manifest.
    AssetPackManifest::Asset entry{AssetID(7, 7), "Cutscenes/Intro.timeline", "timeline", std::nullopt, std::nullopt,
                                   {}, {}, writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    AssetPackManifest manifest("Cutscenes", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry});
    ::testing::internal::CaptureStdout();
    auto db = std::make_shared<AssetDatabase>(std::make_shared<const AssetPack>(writer.finish(manifest), "c.pack", true));
    ::testing::internal::GetCapturedStdout();
    World world;
    auto system = addTimelinePlayers(world, [db] { return db; });
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(system->timeline("Cutscenes/Intro.timeline"));
        // The leading space finds the same asset but is a key of its own: ten lookups, two
        // normalisations.
        ASSERT_TRUE(system->timeline(" Cutscenes/Intro.timeline"));
    }
    EXPECT_EQ(system->normalizations(), 2);
}
