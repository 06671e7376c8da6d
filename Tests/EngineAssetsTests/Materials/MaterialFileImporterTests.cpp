/*
 * Runs the material importer on files written to a temporary folder and checks the imported asset.
 * MaterialImport::run writes the text, sets up a context with a one-entry path table and calls the
 * importer; material() wraps it for assets that must import as one object. A material without a
 * graph must come back unchanged, while a graph has its texture texts rewritten as references and
 * overrules the slots.
 */
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Materials/MaterialFileImporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

MaterialGraphNode textureNode(std::string id, std::string texture) {
    return MaterialGraphNode(std::move(id), "texture", std::nullopt, {{"texture", JSONValue(std::move(texture))}});
}

// A graph whose base colour adds up every listed node, so each is read.
MaterialGraph graphReading(std::vector<MaterialGraphNode> nodes) {
    // There must be at least one node. With a, b and c the result is sum1 = a + b and sum2 = sum1
    // + c, and baseColor reads sum2; with one node it reads that node directly.
    std::string previous = nodes[0].id;
    // Taken before the loop, since the loop appends to the same vector.
    const std::size_t count = nodes.size();
    for (std::size_t i = 1; i < count; ++i) {
        std::string id = "sum" + std::to_string(i);
        nodes.emplace_back(id, "math", std::nullopt,
                           std::map<std::string, JSONValue, std::less<>>{{"a", JSONValue(previous)},
                                                                          {"b", JSONValue(nodes[i].id)}});
        previous = id;
    }
    return MaterialGraph(std::move(nodes), {{"baseColor", JSONValue(previous)}});
}

AssetReference textureAsset(uint64_t n) { return AssetReference(AssetID(0x70, n)); }

struct MaterialImport {
    test::TemporaryFolder tmp;
    // Replaced on each run, so warnings read after an import belong to that import alone.
    ImportContext context;

    ImportedAsset run(const std::string& text, const std::string& assetPath = "Materials/Bricks.material") {
        std::filesystem::path source = tmp.path() / "source.material";
        writeFileAtomically(source, std::vector<uint8_t>(text.begin(), text.end()));
        AssetPathTable paths(AssetPathTable::Map{{"Textures/a.png", AssetID(0x70, 1)}});
        context = ImportContext(AssetID(3, 3), source, assetPath, tmp.path() / "Artifacts", std::nullopt, paths);
        return MaterialFileImporter().importAsset(context, {});
    }
    MaterialAsset material(const MaterialAsset& written) {
        ImportedAsset asset = run(AssetJSON::encode(written));
        EXPECT_EQ(asset.objects.size(), 1u);
        EXPECT_EQ(asset.objects[0].id, "material");
        // The name comes from the asset path, Materials/Bricks.material, not from the file on
        // disk, which is called source.material.
        EXPECT_EQ(asset.objects[0].name, "Bricks");
        return *asset.objects[0].value.material();
    }
};

TEST(MaterialFileImporter, AMaterialWithoutGraphKeepsItsSlots) {
    MaterialImport import;
    MaterialAsset written;
    written.shading = ShadingModel::blinnPhong;
    written.texture = textureAsset(1);
    written.normalTexture = textureAsset(2);
    EXPECT_EQ(import.material(written), written);
    EXPECT_TRUE(import.context.warnings.empty());
    const AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    const AnyAssetImporter* importer = registry.importerForExtension("material");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->version, 2);
    EXPECT_THROW(import.run(R"({"texture": "nope"})"), DecodingError);
    EXPECT_THROW(import.run("not json"), std::exception);
}

TEST(MaterialFileImporter, GraphTexturesBecomeCanonicalAndFillTheSlots) {
    MaterialImport import;
    MaterialAsset written;
    written.shading = ShadingModel::blinnPhong;
    // Reference 9 is not in the graph, so it must be gone from both slots after the import.
    written.normalTexture = textureAsset(9);
    written.emissiveTexture = textureAsset(9);
    // Blanks around a reference are trimmed, including the ideographic space U+3000 that an
    // ASCII-only trim would leave.
    const std::string second = " \t" + textureAsset(2).description() + "\u3000";
    written.graph = graphReading({textureNode("a", "Assets/Textures/a.png"), textureNode("b", second),
                                  textureNode("c", "Assets/Textures/missing.png"), textureNode("d", "")});
    MaterialAsset read = import.material(written);
    ASSERT_TRUE(read.graph);
    EXPECT_EQ(read.graph->nodes[0]["texture"], JSONValue(textureAsset(1).description()));
    EXPECT_EQ(read.graph->nodes[1]["texture"], JSONValue(textureAsset(2).description()));
    // A path missing from the table stays as written, and so does an empty text; neither takes a
    // slot.
    EXPECT_EQ(read.graph->nodes[2]["texture"], JSONValue("Assets/Textures/missing.png"));
    EXPECT_EQ(read.graph->nodes[3]["texture"], JSONValue(""));
    EXPECT_EQ(read.shading, ShadingModel::pbr);
    EXPECT_EQ(read.texture, textureAsset(1));
    EXPECT_EQ(read.metallicRoughnessTexture, textureAsset(2));
    EXPECT_EQ(read.normalTexture, std::nullopt);
    EXPECT_EQ(read.occlusionTexture, std::nullopt);
    EXPECT_EQ(read.emissiveTexture, std::nullopt);

    // Seven textures: the first five fill the slots and the compiler warns.
    std::vector<MaterialGraphNode> seven;
    for (uint64_t n = 1; n <= 7; ++n) seven.push_back(textureNode("t" + std::to_string(n), textureAsset(n).description()));
    written.graph = graphReading(seven);
    MaterialAsset five = import.material(written);
    EXPECT_EQ(five.texture, textureAsset(1));
    // References fill the slots in reading order: 1 goes to the base colour, 5 to emissive, and 6
    // and 7 find no slot.
    EXPECT_EQ(five.emissiveTexture, textureAsset(5));
    EXPECT_FALSE(import.context.warnings.empty());
}

} // namespace
} // namespace quarn
