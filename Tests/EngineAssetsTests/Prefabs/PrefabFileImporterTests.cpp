/*
 * Runs the prefab importer on small files written to a temporary folder and checks the single
 * asset object it returns. A scene file is recognised by its header and stored byte for byte,
 * whereas a variant file is decoded into its base and overrides, so a prefab holds one or the
 * other. Rejected input surfaces as an AssetError whose text is compared in full.
 */
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Prefabs/PrefabFileImporter.h"
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Each run overwrites the same source file, while the asset path is passed separately and needs no
// file behind it.
struct PrefabFileImport {
    test::TemporaryFolder tmp;
    ImportedAsset run(const std::string& text, const std::string& assetPath = "Props/crate.prefab") {
        std::filesystem::path source = tmp.path() / "source.prefab";
        writeFileAtomically(source, text);
        ImportContext context(AssetID(1, 1), source, assetPath, tmp.path() / "Artifacts", std::nullopt, {});
        return PrefabFileImporter().importAsset(context, {});
    }
    // Gives "ok" when the import succeeds, so a file that is wrongly accepted shows up as a text
    // mismatch.
    std::string failure(const std::string& text) {
        try {
            run(text);
            return "ok";
        } catch (const AssetError& error) {
            return error.what();
        }
    }
};

// The entities argument is pasted in as raw JSON, which lets a case supply entries that no world
// could load.
std::string sceneText(const std::string& format, int version, const std::string& entities) {
    return R"({"format": ")" + format + R"(", "version": )" + std::to_string(version) + R"(, "entities": )" + entities +
           "}";
}

TEST(PrefabFileImporter, SceneFilesAreCheckedByTheirHeaderAndKeptAsBytes) {
    PrefabFileImport import;
    ComponentRegistry::registerTypes<Name, Transform>();
    World world;
    world.spawn(Name("crate"), Transform());
    const std::string saved = world.save();
    ImportedAsset asset = import.run(saved);
    ASSERT_EQ(asset.objects.size(), 1u);
    EXPECT_EQ(asset.objects[0].id, "prefab");
    EXPECT_EQ(asset.objects[0].name, "crate");
    const PrefabAsset* prefab = asset.objects[0].value.prefab();
    ASSERT_NE(prefab, nullptr);
    // Comparing with the saved text proves the scene isn't decoded and written again on import.
    EXPECT_EQ(prefab->scene, std::vector<uint8_t>(saved.begin(), saved.end()));
    EXPECT_FALSE(prefab->variant);
    EXPECT_TRUE(prefab->roots.empty());

    // Entries are counted, not decoded; older versions and the former tag pass.
    for (const std::string& text : {sceneText("Quarn.Scene", 1, "[42]"), sceneText("Velkor.Scene", 0, "[{}]")})
        EXPECT_TRUE(import.run(text).objects[0].value.prefab()->scene) << text;

    const std::string unreadable = "Couldn't read the file: ";
    // Version 2 gets past the version check, as the empty list shows by failing later for its lack
    // of entities; version 3 is refused. A missing entity list or a version given as a string
    // counts as a wrong header.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {sceneText("Quarn.Scene", 3, "[{}]"), "written by a newer engine"},
        {sceneText("Quarn.Scene", 2, "[]"), "the prefab has no entities"},
        {sceneText("Quarn.Material", 1, "[{}]"), "not a prefab (scene file)"},
        {R"({"format": "Quarn.Scene", "version": 2})", "not a prefab (scene file)"},
        {R"({"format": "Quarn.Scene", "version": "2", "entities": [{}]})", "not a prefab (scene file)"},
        {"not json", "not a prefab (scene file)"},
        {"[1, 2]", "not a prefab (scene file)"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(import.failure(text), unreadable + message) << text;
}

TEST(PrefabFileImporter, VariantFilesGiveTheVariantOnly) {
    PrefabFileImport import;
    PrefabVariant variant;
    variant.base = AssetReference(AssetID(5, 6));
    // The bytes come from the variant's own writer, so this also checks that writer and importer
    // agree.
    std::vector<uint8_t> bytes = variant.fileData();
    ImportedAsset asset = import.run(std::string(bytes.begin(), bytes.end()), "Props/crate.blue.prefab");
    const PrefabAsset* prefab = asset.objects[0].value.prefab();
    ASSERT_NE(prefab, nullptr);
    EXPECT_EQ(prefab->variant, variant);
    EXPECT_FALSE(prefab->scene);
    // The name comes from the asset path with just the last extension dropped, so
    // "crate.blue.prefab" gives "crate.blue".
    EXPECT_EQ(asset.objects[0].name, "crate.blue");
}

} // namespace
} // namespace quarn
