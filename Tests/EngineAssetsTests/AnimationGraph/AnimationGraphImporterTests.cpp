/*
 * Checks the path from animgraph bytes to a typed graph, first through the importer alone and then
 * through an AssetDatabase on a temporary project. The importer tests hand bytes and an
 * ImportContext to importBytes, then look at the returned asset and at the warnings left in the
 * context. Failures must arrive as an AssetError of kind unreadable, while graph problems are mere
 * warnings on a successful import. The database test needs a refresh after each file write before
 * it looks at the result.
 */
#include "EngineAssets/AnimationGraph/AnimationGraphCheck.h"
#include "EngineAssets/AnimationGraph/AnimationGraphImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Warnings can be seeded so that a test sees whether an import keeps what was already in the list.
ImportContext contextFor(std::string assetPath, std::vector<std::string> warnings = {}) {
    ImportContext context;
    context.assetPath = std::move(assetPath);
    context.warnings = std::move(warnings);
    return context;
}

// Gives back the error text of an import that is expected to fail, and checks on the way that the
// failure left the context's warnings as they were.
std::string unreadableText(std::string_view bytes) {
    ImportContext context = contextFor("Broken.animgraph", {"earlier"});
    try {
        AnimationGraphImporter::importBytes(bytes, context);
    } catch (const AssetError& error) {
        EXPECT_EQ(context.warnings, std::vector<std::string>{"earlier"});
        EXPECT_EQ(error.kind, AssetError::Kind::unreadable);
        return error.what();
    }
    // Reached when nothing was thrown. The word lacks the prefix the caller looks for, so an
    // unexpected success fails there.
    return "imported";
}

} // namespace

TEST(AnimationGraphImporter, NamesTheOneMainObjectAfterTheFile) {
    ImportContext context = contextFor("Characters/Hero Walk.animgraph", {"earlier"});
    ImportedAsset asset = AnimationGraphImporter::importBytes("{}", context);
    ASSERT_EQ(asset.objects.size(), 1u);
    // The id is a fixed prefix plus the file name without folder or extension, and the main object
    // is referred to by that same id.
    EXPECT_EQ(asset.objects[0].id, "animgraph/Hero Walk");
    EXPECT_EQ(asset.objects[0].name, "Hero Walk");
    EXPECT_EQ(asset.main, "animgraph/Hero Walk");
    ASSERT_NE(asset.objects[0].value.animationGraph(), nullptr);
    EXPECT_EQ(*asset.objects[0].value.animationGraph(), AnimationGraph());
    // The check's finding is appended after the seeded warning, and a graph without states still
    // imports.
    EXPECT_EQ(context.warnings, (std::vector<std::string>{"earlier", "the graph has no states"}));

    // A stem of nothing but spaces can't serve as an id, so the id falls back to "animgraph/0"
    // while the name keeps the spaces.
    ImportContext blank = contextFor("Characters/   .animgraph");
    ImportedAsset spaces = AnimationGraphImporter::importBytes("{}", blank);
    EXPECT_EQ(spaces.objects[0].id, "animgraph/0");
    EXPECT_EQ(spaces.objects[0].name, "   ");
}

TEST(AnimationGraphImporter, UndecodableFilesAreUnreadable) {
    for (const char* bytes : {"not json", R"({"states": 3})", "[]"})
        EXPECT_TRUE(unreadableText(bytes).starts_with("Couldn't read the file: not an animgraph file: ")) << bytes;

    // importAsset gets no bytes and has to read sourceURL, so a missing file must end in the same
    // error prefix as undecodable text.
    AnimationGraphImporter importer;
    ImportContext missing = contextFor("Gone.animgraph");
    missing.sourceURL = "/nonexistent-folder/Gone.animgraph";
    try {
        importer.importAsset(missing, {});
        ADD_FAILURE() << "a missing file imported";
    } catch (const AssetError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Couldn't read the file: not an animgraph file: "));
    }
}

TEST(AnimationGraphImporter, DatabaseImportsGraphsWithTheirWarningsAndReloadsThem) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    auto db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    const fs::path file = project.root / "Assets" / "Characters" / "Hero Walk.animgraph";
    test::writeText(file, R"({"states": [{"name": "Idle"}], "initialState": "Idle"})");
    AssetScanReport report = db->refresh();
    // The scan report puts the asset's path in front of the importer's warning.
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(),
                        "Characters/Hero Walk.animgraph: state 'Idle' has no clip"),
              report.warnings.end());

    const AssetID id = db->idForPath("Characters/Hero Walk.animgraph").value();
    std::shared_ptr<const ImportedAsset> asset = db->asset(id);
    ASSERT_TRUE(asset);
    const ImportedObject* object = asset->object(std::nullopt, AssetKind::animationGraph);
    ASSERT_TRUE(object && object->value.animationGraph());
    std::shared_ptr<const AnimationGraph> typed = db->animationGraph(AssetReference(id));
    ASSERT_TRUE(typed);
    EXPECT_EQ(*typed, *object->value.animationGraph());
    // This compares shared pointers, not graphs: a reference with the main object's id must yield
    // the very same instance as one without an id.
    EXPECT_EQ(db->animationGraph(AssetReference(id, "animgraph/Hero Walk")), typed);
    EXPECT_EQ(typed->states[0].name, "Idle");

    // Read before the file changes, since the test can only tell a reimport by comparing the two
    // revisions.
    const int64_t before = db->revision(id);
    test::writeText(file, R"({"states": [{"name": "Run", "clip": "run"}]})");
    db->refresh();
    EXPECT_NE(db->revision(id), before);
    ASSERT_TRUE(db->animationGraph(AssetReference(id)));
    EXPECT_EQ(db->animationGraph(AssetReference(id))->states[0].name, "Run");

    // A fresh database over the same Library rebuilds the graph from the stored artifacts.
    auto reopened = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
    reopened->refresh();
    ASSERT_TRUE(reopened->animationGraph(AssetReference(id)));
    EXPECT_EQ(*reopened->animationGraph(AssetReference(id)), *db->animationGraph(AssetReference(id)));
}
