/*
 * Checks OBJ reading at three levels: the settings as JSON, the text parser on its own, and a
 * whole import into meshes and a prefab. Parser cases pass a string to a helper that returns the
 * objects, or to one that turns the thrown error into text for comparison. Whole imports go
 * through a fixture that writes the text to a temporary file and runs the importer on it. The
 * fixture keeps the import context, so warnings can still be read after an import has thrown.
 */
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Models/OBJImporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Warnings are dropped unless the caller passes a list to collect them.
std::vector<OBJImporter::Object> parseOBJ(std::string_view text, OBJImporter::Settings settings = {},
                                          std::vector<std::string>* warnings = nullptr) {
    return OBJImporter::parse(text, settings, [&](std::string warning) {
        if (warnings) warnings->push_back(std::move(warning));
    });
}

// An empty result means the text parsed. Exceptions other than AssetError pass through and fail
// the test.
std::string parseError(std::string_view text) {
    try {
        parseOBJ(text);
    } catch (const AssetError& error) {
        return error.text;
    }
    return "";
}

const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(OBJImporter, SettingsNeedBothKeys) {
    auto decode = [](const std::string& json) { return AssetJSON::decodeFile<OBJImporter::Settings>(json); };
    // Unknown keys are ignored, but leaving out either known key is an error; there is no fallback
    // to a default.
    OBJImporter::Settings read = decode(R"({"scale": 0.5, "flipV": false, "other": 1})");
    EXPECT_EQ(read.scale, 0.5f);
    EXPECT_FALSE(read.flipV);
    EXPECT_THROW(decode(R"({"scale": 1})"), DecodingError);
    EXPECT_THROW(decode(R"({"flipV": true})"), DecodingError);
    EXPECT_EQ(AssetJSON::decodeFile<OBJImporter::Settings>(AssetJSON::encode(OBJImporter::Settings())),
              OBJImporter::Settings());
    const AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    // The importer is found although the extension is in capitals.
    const AnyAssetImporter* importer = registry.importerForExtension("OBJ");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->name, "obj");
}

TEST(OBJImporter, FacesFanAndResolveIndices) {
    // A quad fans into (0, 1, 2) and (0, 2, 3) over its four new vertices.
    auto objects = parseOBJ(square + "f 1 2 3 4\n");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].geometry.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(objects[0].geometry.vertices.size(), 4u);
    EXPECT_EQ(objects[0].geometry.vertices[2].position, vec3(1, 1, 0));
    EXPECT_EQ(objects[0].geometry.vertices[2].normal, vec3(0, 0, 1));
    EXPECT_EQ(objects[0].geometry.vertices[2].tangent, vec4(0, 0, 0, 0));

    // Negative indices count back from the end of what was read so far.
    auto negative = parseOBJ(square + "f -3 -2 -1\n");
    // With four positions read, -3 means the second, (1, 0, 0), and -1 the fourth, (0, 1, 0).
    EXPECT_EQ(negative[0].geometry.vertices[0].position, vec3(1, 0, 0));
    EXPECT_EQ(negative[0].geometry.vertices[2].position, vec3(0, 1, 0));

    // Corners with a normal index are shared; corners without one never are.
    auto shared = parseOBJ(square + "vn 0 0 2\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n");
    // Six corners name four different position and normal pairs, so four vertices remain. Without
    // normals, the repeated face below keeps all six, as each face brings its own normal.
    EXPECT_EQ(shared[0].geometry.vertices.size(), 4u);
    EXPECT_EQ(shared[0].geometry.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(shared[0].geometry.vertices[0].uv, vec2(0, 0));
    // The file's normal (0, 0, 2) is brought to unit length, and the missing texture coordinate
    // becomes (0, 0).
    EXPECT_EQ(shared[0].geometry.vertices[0].normal, vec3(0, 0, 1));
    EXPECT_EQ(parseOBJ(square + "f 1 2 3\nf 1 2 3\n")[0].geometry.vertices.size(), 6u);

    // A degenerate face takes the up normal; a zero file normal stays zero.
    auto degenerate = parseOBJ("v 0 0 0\nvn 0 0 0\nf 1//1 1 1\n");
    // One face mixes both cases: the first corner names the zero normal and keeps it, while the
    // others need the face normal, which three equal points can't give.
    EXPECT_EQ(degenerate[0].geometry.vertices[0].normal, vec3(0, 0, 0));
    EXPECT_EQ(degenerate[0].geometry.vertices[1].normal, vec3(0, 1, 0));
    // 3e38 fits in a float, but the cross product of the two edges, about 9e76, does not, so this
    // face falls back to the up normal too.
    auto huge = parseOBJ("v 0 0 0\nv 3e38 0 0\nv 0 3e38 0\nf 1 2 3\n");
    EXPECT_EQ(huge[0].geometry.vertices[0].normal, vec3(0, 1, 0));
}

