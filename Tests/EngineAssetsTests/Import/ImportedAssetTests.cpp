/*
 * Tests ImportedAsset, a list of objects with unique ids, and the TextureAsset values such a list
 * can hold. The first half covers how add() names objects and refuses a repeated id, and how
 * object() chooses by id, main and kind. The second half covers the text names of kinds, then a
 * texture's flags, its memory estimate and its conversion to bytes. Refusal ends the program, so
 * those checks are death tests.
 */
#include "EngineAssets/Import/ImportedAsset.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {
AssetObject material(float roughness) {
    MaterialAsset m;
    m.roughness = roughness;
    return AssetObject::material(m);
}
AssetObject texture() { return AssetObject::texture(TextureAsset(Image(1, 1, {1, 2, 3, 4}), true, false)); }
} // namespace

TEST(ImportedAsset, AddNamesObjectsAfterTheLastPieceOfTheirId) {
    struct Case {
        std::string id;
        std::string name;
    };
    // The name is the last piece that is not empty: "a//b/" splits into a and b and gives "b". Ids
    // without such a piece, "" and "///", serve as their own name.
    const Case cases[] = {{"parts/body/lod0", "lod0"}, {"a//b/", "b"}, {"", ""}, {"///", "///"}, {"plain", "plain"}};
    ImportedAsset asset;
    asset.main = "kept";
    for (const Case& c : cases) asset.add(c.id, std::nullopt, material(0.5f));
    asset.add("given", "Given Name", material(0.5f));
    // Objects keep the order they were added in, so index i matches case i.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(asset.objects[i].name, cases[i].name) << cases[i].id;
    EXPECT_EQ(asset.objects.back().name, "Given Name");
    EXPECT_EQ(asset.main, "kept");
}

TEST(ImportedAssetDeathTest, AddingAnIdTwiceStopsTheProgram) {
    ImportedAsset asset;
    asset.add("same", std::nullopt, material(0.5f));
    // The kind makes no difference: a texture may not reuse a material's id. The add runs in a
    // child process, so asset here is unchanged and can be used further.
    EXPECT_DEATH(asset.add("same", std::nullopt, texture()), "already present");
    // Canonically equivalent texts are one id: e with a combining acute and é.
    asset.add("caf\xc3\xa9", std::nullopt, material(0.5f));
    EXPECT_DEATH(asset.add("cafe\xcc\x81", std::nullopt, texture()), "already present");
}

// The ids are kept in a set beside the list; objects appended to the list
// directly, a replaced list and a copy are all still checked.
TEST(ImportedAssetDeathTest, AnIdTwiceIsRefusedWhereverTheListCameFrom) {
    ImportedAsset asset;
    // Enough objects for the repeated id to lie deep inside the list.
    for (int i = 0; i < 2000; ++i) asset.add("mesh/chunk " + std::to_string(i), std::nullopt, material(0.5f));
    EXPECT_DEATH(asset.add("mesh/chunk 1234", std::nullopt, texture()),
                 "an object with id 'mesh/chunk 1234' is already present");
    // Goes past add(), so the set learns nothing of it; the next add() has to notice that the list
    // has changed.
    asset.objects.push_back({"pushed", "pushed", texture()});
    EXPECT_DEATH(asset.add("pushed", std::nullopt, texture()), "already present");
    // The new list is much shorter than the old one and shares no id with it.
    asset.objects = {{"a", "a", texture()}, {"b", "b", texture()}, {"c", "c", texture()}};
    EXPECT_DEATH(asset.add("b", std::nullopt, texture()), "already present");
    // This id went away with the old list, so it must be free again; a set that kept old entries
    // would stop the test here.
    asset.add("mesh/chunk 1234", std::nullopt, material(0.5f));
    ImportedAsset copy = asset;
    EXPECT_EQ(copy, asset);
    EXPECT_DEATH(copy.add("c", std::nullopt, texture()), "already present");
    asset.objects.clear();
    // "a" was in the list just cleared, and is accepted for the same reason.
    asset.add("a", std::nullopt, material(0.5f));
    EXPECT_EQ(asset.objects.size(), 1u);
}

TEST(ImportedAsset, LookupByKindFollowsIdThenMainThenListOrder) {
    ImportedAsset asset;
    asset.add("tex1", std::nullopt, texture());
    asset.add("mat1", std::nullopt, material(0.1f));
    asset.add("tex2", std::nullopt, texture());
    asset.add("mat2", std::nullopt, material(0.2f));

    // An id of another kind is never replaced by some other object.
    EXPECT_EQ(asset.object(std::string("tex1"), AssetKind::material), nullptr);
    // Asking by id passes over mat1, which comes earlier in the list.
    EXPECT_EQ(asset.object(std::string("mat2"), AssetKind::material)->id, "mat2");
    EXPECT_EQ(asset.object(std::string("missing"), AssetKind::material), nullptr);
    // No main: the first of the kind.
    EXPECT_EQ(asset.object(std::nullopt, AssetKind::texture)->id, "tex1");
    asset.main = "mat2";
    EXPECT_EQ(asset.object(std::nullopt, AssetKind::material)->id, "mat2");
    // A main of another kind, or a missing one, falls through.
    asset.main = "tex2";
    EXPECT_EQ(asset.object(std::nullopt, AssetKind::material)->id, "mat1");
    asset.main = "gone";
    EXPECT_EQ(asset.object(std::nullopt, AssetKind::texture)->id, "tex1");
    // Without any object of the kind the answer is null, not an object of another kind.
    EXPECT_EQ(asset.object(std::nullopt, AssetKind::prefab), nullptr);
    EXPECT_EQ(asset.object("cafe"), nullptr);
}

