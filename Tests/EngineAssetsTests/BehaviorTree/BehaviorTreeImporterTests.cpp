/*
 * Checks how behavior trees live in the asset database: their import, lookup by key, creation,
 * rewriting and reading from a pack. The project tests work on real files in a scratch folder,
 * where files written by hand need a refresh() before they have records, while
 * createBehaviorTree() returns a usable id at once. The readers answer with empty optionals for
 * keys or contents that are no tree, whereas creating and writing throw, and errorText() turns
 * those throws into comparable messages.
 */
#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Validation.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace behavior_importer_test {

namespace fs = std::filesystem;

// A tree that can be decoded and written but has exactly one validation issue: its root lists a
// child that does not exist.
BehaviorTree danglingTree() {
    BehaviorTree tree;
    tree.root = "root";
    tree.nodes = {BehaviorNode("root", BehaviorNodeKind::sequence, "", {"gone"})};
    return tree;
}

// Uses the built-in importers, so files are assigned their kinds by extension.
struct TreeProject : test::ScratchProject {
    TreeProject() : ScratchProject(AssetImporterRegistry::builtIn()) {}
};

std::string errorText(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    // Returned when nothing was thrown, so a missing failure shows up as a text mismatch.
    return "no error";
}

} // namespace behavior_importer_test

using namespace behavior_importer_test;

TEST(BehaviorTreeImporter, IssuesBecomeWarningsAndOtherJSONFails) {
    const AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    const AnyAssetImporter* importer = registry.importerForExtension("behavior");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->name, "behavior");
    EXPECT_EQ(importer->version, 1);

    ImportContext context;
    // The earlier warning shows that the importer appends to the list instead of replacing it.
    context.warnings = {"earlier"};
    BehaviorTree tree = danglingTree();
    // Adds an issue of the whole tree to the one danglingTree() has in a node.
    tree.root = "missing";
    ImportedAsset asset = BehaviorTreeImporter::importBytes(tree.fileData(), context);
    // The import produces no objects, so its visible result here is the warnings.
    EXPECT_TRUE(asset.objects.empty());
    EXPECT_EQ(asset.main, std::nullopt);
    std::vector<std::string> expected{"earlier"};
    // Building the list from validate() also fixes the order: the warnings must follow the issues
    // as reported.
    for (const BehaviorTreeIssue& issue : tree.validate()) expected.push_back(issue.description());
    EXPECT_EQ(context.warnings, expected);
    // One issue of the tree as a whole, one of a node.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "root 'missing' is not a node"), expected.end());
    EXPECT_NE(std::find(expected.begin(), expected.end(), "node 'root': no child node 'gone'"), expected.end());

    // The decoder's own message is fetched first, because the importer must pass it on unchanged
    // behind its prefix.
    const std::string decoderText = errorText([] { BehaviorTree::fromFileData("[1, 2]"); });
    ImportContext refused;
    refused.warnings = {"earlier"};
    EXPECT_EQ(errorText([&] { BehaviorTreeImporter::importBytes("[1, 2]", refused); }),
              "Couldn't read the file: not a behavior tree: " + decoderText);
    // A refused import leaves the warnings as they were.
    EXPECT_EQ(refused.warnings, std::vector<std::string>{"earlier"});
}

