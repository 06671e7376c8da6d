/*
 * Covers visual scripts from the graph in memory to the asset on disk or in a pack. The first
 * tests work on plain values: node ids within one body, the JSON of graph elements and of the
 * VisualScript component, and starting values made from a graph's variables. One test installs the
 * runtime in a World and removes it again. The rest use ScriptProject, a scratch project with a
 * real AssetDatabase, to look up, create, write and import script files, and finally read scripts
 * from a mounted pack without any project.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/VisualScript/VisualScriptAsset.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

VisualScriptNode bodyNode(std::string id, std::string type = "t") { return VisualScriptNode{std::move(id), std::move(type)}; }

// Returns the caught exception by copy, so a test can look at its kind and message afterwards. An
// exception of another type passes through and fails the test by itself. If nothing is thrown
// there is no value to return, so after recording the failure it throws to leave the test.
template <class Thrown>
Thrown thrownBy(const std::function<void()>& body) {
    try {
        body();
    } catch (const Thrown& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::runtime_error("nothing thrown");
}

// A project with the built-in importers: a texture and one script with a
// dangling link, which imports with a warning.
struct ScriptProject : test::ScratchProject {
    VisualScriptGraph door;

    ScriptProject() : ScratchProject(AssetImporterRegistry::builtIn()) {
        // A 4 by 4 image with 4 bytes per pixel, all 200. The encoder hands out its result in
        // pieces, which are joined here before the file is written.
        std::vector<uint8_t> pixels(4 * 4 * 4, 200), png;
        PNGEncoder::encode(4, 4, pixels, [&](std::span<const uint8_t> piece) { png.insert(png.end(), piece.begin(), piece.end()); });
        test::writeText(assets / "Textures/stone.png", std::string(png.begin(), png.end()));
        // The graph exists just in memory at this point; a test that needs the file calls
        // createVisualScript with it.
        door.nodes = {bodyNode("s", "event.start"), bodyNode("l", "debug.log")};
        door.links = {{"s.out", "l.in"}};
        // Runs after the texture is written, so the tests start with an asset of another kind
        // already known to the database.
        db->refresh();
    }
};

} // namespace

TEST(VisualScriptBody, NewIdsTakeTheFirstFreeNumberOfTheTypesLastPiece) {
    VisualScriptGraph graph;
    // "update02" and "update2x" are other ids than update2.
    graph.nodes = {bodyNode("update1"), bodyNode("update3"), bodyNode("update02"), bodyNode("update2x"),
                   bodyNode("multiply"), bodyNode("node1")};
    VisualScriptFunction function{"f"};
    function.nodes = {bodyNode("update1"), bodyNode("update2")};
    struct Row {
        const char* type;
        const char* id;
    };
    // The stem is the last non-empty piece between dots, without characters such as '-' and '+',
    // while letters and digits beyond ASCII stay. "a.my-node" thus gives "mynode", and "a.b.."
    // gives "b". When nothing is left the stem is "node", and since "node1" is taken the answer is
    // "node2". For "event.update" the ids update1 and update3 are taken, so the gap at 2 is used.
    for (const Row& row : std::vector<Row>{
             {"event.update", "update2"},
             {"math.multiply", "multiply1"}, // the number comes also when the bare stem is free
             {"", "node2"},
             {"...", "node2"},
             {"a.my-node", "mynode1"},
             {"a.b..", "b1"},
             {"a.-+", "node2"},
             {"x.\u00e9t\u00e9_\u0663", "\u00e9t\u00e9_\u06631"},
             {"plain", "plain1"},
         })
        EXPECT_EQ(VisualScriptBody(graph).uniqueNodeID(row.type), row.id) << row.type;
    // One body only: the function's own ids.
    EXPECT_EQ(VisualScriptBody(function).uniqueNodeID("event.update"), "update3");
    // The body is made from the node list of a temporary function, which lives until the end of
    // the full expression, so it may be used here but must not be kept.
    EXPECT_EQ(VisualScriptBody(VisualScriptFunction{}.nodes, {}).uniqueNodeID("event.update"), "update1");

    graph.nodes.push_back(bodyNode("update1", "second"));
    // The returned pointer leads into graph.nodes itself, so a body refers to the graph's nodes
    // and doesn't copy them. Adding a node can move the vector and leave older pointers dangling,
    // which is why the body and the pointer are taken anew after push_back. With two nodes called
    // "update1" the first is found.
    EXPECT_EQ(VisualScriptBody(graph).node("update1"), &graph.nodes[0]);
    EXPECT_EQ(VisualScriptBody(graph).nodeIndex("update1"), 0u);
    EXPECT_EQ(VisualScriptBody(graph).nodeIndex("update3"), 1u);
    // Numbers beyond the body's size are never needed, however they are spelled.
    VisualScriptGraph counted;
    // Five nodes can block at most five numbers, so a free one is found among 1 to 6. The last two
    // ids don't fit into 64 bits, and 18446744073709551617 would wrap around to 1 in unsigned
    // arithmetic, so they have to be handled without overflowing.
    for (const char* id : {"n1", "n2", "n3", "n99999999999999999999999", "n18446744073709551617"})
        counted.nodes.push_back(bodyNode(id));
    EXPECT_EQ(VisualScriptBody(counted).uniqueNodeID("n"), "n4");
    EXPECT_EQ(VisualScriptBody(graph).nodeIndex("Update3"), std::nullopt);
    EXPECT_EQ(VisualScriptBody(function).node("update2"), &function.nodes[1]);
}

TEST(VisualScriptBody, ElementsReadFromEmptyObjectsWriteOnlyTheirFixedKeys) {
    // A link may be read as a pair of strings, but it is written as an object with "from" and
    // "to", as checked below.
    VisualScriptGraph graph =
        VisualScriptGraph::fromFileData(R"({"nodes": [{}], "links": [["a.out", "b.in"]], "comments": [{}]})");
    EXPECT_EQ(graph.nodes[0], VisualScriptNode());
    EXPECT_EQ(graph.comments[0].width, 300);
    EXPECT_EQ(graph.comments[0].height, 160);
    const JSONValue tree = JSONValue::parse(graph.fileData());
    // Only the four fixed keys appear; an empty config leaves no key behind.
    EXPECT_EQ(*tree.member("nodes")->element(0), JSONValue::parse(R"({"id": "", "type": "", "x": 0, "y": 0})"));
    EXPECT_EQ(*tree.member("links")->element(0), JSONValue::parse(R"({"from": "a.out", "to": "b.in"})"));

    VisualScriptNode node;
    node.config = {{"variable", "speed"}, {"interval", 2}};
    EXPECT_EQ(node.configString("variable"), "speed");
    // A value of another type isn't converted to text: the number 2 gives no string, just as a
    // missing key does.
    EXPECT_EQ(node.configString("interval"), std::nullopt);
    EXPECT_EQ(node.configString("missing"), std::nullopt);
}

TEST(VisualScriptComponent, JSONAlwaysHoldsTheThreeKeysAndReadsDefaults) {
    VisualScript script{"Scripts/door.vscript", false, {{"speed", 4}}};
    const std::string text = AssetJSON::encode(script);
    EXPECT_EQ(JSONValue::parse(text),
              JSONValue::parse(R"({"enabled": false, "graph": "Scripts/door.vscript", "variables": {"speed": 4}})"));
    EXPECT_EQ(AssetJSON::decodeFile<VisualScript>(text), script);
    // Unlike graph nodes and widgets, the component writes its defaults too, so a saved entity
    // shows all three keys.
    EXPECT_EQ(JSONValue::parse(AssetJSON::encode(VisualScript())),
              JSONValue::parse(R"({"enabled": true, "graph": "", "variables": {}})"));
    EXPECT_EQ(AssetJSON::decodeFile<VisualScript>("{}"), VisualScript());
    EXPECT_THROW(AssetJSON::decodeFile<VisualScript>(R"({"enabled": "yes"})"), DecodingError);

    const FieldHintTable hints = VisualScript::fieldHints();
    EXPECT_EQ(hints, (FieldHintTable{
                         {"graph", tipHints("The .vscript file: asset:<id> or a path under Assets/")},
                         {"variables", tipHints("This entity's values of the graph's exposed variables")},
                         {"enabled", tipHints("Off: the graph doesn't run")},
                     }));
}

TEST(VisualScriptComponent, StartingValuesAreDefaultsElseTheZeroOfTheType) {
    using T = VisualScriptType;
    VisualScriptGraph graph;
    // One exposed variable for each type, named after it and without a default, so a newly added
    // type shows up in the result and fails until its starting value is listed below.
    for (T type : EnumText<T>::allCases)
        graph.variables.push_back({std::string(EnumText<T>::name(type)), type});
    // The last member says whether a variable is exposed; with false, "hidden" is left out of the
    // component although it has a default.
    graph.variables.push_back({"hidden", T::int_, JSONValue(5), false});
    graph.variables.push_back({"speed", T::float_, JSONValue(2)});
    graph.variables.push_back({"speed", T::float_, JSONValue(7)});
    // Shares its name with the exposed "int" from the loop but isn't exposed itself, so its
    // default of 1 must not replace the 0 expected there.
    graph.variables.push_back({"int", T::int_, JSONValue(1), false});

    const VisualScript made = VisualScript::make("Scripts/a.vscript", graph);
    EXPECT_EQ(made.graph, "Scripts/a.vscript");
    EXPECT_TRUE(made.enabled);
    // Vectors start at zero, but a color starts with all four parts at 1, and a quaternion takes
    // three numbers instead of four. Types without a natural zero, such as entity, start as null.
    const std::map<std::string, JSONValue, std::less<>> expected{
        {"exec", nullptr},
        {"any", nullptr},
        {"bool", false},
        {"int", 0},
        {"float", 0.0},
        {"string", ""},
        {"asset", ""},
        {"vec2", JSONArray{0.0, 0.0}},
        {"vec3", JSONArray{0.0, 0.0, 0.0}},
        {"vec4", JSONArray{0.0, 0.0, 0.0, 0.0}},
        {"color", JSONArray{1.0, 1.0, 1.0, 1.0}},
        {"quat", JSONArray{0.0, 0.0, 0.0}}, // the identity, as Euler degrees
        {"entity", nullptr},
        {"array", JSONArray{}},
        {"map", JSONValue::parse("{}")},
        {"speed", 7}, // the later of two exposed variables
    };
    EXPECT_EQ(made.variables, expected);
    EXPECT_EQ(AssetJSON::encode(made.variables.at("color")), "[1, 1, 1, 1]\n");
}

TEST(VisualScriptInstall, AddingTwiceLeavesOneRuntimeAndThreeSystems) {
    World world;
    std::shared_ptr<VisualScriptRuntime> first = addVisualScripts(world);
    int detached = 0;
    first->onDetach([&] { ++detached; });
    std::shared_ptr<VisualScriptRuntime> second = addVisualScripts(world);
    // The second call detaches the first runtime and puts a new one in its place, so a pointer
    // kept from the first call no longer belongs to the world.
    EXPECT_EQ(detached, 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(VisualScriptRuntime::runtime(world), second);
    // The comparison is with the complete list of the stage, so a system left over from the first
    // call would appear as a second entry.
    EXPECT_EQ(world.systemNames(SystemStage::fixedUpdate), Strings{"vscript.fixedUpdate"});
    EXPECT_EQ(world.systemNames(SystemStage::update), Strings{"vscript.update"});
    EXPECT_EQ(world.systemNames(SystemStage::lateUpdate), Strings{"vscript.lateUpdate"});
    // Adding the runtime also leaves the component type registered, so entities that carry a
    // script can be read by name.
    EXPECT_NE(ComponentRegistry::type(VisualScript::componentName), nullptr);
    // Takes the runtime along with the world; afterwards the world has neither a runtime nor any
    // systems in the three stages.
    removeVisualScripts(world, second);
    EXPECT_FALSE(VisualScriptRuntime::runtime(world));
    for (SystemStage stage : {SystemStage::fixedUpdate, SystemStage::update, SystemStage::lateUpdate})
        EXPECT_TRUE(world.systemNames(stage).empty());
}

TEST(VisualScriptAssets, KeysNameOnlyScriptsAndValuesNameAnyAsset) {
    ScriptProject p;
    const AssetID door = createVisualScript(*p.db, p.door, "Scripts/door.vscript");
    const AssetID stone = p.id("Textures/stone.png");
    // A key may have spaces and tabs at its ends and one leading "Assets/", all of which is
    // removed before the path is looked up.
    for (const char* key : {"Scripts/door.vscript", "Assets/Scripts/door.vscript", " \tScripts/door.vscript  ",
                            "\t Assets/Scripts/door.vscript "})
        EXPECT_EQ(visualScriptID(*p.db, key), door) << key;
    EXPECT_EQ(visualScriptID(*p.db, "asset:" + door.description()), door);
    // The texture exists but isn't a script, so both of its spellings are refused. A newline isn't
    // trimmed, a second "Assets/" stays part of the path, and case matters. An id in the right
    // form still fails when no asset has it.
    for (std::string key : {std::string("Textures/stone.png"), "asset:" + stone.description(), std::string(""),
                            std::string("  "), std::string("asset:1234"), std::string("Scripts/door.vscript\n"),
                            std::string("Assets/Assets/Scripts/door.vscript"), std::string("scripts/door.vscript"),
                            "asset:" + AssetID(9, 9).description()})
        EXPECT_EQ(visualScriptID(*p.db, key), std::nullopt) << key;

    // The general lookup for values in scripts reads paths in the same way but accepts any kind of
    // asset, so here the texture is found.
    EXPECT_EQ(p.db->assetIDForScriptValue("Assets/Textures/stone.png"), stone);
    EXPECT_EQ(p.db->assetIDForScriptValue(" Scripts/door.vscript"), door);
    EXPECT_EQ(p.db->assetIDForScriptValue("asset:" + AssetID(9, 9).description()), std::nullopt);

    EXPECT_EQ(visualScript(*p.db, door), p.door);
    EXPECT_EQ(visualScript(*p.db, stone), std::nullopt);
    EXPECT_EQ(visualScript(*p.db, AssetID(9, 9)), std::nullopt);
    // The file changes without a refresh, so the database still knows the id. The next read goes
    // to the file, finds no graph there and answers with nothing instead of throwing.
    test::writeText(p.assets / "Scripts/door.vscript", "[1]");
    EXPECT_EQ(visualScript(*p.db, door), std::nullopt) << "read from the file each time, silently";
}

TEST(VisualScriptAssets, CreatingRefusesBadPathsExistingFilesAndOtherKinds) {
    ScriptProject p;
    const AssetID door = createVisualScript(*p.db, p.door, "Scripts/Doors/door.vscript");
    EXPECT_EQ(p.db->record(door)->importer, "vscript");
    EXPECT_EQ(test::readText(p.assets / "Scripts/Doors/door.vscript"), p.door.fileData());

    VisualScriptGraph other;
    other.nodes = {bodyNode("x", "event.update")};
    AssetFileError exists =
        thrownBy<AssetFileError>([&] { createVisualScript(*p.db, other, "Scripts/Doors/door.vscript"); });
    EXPECT_EQ(exists.kind, AssetFileError::Kind::exists);
    EXPECT_STREQ(exists.what(), "Assets/Scripts/Doors/door.vscript already exists");
    // The refused call left the existing file alone: its content is still that of the first graph
    // and not of the other one.
    EXPECT_EQ(test::readText(p.assets / "Scripts/Doors/door.vscript"), p.door.fileData());

    // The last path holds a NUL character. The length 11 is needed because a std::string made from
    // the bare literal would end at the NUL and become "a". The others try to leave the asset
    // folder, are empty, have an empty piece between slashes, or name a hidden file.
    for (const std::string& path : {std::string("../outside.vscript"), std::string(""), std::string("a//b.vscript"),
                                    std::string("Scripts/.hidden.vscript"), std::string("a\0b.vscript", 11)})
        EXPECT_EQ(thrownBy<AssetFileError>([&] { createVisualScript(*p.db, other, path); }).kind,
                  AssetFileError::Kind::invalidPath)
            << path;
    // Where the "../" path would have ended up; the check has to come before anything is written.
    EXPECT_FALSE(fs::exists(p.tmp.path() / "Game" / "outside.vscript"));

    // Kept from the authoring operations: a script is never written under
    // another kind's extension, where nothing would read it back.
    AssetError kind = thrownBy<AssetError>([&] { createVisualScript(*p.db, other, "Scripts/door.png"); });
    EXPECT_EQ(kind.kind, AssetError::Kind::noSuchAsset);
    EXPECT_FALSE(fs::exists(p.assets / "Scripts/door.png"));
}

TEST(VisualScriptAssets, WritingAnswersTheReimportsFeedback) {
    ScriptProject p;
    const AssetID door = createVisualScript(*p.db, p.door, "Scripts/door.vscript");

    // Only an info issue (an unused pure node): no warning at all.
    VisualScriptGraph quiet = p.door;
    quiet.nodes.push_back(bodyNode("m", "math.add"));
    // The result holds warnings and errors as text, so issues of the info level don't appear in
    // it.
    EXPECT_EQ(writeVisualScript(*p.db, quiet, door), Strings{});
    EXPECT_EQ(visualScript(*p.db, door), quiet);

    VisualScriptGraph dangling = p.door;
    dangling.links.push_back({"l.out", "ghost.in"});
    dangling.nodes.push_back(bodyNode("u", "nope"));
    // Problems in a graph don't prevent writing it; the caller learns of them from the returned
    // lines, link issues before node issues in this case.
    EXPECT_EQ(writeVisualScript(*p.db, dangling, door),
              (Strings{"link l.out \u2192 ghost.in: no node 'ghost'", "node u: unknown node type 'nope'"}));

    // Unknown ids and other kinds' assets write nothing.
    const std::string before = test::readText(p.assets / "Scripts/door.vscript");
    const std::string stoneBytes = test::readText(p.assets / "Textures/stone.png");
    EXPECT_EQ(thrownBy<AssetError>([&] { writeVisualScript(*p.db, quiet, AssetID(9, 9)); }).kind,
              AssetError::Kind::noSuchAsset);
    EXPECT_EQ(thrownBy<AssetError>([&] { writeVisualScript(*p.db, quiet, p.id("Textures/stone.png")); }).kind,
              AssetError::Kind::noSuchAsset);
    EXPECT_EQ(test::readText(p.assets / "Scripts/door.vscript"), before);
    EXPECT_EQ(test::readText(p.assets / "Textures/stone.png"), stoneBytes);
}

TEST(VisualScriptAssets, AFileThatIsNoGraphFailsItsImport) {
    ScriptProject p;
    // Two different failures: the first file is valid JSON but a list where an object is needed,
    // the second breaks off in the middle. Both end up with the same message prefix.
    test::writeText(p.assets / "Scripts/list.vscript", "[1, 2]");
    test::writeText(p.assets / "Scripts/cut.vscript", "{\"nodes\": [");
    // refresh collects the failures in its report instead of throwing, so one unreadable file
    // doesn't keep the other from being examined.
    const AssetScanReport report = p.db->refresh();
    ASSERT_EQ(report.errors.size(), 2u);
    for (const AssetScanReport::Failure& failure : report.errors)
        EXPECT_NE(failure.message.find("not a visual script: "), std::string::npos) << failure.message;
    const AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    ASSERT_NE(registry.importerNamed("vscript"), nullptr);
    // Pins the importer's version, so raising it has to be a deliberate change here as well.
    EXPECT_EQ(registry.importerNamed("vscript")->version, 1);
}

TEST(VisualScriptAssets, AMountedPackAnswersFromItsSourceBytes) {
    VisualScriptGraph graph;
    graph.nodes = {bodyNode("s", "event.start")};
    const std::string bytes = graph.fileData(), broken = "{ not json";
    AssetPackFormat::Writer writer;
    const AssetID id(7, 7), bad(8, 8), other(9, 9);
    // Adds the bytes to the writer and puts what add returns into the manifest entry. The entries
    // therefore have to be made before the manifest, and the manifest before writer.finish.
    auto entry = [&](AssetID asset, const char* path, const char* importer, const std::string& data) {
        return AssetPackManifest::Asset{asset, path, importer, std::nullopt, std::nullopt, {}, {},
                                        writer.add(std::vector<uint8_t>(data.begin(), data.end()))};
    };
    // Three cases: a sound script, a script whose bytes aren't JSON, and a sound graph stored
    // under the "data" importer.
    std::vector<AssetPackManifest::Asset> entries{entry(id, "Scripts/a.vscript", "vscript", bytes),
                                                  entry(bad, "Scripts/bad.vscript", "vscript", broken),
                                                  entry(other, "Data/a.json", "data", bytes)};
    AssetPackManifest manifest("Scripts", CookPlatform::linux, TextureFamily::bc, 64, {}, entries);
    ::testing::internal::CaptureStdout();
    // The database is built from the pack alone, with no project folder, so the answers below
    // can't come from loose files. Standard output is captured meanwhile, which keeps anything
    // printed while mounting out of the test log.
    AssetDatabase db(std::make_shared<const AssetPack>(writer.finish(manifest), "scripts.pack", true));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(visualScriptID(db, "Assets/Scripts/a.vscript"), id);
    EXPECT_EQ(visualScript(db, id), graph);
    EXPECT_EQ(visualScript(db, bad), std::nullopt);
    // The bytes would parse as a graph, but the importer decides: an asset of another kind isn't
    // read as a script.
    EXPECT_EQ(visualScript(db, other), std::nullopt);
    EXPECT_EQ(visualScriptID(db, "Data/a.json"), std::nullopt);
}