TEST(AssetKind, TextFormsParseBackExactly) {
    // Every kind is taken through its name and back, so two kinds sharing a name would fail here.
    for (AssetKind kind : EnumText<AssetKind>::allCases)
        EXPECT_EQ(EnumText<AssetKind>::fromName(EnumText<AssetKind>::name(kind)), kind);
    EXPECT_EQ(EnumText<AssetKind>::name(AssetKind::animationGraph), "animationGraph");
    // Matching is exact in case, and unknown text gives no value.
    EXPECT_EQ(EnumText<AssetKind>::fromName("Material"), std::nullopt);
    EXPECT_EQ(AssetObject::animationGraph(AnimationGraph()).kind(), AssetKind::animationGraph);
    EXPECT_EQ(AssetObject::material(MaterialAsset()).kind(), AssetKind::material);
}

TEST(TextureAsset, GPUByteCountCountsMipChainsAndHalfFloats) {
    EXPECT_EQ(TextureAsset(Image(256, 256, std::vector<uint8_t>(262144)), true, false).gpuByteCount(), 262144);
    // A mip chain is reckoned as four thirds of the base, rounded down: 262144 * 4 / 3 = 349525.
    // For the single pixel below, 4 * 4 / 3 gives 5.
    EXPECT_EQ(TextureAsset(Image(256, 256, std::vector<uint8_t>(262144)), true, true).gpuByteCount(), 349525);
    EXPECT_EQ(TextureAsset(Image(1, 1, {0, 0, 0, 0}), true, true).gpuByteCount(), 5);
    // Four pixels of four half floats take 32 bytes, and 32 * 4 / 3 gives 42.
    EXPECT_EQ(TextureAsset(FloatImage(2, 2, std::vector<float>(16)), true).gpuByteCount(), 42);
    // BC7 stores 4 by 4 blocks of 16 bytes, so the 2 by 2 and 1 by 1 levels still take a whole
    // block each. The total is the sum of the stored levels, 48, whatever generatesMipmaps says.
    std::vector<TextureMipLevel> levels = {{4, 4, std::vector<uint8_t>(16)}, {2, 2, std::vector<uint8_t>(16)},
                                           {1, 1, std::vector<uint8_t>(16)}};
    TextureAsset compressed(levels, TextureFormat::bc7Srgb);
    EXPECT_EQ(compressed.gpuByteCount(), 48);
    compressed.generatesMipmaps = false;
    EXPECT_EQ(compressed.gpuByteCount(), 48);
}

TEST(TextureAsset, ConstructorsSetFlagsFromTheirPixels) {
    // The sRGB flag follows from the format, and a compressed texture starts without generated
    // mipmaps, even with a single level.
    TextureAsset one({{4, 4, std::vector<uint8_t>(16)}}, TextureFormat::bc7Srgb);
    EXPECT_TRUE(one.isSRGB);
    EXPECT_FALSE(one.generatesMipmaps);
    EXPECT_EQ(one.format(), TextureFormat::bc7Srgb);
    EXPECT_EQ(one.width(), 4);

    // The first flag asks for sRGB, but float pixels override it.
    TextureAsset fromFloat(DecodedImage{FloatImage(1, 1, {1, 1, 1, 1})}, true, true);
    EXPECT_FALSE(fromFloat.isSRGB);
    EXPECT_EQ(fromFloat.format(), TextureFormat::rgba16Float);
    EXPECT_TRUE(fromFloat.isHDR());

    // Assigning an image keeps both flags.
    one.setImage(Image(1, 1, {9, 9, 9, 9}));
    EXPECT_EQ(one.format(), TextureFormat::rgba8Srgb);
    EXPECT_FALSE(one.generatesMipmaps);
    EXPECT_EQ(one.compressedLevels(), nullptr);
}

TEST(TextureAsset, FloatPixelsClampToBytesAndUnreadableLevelsReadAsBlack) {
    TextureAsset hdr(FloatImage(1, 2, {-0.2f, 0.5f, 0.001f, 0.002f, 1.5f, 1.0f, 0.0f, NAN}), false);
    // Each value is clamped to 0..1, multiplied by 255 and rounded, with no gamma step: 0.5 gives
    // 127.5 and so 128, 0.001 gives 0.255 and so 0, 0.002 gives 0.51 and so 1. NaN becomes 0.
    EXPECT_EQ(hdr.image().pixels(), (std::vector<uint8_t>{0, 128, 0, 1, 255, 255, 0, 0}));

    // A level whose byte count does not match its size is refused by the codec.
    TextureAsset broken({{8, 4, std::vector<uint8_t>(3)}}, TextureFormat::bc7Unorm);
    Image image = broken.image();
    EXPECT_EQ(image.width(), 8);
    // The image keeps the level's size with all bytes 0, alpha included, whereas floatImage()
    // reports the failure as no value.
    EXPECT_EQ(image.pixels(), std::vector<uint8_t>(8 * 4 * 4, 0));
    EXPECT_EQ(broken.floatImage(), std::nullopt);
}
