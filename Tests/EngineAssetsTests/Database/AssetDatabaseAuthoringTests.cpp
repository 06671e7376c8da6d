/*
 * Checks that animation graphs and materials survive the trip through the asset database: created
 * or written from a value, stored as text, imported, and read back equal. AuthoringProject
 * supplies a scratch project whose files the tests also edit directly, and errorOf turns a throw
 * into text that can be compared. One test covers round trips, warnings and refusals across
 * importers. The other covers input that cannot be stored, namely numbers that are not finite and
 * very deep nesting, and looks at the files on disk after a failure to show that nothing was lost.
 */
#include "EngineAssets/AnimationGraph/AnimationGraph.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A real project with the engine's importers.
struct AuthoringProject : test::ScratchProject {
    AuthoringProject() : ScratchProject(AssetImporterRegistry::builtIn()) {}

    std::string text(const std::string& path) const { return test::readText(assets / path); }
    // The refresh has to come before the lookup, since it is what gives the new file its id. A
    // file whose import fails gets an id as well, which the tests of broken files depend on; with
    // no id at all, value() throws and the test fails.
    AssetID write(const std::string& path, const std::string& text) {
        test::writeText(assets / path, text);
        db->refresh();
        return db->idForPath(path).value();
    }
};

// A body that returns normally gives the marker text, so a missing throw shows up as a failed
// comparison and does not pass unseen. What isn't a std::exception passes through.
template <class Body> std::string errorOf(Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// The one state has no clip, which is allowed but earns a warning; the round-trip test sets and
// resets the clip to switch that warning off and on.
AnimationGraph idleGraph() {
    AnimationGraph graph;
    graph.states.emplace_back();
    graph.states[0].name = "Idle";
    graph.initialState = "Idle";
    return graph;
}

// The node's type is left to the caller, so one shape serves known and unknown types. The
// roughness of 0.25 differs from the default 0.5, so a parameter lost on the way would break the
// equality.
MaterialAsset graphMaterial(const std::string& nodeType) {
    MaterialAsset material;
    material.roughness = 0.25f;
    material.graph = MaterialGraph({MaterialGraphNode("n", nodeType)}, {{"baseColor", JSONValue("n")}});
    return material;
}

TEST(AssetDatabaseAuthoring, AnimationGraphsAndMaterialsRoundTripThroughTheirFiles) {
    AuthoringProject p;
    AnimationGraph graph = idleGraph();
    const AssetID hero = p.db->createAnimationGraph(graph, "Characters/hero.animgraph");
    EXPECT_EQ(p.text("Characters/hero.animgraph"), graph.fileData());
    EXPECT_EQ(p.db->animationGraph(hero), graph);
    graph.states[0].clip = "idle";
    // The write answers with the warnings of the graph it wrote, so an empty list means it had
    // none.
    EXPECT_EQ(p.db->writeAnimationGraph(graph, hero), std::vector<std::string>());
    EXPECT_EQ(p.db->animationGraph(hero), graph);
    graph.states[0].clip.reset();
    EXPECT_EQ(p.db->writeAnimationGraph(graph, hero), std::vector<std::string>{"state 'Idle' has no clip"});

    MaterialAsset material;
    // These fractions are powers of two, exact in a float, so the comparison after reading needs
    // no tolerance.
    material.baseColor = vec4(0.5f, 0.25f, 0.125f, 1);
    const AssetID brick = p.db->createMaterial(material, "Materials/brick.material");
    const std::vector<uint8_t> bytes = AssetDatabase::materialFileData(material);
    EXPECT_EQ(p.text("Materials/brick.material"), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_EQ(p.db->materialFile(brick), material);
    EXPECT_EQ(p.db->material(AssetReference(brick))->baseColor, material.baseColor);

    // A graph with a node of no known type: its warnings before and after writing.
    const MaterialAsset warped = graphMaterial("warp");
    const std::vector<std::string> warnings = p.db->materialGraphWarnings(warped);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "node 'n': unknown type 'warp'"), warnings.end());
    // An unknown node type is a warning and not an error: the write goes through, answers the same
    // list that could be asked for beforehand, and the graph is kept as it was given.
    EXPECT_EQ(p.db->writeMaterialFile(warped, brick), warnings);
    EXPECT_EQ(p.db->materialFile(brick)->graph, warped.graph);
    EXPECT_TRUE(p.db->materialGraphWarnings(material).empty());
    // Written over the file that held the warped graph. The equality below shows that a write
    // replaces the whole material and leaves no graph behind.
    p.db->writeMaterial(material, brick);
    EXPECT_EQ(p.db->materialFile(brick), material);

    // A reference text names its texture as it is; a path is looked up.
    MaterialAsset textured = graphMaterial("texture");
    // The space in front, the tab behind and the "Assets/" prefix do not hinder the lookup, and
    // the path of a material passes without a warning too.
    textured.graph->nodes[0].set("texture", JSONValue(" Assets/Materials/brick.material\t"));
    EXPECT_TRUE(p.db->materialGraphWarnings(textured).empty());

    // Each kind reads and writes only its own importer's assets.
    EXPECT_EQ(p.db->animationGraph(brick), std::nullopt);
    EXPECT_EQ(p.db->materialFile(hero), std::nullopt);
    // Taken before the refused calls, so that the comparisons after them can show that both files
    // kept their bytes.
    const std::string graphFile = p.text("Characters/hero.animgraph");
    const std::string materialFile = p.text("Materials/brick.material");
    EXPECT_EQ(errorOf([&] { p.db->writeAnimationGraph(graph, brick); }), AssetError::noSuchAsset(brick.description()).what());
    EXPECT_EQ(errorOf([&] { p.db->writeMaterialFile(material, hero); }), AssetError::noSuchAsset(hero.description()).what());
    EXPECT_EQ(errorOf([&] { p.db->writeMaterial(material, hero); }), AssetError::noSuchAsset(hero.description()).what());
    // A create has no id to name yet, so its error carries the path, where the writes above carry
    // the id. The extension decides which kind may be made there.
    EXPECT_EQ(errorOf([&] { p.db->createAnimationGraph(graph, "Materials/other.material"); }),
              AssetError::noSuchAsset("Materials/other.material").what());
    EXPECT_EQ(errorOf([&] { p.db->createMaterial(material, "Characters/other.animgraph"); }),
              AssetError::noSuchAsset("Characters/other.animgraph").what());
    EXPECT_EQ(p.text("Characters/hero.animgraph"), graphFile);
    EXPECT_EQ(p.text("Materials/brick.material"), materialFile);
    EXPECT_FALSE(fs::exists(p.assets / "Materials/other.material"));
    EXPECT_FALSE(fs::exists(p.assets / "Characters/other.animgraph"));
}