TEST(OBJImporter, SettingsScalePositionsAndFlipV) {
    const std::string text = "v 1 2 3\nv 0 0 0\nv 0 1 0\nvt 0.25 0.75\nvn 0 0 5\nf 1/1/1 2/1/1 3/1/1\n";
    OBJImporter::Settings settings;
    settings.scale = 0.01f;
    auto scaled = parseOBJ(text, settings);
    // The expected values are float products, as 0.01f * 3 need not equal the literal 0.03f.
    // Scaling leaves the normal alone.
    EXPECT_EQ(scaled[0].geometry.vertices[0].position, vec3(0.01f * 1, 0.01f * 2, 0.01f * 3));
    EXPECT_EQ(scaled[0].geometry.vertices[0].normal, vec3(0, 0, 1));
    // Flipping turns v = 0.75 into 1 - 0.75 = 0.25; with flipV off it stays 0.75.
    EXPECT_EQ(scaled[0].geometry.vertices[0].uv, vec2(0.25f, 0.25f));
    settings.flipV = false;
    EXPECT_EQ(parseOBJ(text, settings)[0].geometry.vertices[0].uv, vec2(0.25f, 0.75f));
    // A scale that carries a position past the float range is refused.
    settings.scale = 1e30f;
    // The position 1e10 is a valid float by itself; times 1e30 it becomes 1e40, past the limit of
    // about 3.4e38.
    EXPECT_THROW(parseOBJ("v 1e10 0 0\n", settings), AssetError);
}

TEST(OBJImporter, MalformedLinesNameTheirLine) {
    // Face indices start at 1, so 0 names nothing and 5 is past the four positions. A "#" after
    // the corners is read as another corner, not as a comment. In the last case CR, VT, FF, NEL
    // and the two Unicode separators make six breaks, which puts the bad line at 7. The literals
    // there are split because a hex escape would swallow a following "e" or "f" as one more digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {square + "f 1 2 0\n", "bad face index on line 5"},
        {square + "f 1 2 5\n", "bad face index on line 5"},
        {square + "f 1 2 3 # a comment\n", "bad face index on line 5"},
        {square + "f 1 /2 3\n", "bad face index on line 5"},
        {square + "f 1/x 2 3\n", "bad face index on line 5"},
        {square + "f 1//9 2 3\n", "bad face index on line 5"},
        {"v 1 2\n", "bad numbers on line 1"},
        {"v 1 x 2 3\n", "bad numbers on line 1"},
        {"v 1 2 inf\n", "bad numbers on line 1"},
        {"v 1 2 1e40\n", "bad numbers on line 1"},
        {"vt 0.5\n", "bad numbers on line 1"},
        {"vn 0 1\n", "bad numbers on line 1"},
        // Every break kind counts one line; CR LF counts once.
        {"# c\r\n\r\nv 1\n", "bad numbers on line 3"},
        {"# a\rb\vc\fd\xc2\x85" "e\xe2\x80\xa8" "f\xe2\x80\xa9v 1\n", "bad numbers on line 7"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(parseError(text), message) << text;
    // A leading plus is accepted in numbers and indices alike, and fields after the third
    // coordinate are ignored.
    auto plus = parseOBJ("v +1 -2 3e0 9 9\nv 0 0 0\nv 0 1 0\nf +1 2 -1\n");
    EXPECT_EQ(plus[0].geometry.vertices[0].position, vec3(1, -2, 3));
}

TEST(OBJImporter, ObjectsSplitOnNamesAndSkipShortFaces) {
    std::vector<std::string> warnings;
    auto objects = parseOBJ("o Ignored\no   Rock  Big \n" + square + "f 1 2 3\nf 1 2\ng\nf 1 3 4\ng Tail\ns 1\nf 2 3\n"
                            "usemtl x\nf 1 2 4\n",
                            {}, &warnings);
    // "Ignored" has no faces and yields no object. The bare "g" starts a nameless one, and "s" and
    // "usemtl" start none. Positions are numbered across the whole file, so later objects still
    // use the square read under "Rock Big".
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].name, "Rock Big");
    EXPECT_EQ(objects[1].name, std::nullopt);
    EXPECT_EQ(objects[1].geometry.vertices.size(), 3u);
    // Each object has its own vertex list, so its indices start again at 0.
    EXPECT_EQ(objects[1].geometry.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(objects[2].name, "Tail");
    // The two short faces belong to different objects but are counted together in one warning.
    EXPECT_EQ(warnings, std::vector<std::string>{"skipped 2 faces with fewer than 3 corners"});
}

