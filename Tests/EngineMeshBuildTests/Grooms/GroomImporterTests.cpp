// Groom imports through a real asset database over a temporary project with
// the module's importers: masks from PNG, HDR and procedural files, the fur
// material, and previews on shapes, references and mesh builds.
#include "EngineMeshBuild/Grooms/GroomImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineMeshBuild/Textures/ProceduralTexture.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

namespace quarn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every pixel starts at 255 in all four channels, then red is set throughout and the last pixel's
// red is replaced by lastRed. Passing the same value twice gives a uniform image. Both sizes must
// be at least 1: with no pixels, the index pixels.size() - 4 would wrap round.
std::string groomPNG(int64_t width, int64_t height, uint8_t red, uint8_t lastRed) {
    std::vector<uint8_t> pixels(std::size_t(width * height * 4), 255);
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = red;
    pixels[pixels.size() - 4] = lastRed;
    const std::vector<uint8_t> png = Image(width, height, std::move(pixels)).pngData();
    return std::string(png.begin(), png.end());
}

// A 1 × 1 PNG whose header claims another size, its checksum made good.
std::string groomPNGClaiming(uint32_t width, uint32_t height) {
    std::string png = groomPNG(1, 1, 255, 255);
    // In a PNG, width and height sit at bytes 16 and 20, after 8 bytes of signature, 4 of chunk
    // length and 4 of chunk type. They are big-endian, so the shift starts at 24: 20000 is 0x4E20
    // and is written as 00 00 4E 20.
    for (int i = 0; i < 4; ++i) {
        png[std::size_t(16 + i)] = char(width >> (24 - 8 * i));
        png[std::size_t(20 + i)] = char(height >> (24 - 8 * i));
    }
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from byte 12, and is
    // stored right after them at byte 29. It has to be computed after the new size is in place, or
    // a reader could refuse the file for its checksum and never get to the size.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    for (int i = 0; i < 4; ++i) png[std::size_t(29 + i)] = char(crc >> (24 - 8 * i));
    return png;
}

const std::string groomHDR = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n") + "\x80\x80\x80\x81";

// Members are built in this order and destroyed in reverse: the project needs the folder, and the
// database needs the project. Files written with write() reach the database at the next refresh,
// and report holds the result of the latest refresh only.
struct GroomProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db{project, meshbuildtest::meshBuildRegistry()};
    AssetScanReport report;

    void write(const std::string& path, const std::string& bytes) {
        test::writeText(project.root / "Assets" / path, bytes);
    }
    // One refresh picks up this file and whatever was written before it, so masks and builds a
    // groom names are written first. An asset whose import fails still has an id here, which the
    // test of bad files relies on; value() throws if the path has none.
    AssetID imported(const std::string& path, const std::string& text) {
        write(path, text);
        report = db.refresh();
        return db.idForPath(path).value();
    }
    // The warnings of one asset, without the "<path>: " the report adds.
    std::vector<std::string> warnings(const std::string& path) const { return test::warningsAbout(report, path); }
    std::vector<std::string> objectIDs(const AssetID& id) const { return test::objectIDs(db, id); }
    // Callers check the pointer before use, since an import that failed has no fur material to
    // give.
    std::shared_ptr<const MaterialAsset> fur(const AssetID& id) {
        return db.material(AssetReference(id, std::string(GroomRenderer::furSubAsset)));
    }
    // The reference names no sub-asset, so it resolves to the asset's main object, which must be a
    // prefab with at least one root. The pointer isn't checked: use this after an import that
    // succeeded.
    PrefabNode root(const AssetID& id) { return db.prefab(AssetReference(id))->roots.at(0); }
};

// The mask goes into the JSON as it stands, so escapes in it are resolved by the decoder: a C++ "
// \\t" arrives as a space, a backslash and a t, and decodes to a space and a tab. A quote in the
// mask would end the string early.
std::string groomWithMask(const std::string& mask, bool invert = false) {
    return R"({"mask": {"texture": ")" + mask + R"(", "invert": )" + (invert ? "true" : "false") + "}}";
}

