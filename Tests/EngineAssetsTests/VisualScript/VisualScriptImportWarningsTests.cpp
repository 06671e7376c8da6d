/*
 * Checks that faults in a script become import warnings and don't fail the import. Structural
 * faults come from importBytes, which needs only the bytes; node faults come from
 * mainActorWarnings, which takes an asset id and a database to read from. The first test also runs
 * both passes through a project on disk, and the second reads the same script from a pack built in
 * memory.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace import_warnings_test {

// A dangling link (structural), an unknown type (a node issue) and an
// unused pure node (info: never a warning).
constexpr const char* faultyScript = R"({
  "nodes": [{"id": "s", "type": "event.start"}, {"id": "l", "type": "debug.log"},
            {"id": "m", "type": "math.add"}, {"id": "u", "type": "nope"}],
  "links": [{"from": "s.out", "to": "l.in"}, {"from": "l.out", "to": "ghost.in"}]
})";

// Kept apart from the node warnings because each pass must report its own kind alone; the tests
// compare whole lists, so a warning from the other pass would fail them.
const std::vector<std::string> structuralWarnings{"link l.out \u2192 ghost.in: no node 'ghost'"};
const std::vector<std::string> nodeWarnings{"node u: unknown node type 'nope'"};

} // namespace import_warnings_test

using namespace import_warnings_test;

TEST(VisualScriptImportWarnings, IssuesBecomeWarningsAndTheImportSucceeds) {
    // Structural issues on the importing thread, from the bytes alone.
    ImportContext context;
    context.assetPath = "Scripts/door.vscript";
    EXPECT_TRUE(VisualScriptImporter::importBytes(faultyScript, context).objects.empty());
    EXPECT_EQ(context.warnings, structuralWarnings);

    // Through the pipeline's worker threads, then the main-thread pass.
    JobSystem jobs(2);
    // Locals go in reverse order, so this test's hold on the database ends before the folder is
    // removed and before the job system it points to is destroyed.
    test::TemporaryFolder tmp;
    const Project project = Project::create(tmp.path() / "Game");
    test::writeText(project.root / "Assets" / "Scripts" / "door.vscript", faultyScript);
    test::writeText(project.root / "Assets" / "Scripts" / "clean.vscript",
                    R"({"nodes": [{"id": "s", "type": "event.start"}]})");
    auto db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn(), &jobs);
    std::vector<std::string> reported;
    // Reports are appended, so it doesn't matter how many arrive. The callback has to be set
    // before scan, or early warnings could be missed.
    db->onChange = [&](const AssetScanReport& report) {
        reported.insert(reported.end(), report.warnings.begin(), report.warnings.end());
    };
    db->scan();
    db->refreshAsync();
    // The reported list is complete only once the jobs are done, so a timeout ends the test here.
    ASSERT_TRUE(db->waitForAll(20));
    const AssetID door = db->idForPath("Scripts/door.vscript").value();
    // Order counts: the structural warning comes before the node warning, each with the asset's
    // path in front.
    std::vector<std::string> expected;
    for (const std::string& warning : structuralWarnings) expected.push_back("Scripts/door.vscript: " + warning);
    for (const std::string& warning : nodeWarnings) expected.push_back("Scripts/door.vscript: " + warning);
    EXPECT_EQ(reported, expected) << "the clean script adds none";
    // Called directly, the pass returns its warnings without the path. An id the database doesn't
    // know gives an empty list.
    EXPECT_EQ(VisualScriptImporter{}.mainActorWarnings(door, *db), nodeWarnings);
    EXPECT_EQ(VisualScriptImporter{}.mainActorWarnings(AssetID(5, 5), *db), std::vector<std::string>{});
}

TEST(VisualScriptImportWarnings, TheMainThreadPassReadsAMountedPack) {
    const std::string good = faultyScript;
    const std::string broken = "{ not json";
    AssetPackFormat::Writer writer;
    // The script bytes go to the writer while the two entries are built, so both must exist before
    // finish is called with the manifest.
    const AssetID id(7, 7), bad(8, 8);
    AssetPackManifest::Asset entry{id, "Scripts/door.vscript", "vscript", std::nullopt, std::nullopt, {}, {},
                                   writer.add(std::vector<uint8_t>(good.begin(), good.end()))};
    AssetPackManifest::Asset badEntry{bad, "Scripts/bad.vscript", "vscript", std::nullopt, std::nullopt, {}, {},
                                      writer.add(std::vector<uint8_t>(broken.begin(), broken.end()))};
    AssetPackManifest manifest("Scripts", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry, badEntry});
    ::testing::internal::CaptureStdout();
    AssetDatabase db(std::make_shared<const AssetPack>(writer.finish(manifest), "scripts.pack", true));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(VisualScriptImporter{}.mainActorWarnings(id, db), nodeWarnings);
    // Text that isn't JSON gives no warnings from this pass, and no exception either.
    EXPECT_EQ(VisualScriptImporter{}.mainActorWarnings(bad, db), std::vector<std::string>{});
}