// Numbers that are not finite never reach a material file or the renderer,
// and deep files neither crash a read nor an import.
TEST(AssetDatabaseAuthoring, MaterialsWithNaNOrDeepNestingFailClearlyAndLoseNothing) {
    AuthoringProject p;
    MaterialAsset plain;
    const AssetID brick = p.db->createMaterial(plain, "Materials/brick.material");
    const std::string before = p.text("Materials/brick.material");

    MaterialAsset rough = plain;
    rough.roughness = std::numeric_limits<float>::quiet_NaN();
    MaterialAsset glowing = plain;
    glowing.emissiveColor = vec3(0, std::numeric_limits<float>::infinity(), 0);
    MaterialAsset graphed = graphMaterial("value");
    graphed.graph->nodes[0].set("value", JSONValue(std::nan("")));
    struct Case {
        const MaterialAsset& material;
        std::string key;
    };
    // The key is the dotted path to the bad number, with list positions counted from 0: the
    // infinity in vec3(0, inf, 0) is at "emissiveColor.1". The three cases cover a single number,
    // a vector's component and a value inside the graph.
    for (const Case& c : {Case{rough, "roughness"}, Case{glowing, "emissiveColor.1"}, Case{graphed, "graph.nodes.0.value"}}) {
        SCOPED_TRACE(c.key);
        const std::string message = "Material parameter '" + c.key + "' is not finite";
        EXPECT_EQ(errorOf([&] { AssetDatabase::materialFileData(c.material); }), message);
        EXPECT_EQ(errorOf([&] { p.db->writeMaterialFile(c.material, brick); }), message);
        // The check must come before any file is made, or the failed create would leave an empty
        // or partial new.material for the next refresh to find.
        EXPECT_EQ(errorOf([&] { p.db->createMaterial(c.material, "Materials/new.material"); }), message);
        EXPECT_EQ(p.text("Materials/brick.material"), before);
        EXPECT_FALSE(fs::exists(p.assets / "Materials/new.material"));
    }

    // Written by hand, such a file fails its import by name and stays.
    std::string nanText = before;
    // JSON has no literal for NaN, so the file spells it as a string. The 17 is the length of the
    // replaced text: 11 for the quoted key, 3 for the colon with its spaces, 3 for the number. If
    // the encoder's spacing changes, find fails and replace throws.
    nanText.replace(nanText.find("\"roughness\" : 0.5"), 17, "\"roughness\" : \"nan\"");
    test::writeText(p.assets / "Materials/nan.material", nanText);
    AssetScanReport report = p.db->refresh();
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].message,
              "Couldn't read the file: Materials/nan.material: material parameter 'roughness' is not finite");
    // The failed import still leaves an id, but neither the loaded material nor the file's
    // contents can be had through it.
    const AssetID nan = p.db->idForPath("Materials/nan.material").value();
    EXPECT_FALSE(p.db->material(AssetReference(nan)));
    EXPECT_EQ(p.db->materialFile(nan), std::nullopt);
    EXPECT_EQ(p.text("Materials/nan.material"), nanText);

    // 10,000 levels inside a graph field: the import stops at the nesting
    // its stored form may have, and the file reads as no material, since its
    // value could not be written back. Set in code, such a value compiles
    // with warnings and its write stops at the encoder's nesting, with
    // nothing written. At a parameter's place it fails the read as well.
    std::string deep = "1";
    for (int level = 0; level < 10'000; ++level) deep = "[" + deep + "]";
    const std::string nestedText =
        R"({"graph": {"nodes": [{"id": "n", "type": "value", "value": )" + deep + R"(}], "output": {"baseColor": "n"}}})";
    test::writeText(p.assets / "Materials/nested.material", nestedText);
    report = p.db->refresh();
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].path, "Materials/nested.material");
    EXPECT_NE(report.errors[0].message.find("nesting deeper than"), std::string::npos) << report.errors[0].message;
    const AssetID nested = p.db->idForPath("Materials/nested.material").value();
    EXPECT_EQ(p.db->materialFile(nested), std::nullopt);
    // A readable file of the same shape is needed, because the nested one gives no material whose
    // graph could be changed in code.
    const AssetID shallow = p.write(
        "Materials/shallow.material",
        R"({"graph": {"nodes": [{"id": "n", "type": "value", "value": 1}], "output": {"baseColor": "n"}}})");
    std::optional<MaterialAsset> read = p.db->materialFile(shallow);
    ASSERT_TRUE(read && read->graph);
    read->graph->nodes.at(0).set("value", JSONValue::parse(deep));
    EXPECT_FALSE(p.db->materialGraphWarnings(*read).empty());
    // The target is the file that is nested too deeply itself, so the comparison below proves that
    // a write stopped in the encoder leaves the old bytes alone.
    EXPECT_TRUE(errorOf([&] { p.db->writeMaterialFile(*read, nested); }).starts_with("nesting deeper than"));
    EXPECT_EQ(p.text("Materials/nested.material"), nestedText);
    // Here the depth sits in a plain parameter and not in the graph, so the read has to cope with
    // it on another route.
    const AssetID broken = p.write("Materials/broken.material", R"({"baseColor": )" + deep + "}");
    EXPECT_EQ(p.db->materialFile(broken), std::nullopt);
    EXPECT_FALSE(p.db->material(AssetReference(broken)));

    // The graph reader bounds its own nesting: a deep graph file reads as none.
    const AssetID deepGraph = p.write("Characters/deep.animgraph", R"({"states": )" + deep + "}");
    EXPECT_EQ(p.db->animationGraph(deepGraph), std::nullopt);
}

} // namespace
} // namespace quarn