// The three texts fail at different depths: no JSON at all, JSON that isn't an object, and an
// object with a field of the wrong type. Each gets its own project, so exactly one error is
// expected, and no objects may be left from the failed import.
TEST(GroomImporterTests, FilesThatAreNoGroomFailWithTheDecodersText) {
    for (const char* text : {"not json {", "[1, 2]", R"({"style": 5})"}) {
        GroomProject p;
        const AssetID id = p.imported("Creatures/Bad.groom", text);
        ASSERT_EQ(p.report.errors.size(), 1u) << text;
        EXPECT_NE(p.report.errors[0].message.find("not a groom: "), std::string::npos) << p.report.errors[0].message;
        EXPECT_THAT(p.objectIDs(id), IsEmpty());
    }
}

// The raw string keeps \t as two characters and the JSON decoder turns it into a tab, so the
// preview name has white space on both sides. It must still give the cube, without a warning.
TEST(GroomImporterTests, AWolfOnAShapeGivesFurPreviewAndItsPrefabAsMain) {
    GroomProject p;
    const AssetID id = p.imported("Creatures/Wolf.groom", R"({"style": "cards", "previewMesh": " box\t"})");
    EXPECT_THAT(p.report.errors, IsEmpty());
    EXPECT_THAT(p.warnings("Creatures/Wolf.groom"), IsEmpty());
    EXPECT_THAT(p.objectIDs(id), ElementsAre("material/fur", "mesh/preview", "material/preview", "prefab/Wolf"));

    // The same text decoded directly is the expected value, so a setting lost on the way into the
    // material would show as a difference.
    const GroomBuild groom = GroomBuild::fromFileData(R"({"style": "cards", "previewMesh": " box\t"})");
    const std::shared_ptr<const MaterialAsset> fur = p.fur(id);
    ASSERT_TRUE(fur && fur->fur);
    EXPECT_EQ(fur->fur->groom, groom);
    EXPECT_FALSE(fur->fur->maskImage);
    EXPECT_FALSE(fur->metallicRoughnessTexture);
    EXPECT_TRUE(fur->doubleSided);
    EXPECT_EQ(fur->roughness, 0.8f);
    const vec3 root = groom.linearRootColor();
    EXPECT_EQ(fur->baseColor, vec4(root.x, root.y, root.z, 1));
    const std::shared_ptr<const MaterialAsset> preview = p.db.material(AssetReference(id, "material/preview"));
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->fur);
    EXPECT_FALSE(preview->doubleSided);
    EXPECT_EQ(preview->roughness, 0.9f);
    // The surface under the fur is the root colour darkened to 0.6 of itself, while the fur
    // material above keeps the root colour in full.
    EXPECT_FLOAT_EQ(preview->baseColor.x, 0.6f * root.x);

    const PrefabNode wolf = p.root(id);
    EXPECT_EQ(wolf.name, "Wolf");
    EXPECT_EQ(wolf.transform, Transform());
    ASSERT_EQ(wolf.children.size(), 1u);
    const PrefabNode& node = wolf.children[0];
    EXPECT_EQ(node.name, "Preview");
    // The lift of 0.5 belongs to the preview node; the prefab's root keeps the default transform,
    // as checked above.
    EXPECT_EQ(node.transform, Transform(vec3(0, 0.5f, 0)));
    EXPECT_EQ(node.mesh, AssetReference(id, "mesh/preview"));
    EXPECT_EQ(node.material, AssetReference(id, "material/preview"));
    ASSERT_TRUE(node.groom);
    // The node points at two materials of the same import: its own material draws the surface, and
    // the groom handle names the fur as a sub-asset after the '#'.
    EXPECT_EQ(node.groom->groom, MaterialHandle("asset:" + id.description() + "#material/fur"));
    EXPECT_EQ(*p.db.mesh(AssetReference(id, "mesh/preview")), MeshGeometry::cube(1));
}