TEST(BehaviorTreeAssets, KeysResolveThroughTheRecordsOnly) {
    TreeProject p;
    const BehaviorTree guard = BehaviorTree::preset(BehaviorPreset::guardian);
    const AssetID id = createBehaviorTree(*p.db, guard, "ai/guard.behavior");
    // This file really exists next to the ai folder, so the keys "../x.behavior" and
    // "ai/../x.behavior" below test that paths are not normalized into a match.
    test::writeText(p.assets / "x.behavior", guard.fileData());
    test::writeText(p.assets / "Textures" / "wall.png", "not a picture");
    // Files written directly to disk get their records here; without it the lookup of the
    // picture's id would find nothing.
    p.db->refresh();
    const AssetID wall = p.db->idForPath("Textures/wall.png").value();

    const std::string reference = AssetReference(id).description();
    struct Case {
        std::string key;
        std::optional<AssetID> id;
    };
    // One leading "Assets/" is optional, but a second is not stripped. The part after "#" in a
    // reference does not affect which tree is found. Letter case counts, even in the extension.
    for (const Case& c : std::vector<Case>{
             {"Assets/ai/guard.behavior", id},
             {"ai/guard.behavior", id},
             {reference, id},
             {reference + "#part", id},
             {"/ai/guard.behavior", std::nullopt},
             {"Assets/Assets/ai/guard.behavior", std::nullopt},
             {"../x.behavior", std::nullopt},
             {"ai/../x.behavior", std::nullopt},
             {"ai/guard.Behavior", std::nullopt},
             {"asset:nonsense", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(behaviorTreeID(*p.db, c.key), c.id) << c.key;
        // A revision exists exactly when the key resolves, so callers can test either one.
        EXPECT_EQ(behaviorTreeRevision(*p.db, c.key).has_value(), c.id.has_value()) << c.key;
    }
    std::optional<BehaviorTreeWithRevision> read = behaviorTree(*p.db, "ai/guard.behavior");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tree, guard);
    EXPECT_EQ(read->revision, behaviorTreeRevision(*p.db, "ai/guard.behavior"));
    EXPECT_GT(read->revision, 0);
    EXPECT_EQ(behaviorTreeContents(*p.db, id), guard);

    // A texture is no tree, by any reader.
    for (const std::string& key : {std::string("Textures/wall.png"), AssetReference(wall).description()}) {
        EXPECT_EQ(behaviorTreeID(*p.db, key), std::nullopt) << key;
        EXPECT_EQ(behaviorTreeRevision(*p.db, key), std::nullopt) << key;
        EXPECT_FALSE(behaviorTree(*p.db, key).has_value()) << key;
    }
    EXPECT_FALSE(isBehaviorTree(*p.db, wall));
    EXPECT_EQ(behaviorTreeContents(*p.db, wall), std::nullopt);

    // Unreadable contents read as none.
    test::writeText(p.assets / "ai" / "guard.behavior", "{\"nodes\": 3}");
    // The text is valid JSON, but nodes is not a list. The id is still known, and the contents are
    // read anew with no refresh() in between.
    EXPECT_EQ(behaviorTreeContents(*p.db, id), std::nullopt);
    EXPECT_FALSE(behaviorTree(*p.db, "ai/guard.behavior").has_value());
}

TEST(BehaviorTreeAssets, ReferencesListByPath) {
    TreeProject p;
    EXPECT_TRUE(behaviorTreeReferences(*p.db).empty());
    // Created in reverse order, so a list in creation order would fail. The timeline file added
    // below is an asset of another kind and must not appear.
    const AssetID late = createBehaviorTree(*p.db, BehaviorTree(), "zoo/b.behavior");
    const AssetID early = createBehaviorTree(*p.db, BehaviorTree(), "ai/a.behavior");
    test::writeText(p.assets / "m.timeline", "{}");
    p.db->refresh();
    EXPECT_EQ(behaviorTreeReferences(*p.db), (std::vector<AssetReference>{AssetReference(early), AssetReference(late)}));
}

TEST(BehaviorTreeAssets, CreateAndWriteRefuseWithoutTouchingFiles) {
    TreeProject p;
    const BehaviorTree guard = BehaviorTree::preset(BehaviorPreset::guardian);
    // The folders deep and er do not exist yet and are made along the way.
    const AssetID id = createBehaviorTree(*p.db, guard, "deep/er/guard.behavior");
    const fs::path file = p.assets / "deep" / "er" / "guard.behavior";
    const std::string written = test::readText(file);
    EXPECT_EQ(written, guard.fileData());

    EXPECT_EQ(errorText([&] { createBehaviorTree(*p.db, BehaviorTree(), "deep/er/guard.behavior"); }),
              "Assets/deep/er/guard.behavior already exists");
    EXPECT_EQ(test::readText(file), written);
    EXPECT_EQ(errorText([&] { createBehaviorTree(*p.db, BehaviorTree(), "../outside.behavior"); }),
              "'../outside.behavior' isn't a valid path inside Assets/");
    EXPECT_FALSE(fs::exists(p.tmp.path() / "Game" / "outside.behavior"));
    // Another kind's extension is refused before anything is written.
    EXPECT_EQ(errorText([&] { createBehaviorTree(*p.db, BehaviorTree(), "ai/guard.json"); }), "No asset ai/guard.json");
    EXPECT_FALSE(fs::exists(p.assets / "ai" / "guard.json"));

    // An id that belongs to no asset in this project.
    const AssetID unknown(5, 5);
    EXPECT_EQ(errorText([&] { writeBehaviorTree(*p.db, guard, unknown); }), "No asset " + unknown.description());

    const int64_t before = behaviorTreeRevision(*p.db, "deep/er/guard.behavior").value();
    // Issues do not stop a write. The tree is stored as given and its issues are returned as
    // warnings.
    EXPECT_EQ(writeBehaviorTree(*p.db, danglingTree(), id), std::vector<std::string>{"node 'root': no child node 'gone'"});
    EXPECT_EQ(behaviorTreeContents(*p.db, id), danglingTree());
    // The revision must grow with a write, since it is what tells a holder of an older tree that
    // the contents changed.
    EXPECT_GT(behaviorTreeRevision(*p.db, "deep/er/guard.behavior").value(), before);
}

TEST(BehaviorTreeAssets, APackServesTreesAtRevisionZero) {
    const BehaviorTree guard = BehaviorTree::preset(BehaviorPreset::guardian);
    const std::string bytes = guard.fileData();
    // The bytes go in first, because the manifest entries keep what add() returns. finish() comes
    // last and takes the completed manifest.
    AssetPackFormat::Writer writer;
    const AssetID id(7, 7), other(8, 8);
    AssetPackManifest::Asset entry{id, "ai/guard.behavior", "behavior", std::nullopt, std::nullopt, {}, {},
                                   writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    // Holds the same tree bytes under another kind. The readers must refuse it by its record, as
    // the contents alone would decode.
    AssetPackManifest::Asset otherEntry{other, "Physics/stone.physmat", "physmat", std::nullopt, std::nullopt, {}, {},
                                        writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    AssetPackManifest manifest("AI", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry, otherEntry});
    ::testing::internal::CaptureStdout();
    AssetDatabase db(std::make_shared<const AssetPack>(writer.finish(manifest), "ai.pack", true));
    ::testing::internal::GetCapturedStdout();
    // Zero is a real revision here and differs from an empty optional, which means that the key is
    // no tree. Callers must test has_value() and not the number.
    EXPECT_EQ(behaviorTreeRevision(db, "Assets/ai/guard.behavior"), 0);
    std::optional<BehaviorTreeWithRevision> read = behaviorTree(db, "ai/guard.behavior");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tree, guard);
    EXPECT_EQ(read->revision, 0);
    EXPECT_EQ(behaviorTreeContents(db, id), guard);
    EXPECT_EQ(behaviorTreeRevision(db, "Physics/stone.physmat"), std::nullopt);
    EXPECT_EQ(behaviorTreeContents(db, other), std::nullopt);
    EXPECT_EQ(behaviorTreeReferences(db), std::vector<AssetReference>{AssetReference(id)});
}
