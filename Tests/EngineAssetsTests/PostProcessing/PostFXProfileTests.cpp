/*
 * The tests write .postfx files into a scratch project and check both ends: the prefab the import
 * makes, whose root node carries the settings, and the file's own text read back through postFX.
 * The two can differ, because the import swaps a known lut path for an asset reference while the
 * file keeps what was typed. Values out of range give warnings and still import; text that can't
 * be decoded lands in the scan report's errors. Files written straight to disk need a refresh
 * before the database is asked about them, while createPostFX and writePostFX are checked without
 * one. The path rule test calls the importer directly, with its own context.
 */
#include "EngineAssets/PostProcessing/PostFXImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
namespace fs = std::filesystem;

namespace postfx_profile_test {

struct ProfileProject : test::ScratchProject {
    /// The settings the imported prefab's root carries.
    std::optional<PostProcessSettings> imported(const std::string& path) {
        // Goes through the path's id, so the file must have been seen by a refresh or made through
        // the database first.
        std::shared_ptr<const PrefabAsset> prefab = db->prefab(AssetReference(id(path)));
        // No prefab and no root both come back as nullopt, so a test that reads a field with ->
        // relies on the import having succeeded.
        if (!prefab || prefab->roots.empty()) return std::nullopt;
        return prefab->roots[0].postFX;
    }
    std::vector<std::string> warnings(const AssetScanReport& report, const std::string& path) const {
        return test::warningsAbout(report, path);
    }
};

// The caller names E and the compiler deduces F. An exception of another type isn't caught here
// and fails the test by escaping, while a call that throws nothing yields a text that no expected
// message equals.
template <typename E, typename F>
std::string failureText(F&& f) {
    try {
        f();
    } catch (const E& error) {
        return error.what();
    }
    return "(no failure)";
}

} // namespace postfx_profile_test

using namespace postfx_profile_test;

TEST(PostFXProfile, ImportsAsAOneNodePrefabWithItsWarnings) {
    ProfileProject p;
    // Two of these files import and three don't: broken JSON, a tone mapper name in the wrong
    // letter case, and valid JSON whose top level is a list.
    p.write("Looks/Plain.postfx", "{}");
    p.write("Looks/Loud.postfx", R"({"saturation": 3})");
    p.write("Looks/Text.postfx", "not json");
    p.write("Looks/Case.postfx", R"({"tonemapper": "ACES"})");
    p.write("Looks/List.postfx", "[1]");
    AssetScanReport report = p.db->refresh();

    EXPECT_EQ(p.warnings(report, "Looks/Plain.postfx"), std::vector<std::string>{});
    EXPECT_EQ(p.imported("Looks/Plain.postfx"), PostProcessSettings());
    std::shared_ptr<const ImportedAsset> asset = p.db->asset(p.id("Looks/Plain.postfx"));
    // The asserts stop the test here, because the lines after them dereference the asset and index
    // its objects.
    ASSERT_TRUE(asset);
    ASSERT_EQ(asset->objects.size(), 1u);
    // The id is "prefab/" plus the file name without folder and extension, so Looks/Plain.postfx
    // gives prefab/Plain.
    EXPECT_EQ(asset->objects[0].id, "prefab/Plain");
    EXPECT_EQ(asset->objects[0].name, "Plain");
    EXPECT_EQ(asset->main, "prefab/Plain");
    const PrefabAsset& prefab = *asset->objects[0].value.prefab();
    ASSERT_EQ(prefab.roots.size(), 1u);
    EXPECT_EQ(prefab.roots[0].name, "Plain");
    EXPECT_EQ(prefab.roots[0].transform, Transform());
    EXPECT_TRUE(prefab.roots[0].children.empty());
    EXPECT_FALSE(prefab.roots[0].mesh || prefab.roots[0].particles || prefab.scene || prefab.variant);

    EXPECT_EQ(p.warnings(report, "Looks/Loud.postfx"), std::vector<std::string>{"saturation 3.0 is outside 0...2"});
    // The value is kept as written: 3 isn't clamped to the limit of 2 that the warning names.
    EXPECT_EQ(p.imported("Looks/Loud.postfx")->saturation, 3);

    std::vector<std::string> failed;
    for (const AssetScanReport::Failure& failure : report.errors) {
        failed.push_back(failure.path);
        // The shared prefix is checked for each failure, the rest of the message for the list
        // alone.
        EXPECT_NE(failure.message.find("not a post-fx profile: "), std::string::npos) << failure.message;
        if (failure.path == "Looks/List.postfx") {
            EXPECT_NE(failure.message.find("not a post-fx profile: expected a JSON object"), std::string::npos)
                << failure.message;
        }
    }
    // Sorted so that the comparison doesn't depend on the order in which the scan reports
    // failures.
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"Looks/Case.postfx", "Looks/List.postfx", "Looks/Text.postfx"}));

    AssetImporterRegistry builtIn = AssetImporterRegistry::builtIn();
    const AnyAssetImporter* importer = builtIn.importerForExtension("postfx");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->name, "postfx");
    // The version is pinned, so raising it in the importer means changing it here too.
    EXPECT_EQ(importer->version, 2);
}