// The context is a member so that it outlives a throwing import. Each run replaces it, so warnings
// don't add up between runs.
struct OBJImport {
    test::TemporaryFolder tmp;
    ImportContext context;

    ImportedAsset run(const std::string& text, const std::string& assetPath = "Models/Crate.obj") {
        std::filesystem::path source = tmp.path() / "source.obj";
        writeFileAtomically(source, std::vector<uint8_t>(text.begin(), text.end()));
        // The file on disk has a fixed name; "Crate" in the results therefore comes from the asset
        // path.
        context = ImportContext(AssetID(7, 9), source, assetPath, tmp.path() / "Artifacts", std::nullopt, {});
        return OBJImporter().importAsset(context, {});
    }
    std::string error(const std::string& text) {
        try {
            run(text);
        } catch (const AssetError& error) {
            // Uses the full description, with its "Couldn't read the file: " prefix, where
            // parseError returns the bare text.
            return error.description();
        }
        return "";
    }
};

TEST(OBJImporter, ImportsMeshesAndAPrefab) {
    OBJImport import;
    ImportedAsset one = import.run(square + "f 1 2 3\n");
    ASSERT_EQ(one.objects.size(), 2u);
    EXPECT_EQ(one.objects[0].id, "mesh/0");
    EXPECT_EQ(one.objects[0].name, "Mesh 0");
    EXPECT_EQ(one.objects[1].id, "prefab/Crate");
    EXPECT_EQ(one.main, std::nullopt);
    const PrefabAsset& single = *one.objects[1].value.prefab();
    ASSERT_EQ(single.roots.size(), 1u);
    // A lone mesh sits on the root itself. With two meshes, as below, the root takes the file's
    // name, has no mesh, and holds one child per mesh.
    EXPECT_EQ(single.roots[0].name, "Mesh 0");
    EXPECT_EQ(single.roots[0].mesh, AssetReference(AssetID(7, 9), "mesh/0"));
    EXPECT_TRUE(single.roots[0].children.empty());

    ImportedAsset two = import.run("o Lid\n" + square + "f 1 2 3\no Lid\nf 1 3 4\n");
    ASSERT_EQ(two.objects.size(), 3u);
    EXPECT_EQ(two.objects[0].id, "mesh/Lid");
    // Object IDs must differ within an asset, so the second "Lid" gets a suffix in its ID while
    // its node keeps the plain name.
    EXPECT_EQ(two.objects[1].id, "mesh/Lid~2");
    const PrefabNode& root = two.objects[2].value.prefab()->roots[0];
    EXPECT_EQ(root.name, "Crate");
    EXPECT_EQ(root.mesh, std::nullopt);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[1].name, "Lid");
    EXPECT_EQ(root.children[1].mesh, AssetReference(AssetID(7, 9), "mesh/Lid~2"));

    EXPECT_EQ(import.error(square), "Couldn't read the file: no faces");
    // The byte 0xFF can't occur in UTF-8, so the text is refused as a whole.
    EXPECT_EQ(import.error(square + "f 1 2 \xff\n"), "Couldn't read the file: not UTF-8 text");
    import.error(square + "f 1 2\n");
    // The error text of that run is dropped; what counts is that the warning reached the context.
    EXPECT_EQ(import.context.warnings, std::vector<std::string>{"skipped 1 faces with fewer than 3 corners"});
}

} // namespace
} // namespace quarn