TEST(GroomImporterTests, PreviewNamesPickAShapeOrWarnAndUseTheSphere) {
    // An empty name means the sphere and is no mistake, while an unknown name gives nullopt. That
    // difference lets the importer warn about "teapot" and stay silent about "", though both end
    // up with this same sphere. Names match in any case, and "box" and "ground" are other words
    // for the cube and the plane.
    const MeshGeometry sphere = MeshGeometry::sphere(0.5f, 48, 24);
    EXPECT_EQ(GroomImporter::previewGeometry("BOX"), MeshGeometry::cube(1));
    EXPECT_EQ(GroomImporter::previewGeometry("ground"), MeshGeometry::plane(2, 16));
    EXPECT_EQ(GroomImporter::previewGeometry("Plane"), MeshGeometry::plane(2, 16));
    EXPECT_EQ(GroomImporter::previewGeometry("Capsule"), MeshGeometry::builtin(MeshHandle::capsule));
    EXPECT_EQ(GroomImporter::previewGeometry(""), sphere);
    EXPECT_EQ(GroomImporter::previewGeometry("teapot"), std::nullopt);

    const struct {
        std::string preview;
        std::vector<std::string> warnings;
    } cases[] = {
        {"", {}},
        {"teapot", {"previewMesh 'teapot' isn't sphere, cube, capsule, plane or a .meshbuild; the preview uses a sphere"}},
        // A build that isn't in the project falls back to the shape too.
        {"Gone.meshbuild",
         {"scatter 'previewMesh': no asset 'Gone.meshbuild'",
          "previewMesh 'Gone.meshbuild' isn't sphere, cube, capsule, plane or a .meshbuild; the preview uses a sphere"}},
    };
    // The comparison covers the order of the warnings too: for the missing build, the failed
    // lookup is reported before the fallback to the sphere.
    for (const auto& c : cases) {
        GroomProject p;
        const AssetID id = p.imported("Fur.groom", R"({"previewMesh": ")" + c.preview + R"("})");
        EXPECT_EQ(p.warnings("Fur.groom"), c.warnings) << c.preview;
        EXPECT_EQ(*p.db.mesh(AssetReference(id, "mesh/preview")), sphere) << c.preview;
    }
}

// The reference column tells whether the fur material still points at the mask as a texture when
// no image could be read from it. A file found in the project but unreadable as an 8-bit image
// keeps its reference; an unknown id, a missing file or a broken procedural file leaves none. The
// blank mask counts as no mask and gives no warning.
TEST(GroomImporterTests, MaskLookupsWarnByLabelAndKeepWhatTheyFound) {
    const std::string unknown = "asset:" + AssetID{7, 7}.description();
    const struct {
        std::string groom;
        std::vector<std::string> warnings;
        bool reference;
    } cases[] = {
        {groomWithMask(" \\t"), {}, false},
        {groomWithMask(unknown), {"mask.texture: no asset '" + unknown + "'"}, false},
        {groomWithMask("Masks/None.png"), {"mask.texture: no texture 'Masks/None.png'"}, false},
        {groomWithMask("Assets/Masks/Sky.hdr"),
         {"mask.texture: can't read 'Assets/Masks/Sky.hdr' as an 8-bit image"}, true},
        {groomWithMask("Masks/Cut.png"), {"mask.texture: can't read 'Masks/Cut.png' as an 8-bit image"}, true},
        {groomWithMask("Masks/Huge.png"), {"mask.texture: can't read 'Masks/Huge.png' as an 8-bit image"}, true},
        {groomWithMask("Masks/Bad.proctex"), {"mask.texture: 'Masks/Bad.proctex' isn't a procedural texture"}, false},
        {R"({"flowTexture": "Masks/None.png"})", {"flowTexture: no texture 'Masks/None.png'"}, false},
    };
    for (const auto& c : cases) {
        // All four files are written for each case, though a groom names at most one of them.
        // Their own import problems don't disturb the comparison, because only warnings about the
        // groom's path are taken.
        GroomProject p;
        p.write("Masks/Sky.hdr", groomHDR);
        // Forty bytes hold the 8-byte signature and the whole 25-byte header chunk, then stop 7
        // bytes into the next chunk. The size can be read but the pixels can't.
        p.write("Masks/Cut.png", groomPNG(4, 4, 255, 255).substr(0, 40));
        // The header claims 400 million pixels, 1.6 GB at four bytes each, over the data of a
        // single one. It must end in the same warning as the cut file.
        p.write("Masks/Huge.png", groomPNGClaiming(20000, 20000));
        p.write("Masks/Bad.proctex", "not json");
        const AssetID id = p.imported("Grooms/Fur.groom", c.groom);
        EXPECT_EQ(p.warnings("Grooms/Fur.groom"), c.warnings) << c.groom;
        const std::shared_ptr<const MaterialAsset> fur = p.fur(id);
        ASSERT_TRUE(fur && fur->fur) << c.groom;
        EXPECT_FALSE(fur->fur->maskImage) << c.groom;
        EXPECT_FALSE(fur->fur->flowImage) << c.groom;
        EXPECT_EQ(fur->metallicRoughnessTexture.has_value(), c.reference) << c.groom;
    }
}