TEST(PostFXProfile, ALUTPathBecomesAReferenceAndAMissingOneIsWatched) {
    ProfileProject p;
    // A size of 2 needs 2 x 2 x 2 = 8 rows, with red changing fastest.
    p.write("Grading/cold.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    // The blanks, the tab and the Assets/ prefix must all be dropped before the path can match
    // Grading/cold.cube.
    const std::string known = R"({"lut": " Assets/Grading/cold.cube\t"})";
    p.write("Looks/Day.postfx", known);
    p.write("Looks/Night.postfx", R"({"lut": " Assets/Grading/warm.cube "})");
    const std::string reference = R"({"lut": "asset:0123456789abcdef0123456789abcdef"})";
    p.write("Looks/Ref.postfx", reference);
    AssetScanReport report = p.db->refresh();

    EXPECT_EQ(p.imported("Looks/Day.postfx")->lut, AssetReference(p.id("Grading/cold.cube")).description());
    EXPECT_EQ(p.warnings(report, "Looks/Day.postfx"), std::vector<std::string>{});
    // The file keeps the text as written, and so does reading it back.
    EXPECT_EQ(test::readText(p.project.root / "Assets/Looks/Day.postfx"), known);
    EXPECT_EQ(postFX(*p.db, p.id("Looks/Day.postfx"))->lut, " Assets/Grading/cold.cube\t");
    // Text that is already a reference passes through unchanged, though no asset in this project
    // was given that id.
    EXPECT_EQ(p.imported("Looks/Ref.postfx")->lut, "asset:0123456789abcdef0123456789abcdef");

    // The warning shows the trimmed path, while the settings checked next keep the blanks.
    EXPECT_EQ(p.warnings(report, "Looks/Night.postfx"),
              std::vector<std::string>{"lut Assets/Grading/warm.cube: no such asset (a path under Assets/)"});
    EXPECT_EQ(p.imported("Looks/Night.postfx")->lut, " Assets/Grading/warm.cube ");
    const LibraryIndex::Entry* entry = p.db->libraryEntry(p.id("Looks/Night.postfx"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->dependencies);
    ASSERT_EQ(entry->dependencies->size(), 1u);
    // The missing file is recorded relative to Assets/, without blanks or prefix. This record is
    // what ties the profile to a file that doesn't exist yet.
    EXPECT_EQ((*entry->dependencies)[0].path, "Grading/warm.cube");

    // Adding the table imports the profile again.
    p.write("Grading/warm.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    // Night.postfx itself hasn't changed; only the watched path has. The warning goes and the lut
    // turns into a reference.
    report = p.db->refresh();
    EXPECT_EQ(p.warnings(report, "Looks/Night.postfx"), std::vector<std::string>{});
    EXPECT_EQ(p.imported("Looks/Night.postfx")->lut, AssetReference(p.id("Grading/warm.cube")).description());
}

TEST(PostFXProfile, ALUTTextOutsideThePathRulesIsNeverRead) {
    ProfileProject p;
    // This table is really on disk, so its refusal below can't be put down to a missing file.
    p.write("Grading/.hidden.cube", "LUT_3D_SIZE 2\n");
    p.write("Looks/Deep/Night.postfx", "{}");
    const fs::path source = p.project.root / "Assets/Looks/Deep/Night.postfx";
    // The list covers climbing out of Assets/, an absolute path, a doubled slash, a leading dot
    // folder, a hidden name and a trailing slash. Grading/../../x.cube goes down one folder and up
    // two, so it ends outside.
    for (std::string lut : {"../../../etc/passwd", "/etc/passwd", "Grading/../../x.cube", "Grading//warm.cube",
                            "./Grading/warm.cube", "Grading/.hidden.cube", "Grading/warm.cube/"}) {
        // Each round has a new context, so its warnings and dependencies belong to one text alone.
        // The path table is empty, so no path can resolve to an asset.
        ImportContext context(AssetID::random(), source, "Looks/Deep/Night.postfx", p.tmp.path() / "out", std::nullopt,
                              AssetPathTable());
        PostProcessSettings settings;
        settings.lut = lut;
        ImportedAsset asset = PostFXImporter::importBytes(settings.fileData(), context);
        EXPECT_EQ(context.warnings, std::vector<std::string>{"lut " + lut + ": no such asset (a path under Assets/)"})
            << lut;
        // A refused text must not be watched either, as watching would mean looking at the file it
        // names.
        EXPECT_TRUE(context.dependencyLog->all().empty()) << lut;
        EXPECT_EQ(asset.objects[0].value.prefab()->roots[0].postFX->lut, lut);
    }
    // A sound path is watched, climbing from the profile's folder.
    ImportContext context(AssetID::random(), source, "Looks/Deep/Night.postfx", p.tmp.path() / "out", std::nullopt,
                          AssetPathTable());
    PostProcessSettings settings;
    // This path is just as unknown to the empty table, but it keeps the rules, so it gets a
    // dependency where the others got none.
    settings.lut = "Grading/warm.cube";
    PostFXImporter::importBytes(settings.fileData(), context);
    std::vector<LibraryIndex::Dependency> dependencies = context.dependencyLog->all();
    ASSERT_EQ(dependencies.size(), 1u);
    EXPECT_EQ(dependencies[0].path, "Grading/warm.cube");
    // Nothing wrote this table here, and an absent file is recorded with size -1.
    EXPECT_EQ(dependencies[0].size, -1);
}

TEST(PostFXProfile, CreateReadAndRewrite) {
    ProfileProject p;
    PostProcessSettings look = presetSettings(PostFXPreset::noir);
    // The test doesn't make the nested folders itself; creating the profile has to.
    const AssetID id = createPostFX(*p.db, look, "Looks/New/Deep/Noir.postfx");
    EXPECT_EQ(p.db->path(id), "Looks/New/Deep/Noir.postfx");
    EXPECT_EQ(p.db->asset(id)->main, "prefab/Noir");
    EXPECT_EQ(postFX(*p.db, id), look);
    EXPECT_EQ(test::readText(p.project.root / "Assets/Looks/New/Deep/Noir.postfx"), look.fileData());
    EXPECT_EQ(p.imported("Looks/New/Deep/Noir.postfx"), look);

    EXPECT_EQ(failureText<AssetFileError>([&] { createPostFX(*p.db, PostProcessSettings(), "Looks/New/Deep/Noir.postfx"); }),
              "Assets/Looks/New/Deep/Noir.postfx already exists");
    // The refused call carried default settings, so finding noir here shows that the file wasn't
    // overwritten.
    EXPECT_EQ(postFX(*p.db, id), look);
    EXPECT_EQ(failureText<AssetFileError>([&] { createPostFX(*p.db, look, "../Out.postfx"); }),
              "'../Out.postfx' isn't a valid path inside Assets/");

    PostProcessSettings blurred = look;
    // A value out of range is returned as a warning and doesn't stop the write: both the file and
    // the prefab hold -1 afterwards.
    blurred.focusRange = -1;
    EXPECT_EQ(writePostFX(*p.db, blurred, id), std::vector<std::string>{"focusRange should be 0 or more"});
    EXPECT_EQ(postFX(*p.db, id), blurred);
    EXPECT_EQ(p.imported("Looks/New/Deep/Noir.postfx"), blurred);

    // A number where a name belongs makes the whole file undecodable, so reading gives nullopt.
    // Writing by id must still work, since it is how such a file is mended.
    p.write("Looks/New/Deep/Noir.postfx", R"({"tonemapper": 1})");
    p.db->refresh();
    EXPECT_EQ(postFX(*p.db, id), std::nullopt);
    const std::vector<std::string> mended = writePostFX(*p.db, look, id);
    EXPECT_EQ(mended, std::vector<std::string>{});
    EXPECT_EQ(postFX(*p.db, id), look);

    const AssetID unknown = AssetID::random();
    // An unknown id is an empty answer for a reader but an AssetError for a writer.
    EXPECT_EQ(postFX(*p.db, unknown), std::nullopt);
    EXPECT_EQ(failureText<AssetError>([&] { writePostFX(*p.db, look, unknown); }), "No asset " + unknown.description());
}