// Black means nearly black after inverting, not exactly 0: a red of 5 counts as black, and so does
// 250 inverted, which is 5 again. A red of 5 inverted is 250 and covers, so that case has no
// warning.
TEST(GroomImporterTests, MasksDarkEverywhereSayTheyCoverNothing) {
    const std::string black = "mask.texture 'Masks/M.png' is black everywhere: the mask covers nothing, so no fur grows";
    const struct {
        uint8_t red, lastRed;
        bool invert;
        std::vector<std::string> warnings;
    } cases[] = {
        {5, 5, false, {black}},
        {5, 5, true, {}},
        {250, 250, true, {black}},
        // The one covering pixel is the last: the whole image is read.
        {0, 255, false, {}},
        {255, 255, true, {black}},
    };
    for (const auto& c : cases) {
        GroomProject p;
        // At 1000 × 500 the image is well over the 128 limit of the kept copy. Averaged over a
        // block of about 8 × 8 pixels, one bright pixel would come to about 4 of 255, less than
        // the 5 that counts as black, so a check on a reduced copy could miss it.
        p.write("Masks/M.png", groomPNG(1000, 500, c.red, c.lastRed));
        const AssetID id = p.imported("Fur.groom", groomWithMask("Masks/M.png", c.invert));
        EXPECT_EQ(p.warnings("Fur.groom"), c.warnings) << int(c.red) << " " << c.invert;
        const std::shared_ptr<const MaterialAsset> fur = p.fur(id);
        // A mask that covers nothing is still kept, both as an image and as a texture reference;
        // the only consequence is the warning.
        ASSERT_TRUE(fur && fur->fur && fur->fur->maskImage);
        EXPECT_LE(fur->fur->maskImage->width, 128);
        EXPECT_LE(fur->fur->maskImage->height, 128);
        EXPECT_GT(fur->fur->maskImage->width, 0);
        EXPECT_EQ(fur->metallicRoughnessTexture, AssetReference(p.db.idForPath("Masks/M.png").value(), "texture"));
    }
}

TEST(GroomImporterTests, AMaskNamedByItsIdReadsItsFileAsADependency) {
    GroomProject p;
    p.write("Masks/M.png", groomPNG(8, 8, 200, 200));
    // The groom's text needs the mask's id, so the mask has to be in the database before the groom
    // is written.
    p.report = p.db.refresh();
    const AssetID mask = p.db.idForPath("Masks/M.png").value();
    const AssetID id =
        p.imported("Creatures/Deep/Fur.groom", groomWithMask("asset:" + mask.description() + "#texture/other"));
    EXPECT_THAT(p.warnings("Creatures/Deep/Fur.groom"), IsEmpty());
    const std::shared_ptr<const MaterialAsset> fur = p.fur(id);
    ASSERT_TRUE(fur && fur->fur && fur->fur->maskImage);
    // The sub-asset written after the '#' has no effect on the result: the reference always names
    // "texture". The warning further down does repeat the text as written.
    EXPECT_EQ(fur->metallicRoughnessTexture, AssetReference(mask, "texture"));
    EXPECT_EQ(fur->fur->maskImage->width, 8);
    // A change to the mask imports the groom again.
    p.write("Masks/M.png", groomPNG(8, 8, 0, 0));
    // The groom file itself hasn't changed, so the new warning can only come from the mask being
    // recorded as something the groom depends on.
    p.report = p.db.refresh();
    EXPECT_THAT(p.warnings("Creatures/Deep/Fur.groom"),
                ElementsAre("mask.texture 'asset:" + mask.description() +
                            "#texture/other' is black everywhere: the mask covers nothing, so no fur grows"));
}

TEST(GroomImporterTests, AProceduralMaskIsRenderedNotImported) {
    GroomProject p;
    const std::string text = R"({"generator": "checker", "width": 64, "height": 32, "columns": 4, "rows": 2})";
    p.write("Masks/Spots.proctex", text);
    const AssetID id = p.imported("Fur.groom", groomWithMask("Masks/Spots.proctex"));
    EXPECT_THAT(p.warnings("Fur.groom"), IsEmpty());
    const std::shared_ptr<const MaterialAsset> fur = p.fur(id);
    ASSERT_TRUE(fur && fur->fur && fur->fur->maskImage);
    // The expected mask is made from the same text without the database: render it, then reduce it
    // with the same limit of 128. At 64 × 32 the image is under the limit and keeps its size.
    const Image rendered = AssetJSON::decodeFile<ProceduralTexture>(text).render();
    EXPECT_EQ(*fur->fur->maskImage, GroomImage(rendered, 128));
    EXPECT_EQ(fur->fur->maskImage->width, 64);
    EXPECT_EQ(fur->metallicRoughnessTexture,
              AssetReference(p.db.idForPath("Masks/Spots.proctex").value(), "texture"));
}

constexpr const char* groomBodyAndTail = R"({"parts": [
  {"name": "body", "shape": "box", "size": [1, 0.5, 0.4]},
  {"name": "tail", "shape": "cylinder", "parent": "body", "position": [0.6, 0.1, 0], "size": [0.1, 0.5, 0.1]}
]})";

TEST(GroomImporterTests, AMeshBuildPreviewDrawsTheBuildsOwnMeshesWithFurWhereTheMaskAllows) {
    // An empty list of parts sets no limit, so both parts carry fur. A list with a known name furs
    // that part alone, and a list that matches nothing furs none and warns with the names that
    // exist.
    const struct {
        std::string parts;
        std::vector<bool> furred;
        std::vector<std::string> warnings;
    } cases[] = {
        {"[]", {true, true}, {}},
        {R"(["tail"])", {false, true}, {}},
        {R"(["wing"])",
         {false, false},
         {"mask.parts names no part of 'Creatures/Body.meshbuild' (body, tail): the mask covers nothing"}},
    };
    for (const auto& c : cases) {
        GroomProject p;
        p.write("Creatures/Body.meshbuild", groomBodyAndTail);
        const AssetID id = p.imported("Creatures/Fur.groom", R"({"previewMesh": "Creatures/Body.meshbuild",
                                                              "mask": {"parts": )" + c.parts + "}}");
        EXPECT_EQ(p.warnings("Creatures/Fur.groom"), c.warnings) << c.parts;
        // There is no preview mesh or preview material among the objects, unlike with a shape,
        // because the nodes refer to what the build's own import made.
        EXPECT_THAT(p.objectIDs(id), ElementsAre("material/fur", "prefab/Fur"));
        const AssetID body = p.db.idForPath("Creatures/Body.meshbuild").value();
        const PrefabNode root = p.root(id);
        ASSERT_EQ(root.children.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const PrefabNode& node = root.children[i];
            EXPECT_EQ(node.name, i == 0 ? "body" : "tail");
            // The nodes draw the build's own meshes.
            ASSERT_TRUE(node.mesh);
            EXPECT_EQ(node.mesh->asset, body);
            EXPECT_TRUE(p.db.mesh(*node.mesh)) << *node.mesh->subAsset;
            ASSERT_TRUE(node.material);
            EXPECT_TRUE(p.db.material(*node.material)) << *node.material->subAsset;
            EXPECT_EQ(node.groom.has_value(), c.furred[i]) << c.parts << " " << node.name;
        }
        // The tail hangs from the body in the build but is a direct child of the root here. The
        // body gives no position of its own, so the tail's offset of 0.6, 0.1 carries over
        // unchanged.
        EXPECT_EQ(root.children[1].transform.position, vec3(0.6f, 0.1f, 0));
    }
}

// No file in the project has this id, yet there is no warning: the node is made from the reference
// alone, with the sub-asset "mesh" filled in and no material. A mask with an unknown id does warn.
TEST(GroomImporterTests, AReferencePreviewIsOneNodeNamedAfterTheScatter) {
    GroomProject p;
    const std::string digits = AssetID{4, 2}.description();
    const AssetID id = p.imported("Fur.groom", R"({"previewMesh": "asset:)" + digits + R"("})");
    EXPECT_THAT(p.warnings("Fur.groom"), IsEmpty());
    EXPECT_THAT(p.objectIDs(id), ElementsAre("material/fur", "prefab/Fur"));
    const PrefabNode root = p.root(id);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "previewMesh");
    EXPECT_EQ(root.children[0].mesh, AssetReference(AssetID{4, 2}, "mesh"));
    EXPECT_FALSE(root.children[0].material);
    EXPECT_TRUE(root.children[0].groom);
}

} // namespace
} // namespace quarn
