/*
 * Checks the fur material's data from the bytes up: Base64 text, the pixel image that carries it
 * in JSON, the fur built around a groom and its images, and the renderer component that names such
 * a fur. Images are shrunk by whole blocks and sampled with wrapping, and unusable ones read as
 * white. A fur computes its tag when it is constructed, and the tests pin which fields feed it.
 * The traits taken from a fur carry that tag on and turn a viewing distance into a level of
 * detail.
 */
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include "EngineAssets/Components/RenderComponents.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Text/Base64.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

/// Pixel (x, y) has red x, green y, blue x + y and alpha 255 (bytes wrap).
Image gradient(int64_t width, int64_t height) {
    // The casts keep the low eight bits, so column 256 is red 0 again and column 299 is red 43.
    // The 300-pixel test below relies on this wrap.
    std::vector<uint8_t> pixels;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {uint8_t(x), uint8_t(y), uint8_t(x + y), 255});
    return Image(width, height, std::move(pixels));
}

} // namespace

TEST(Base64, RoundTripsAndRefusesBrokenText) {
    // Lengths 0 to 6 cover each remainder modulo 3 at least twice, and so each form of padding:
    // none, two signs and one sign.
    for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        std::string encoded = base64Encode(bytes);
        EXPECT_EQ(base64Decode(encoded), bytes) << text;
    }
    EXPECT_EQ(base64Encode(std::vector<uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    // In order: padding left out, padding one sign short, data after a padding sign, a line break,
    // padding in the middle of the text, a character outside the alphabet, and padding alone.
    // Decoding is strict, so none of these gives partial bytes.
    for (const char* broken : {"Zm9", "Zm9vYg=", "Zm=v", "Zm9v\nYg==", "Zg==Zg==", "Z!9v", "===="})
        EXPECT_EQ(base64Decode(broken), std::nullopt) << broken;
}

TEST(GroomImage, Downsampling) {
    // An empty source becomes one transparent black pixel, not an image of size 0 × 0.
    GroomImage empty(Image(), 128);
    EXPECT_EQ(empty, GroomImage(1, 1, {0, 0, 0, 0}));

    // 1000 × 10 in blocks of 8: 125 × 1, rows 8 and 9 unused.
    GroomImage wide(gradient(1000, 10), 128);
    // Blocks of 7 would still leave 142 columns, above the limit of 128, so 8 is the smallest side
    // that fits.
    ASSERT_EQ(wide.width, 125);
    ASSERT_EQ(wide.height, 1);
    EXPECT_EQ(wide.pixels[0], 3);          // red: (0 + … + 7) / 8 = 3.5, truncated
    EXPECT_EQ(wide.pixels[1], 3);          // green: rows 0 … 7 only
    EXPECT_EQ(wide.pixels[4 * 10], 83);    // block 10: (80 + … + 87) / 8 = 83.5
    EXPECT_EQ(wide.pixels[4 * 10 + 3], 255);

    // maxSide 0 counts as 1: the average of the whole image.
    GroomImage one(gradient(300, 300), 0);
    ASSERT_EQ(one.width, 1);
    ASSERT_EQ(one.height, 1);
    uint64_t red = 0;
    // The expected sum has to wrap like the pixels do: 0 … 255 give 32640 and 0 … 43 give 946, so
    // 33586 / 300 = 111.95, truncated to 111. One row is enough because red does not depend on y.
    for (int x = 0; x < 300; ++x) red += uint8_t(x);
    EXPECT_EQ(one.pixels[0], uint8_t(red / 300));

    // No larger than maxSide: copied unchanged.
    Image small = gradient(5, 3);
    EXPECT_EQ(GroomImage(small, 128), GroomImage(5, 3, small.pixels()));
}

TEST(GroomImage, SamplingWrapsAndShortImagesAreWhite) {
    // 2 × 1: black then a red pixel.
    GroomImage image(2, 1, {0, 0, 0, 255, 255, 0, 0, 255});
    // Pixel centres lie at (i + 0.5) / width. With u = 0.25 the filter position is 0.25 · 2 − 0.5
    // = 0, exactly column 0, so nothing of the red neighbour is mixed in.
    EXPECT_EQ(image.sample({0.25f, 0.5f}), vec4(0, 0, 0, 1)) << "the centre of pixel (0, 0)";
    EXPECT_EQ(image.sample({0.75f, 0.5f}), vec4(1, 0, 0, 1));
    EXPECT_EQ(image.sample({1.25f, 7.5f}), image.sample({0.25f, 0.5f}));
    EXPECT_EQ(image.sample({1, 1}), image.sample({0, 0}));
    // At u = 0 the filter sits between the last and the first column: wrapping, half red.
    EXPECT_FLOAT_EQ(image.sample({0, 0.5f}).x, 0.5f);
    // Here the position is 0.5 · 2 − 0.5 = 0.5, halfway between the two columns inside the image,
    // so the same half red comes out without wrapping.
    EXPECT_FLOAT_EQ(image.sample({0.5f, 0.5f}).x, 0.5f);

    // No pixels at all, four bytes where 2 × 1 needs eight, a negative width, and a width whose
    // byte count does not fit int64_t. The last one must not pass the size check through a wrapped
    // product.
    for (const GroomImage& white :
         {GroomImage(), GroomImage(2, 1, {0, 0, 0, 0}), GroomImage(-1, 1, {}),
          GroomImage(std::numeric_limits<int64_t>::max(), 2, {0, 0, 0, 0})})
        EXPECT_EQ(white.sample({0.3f, 0.3f}), vec4(1, 1, 1, 1));
}

TEST(GroomImage, JSONFormWithBase64Pixels) {
    GroomImage image(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    JSONValue tree = AssetJSON::value(image);
    // The canonical form sorts the keys, so height comes before pixels and width whatever order
    // the fields are declared in.
    EXPECT_EQ(AssetJSON::canonical(tree), R"({"height":1,"pixels":"AQIDBAUGBwg=","width":2})");
    EXPECT_EQ(fromJSON<GroomImage>(AssetJSON::text(tree)), image);
    // Broken Base64 is no error: no bytes, so the image samples white.
    GroomImage broken = fromJSON<GroomImage>(R"({"width": 2, "height": 1, "pixels": "not base64!"})");
    EXPECT_TRUE(broken.pixels.empty());
    EXPECT_EQ(broken.sample({0, 0}), vec4(1, 1, 1, 1));
    // Unlike bad Base64, a missing key or a width given as text is an error. All three keys are
    // required, even when the pixels are empty.
    for (const char* text : {R"({"width": 2, "height": 1})", R"({"width": 2, "pixels": ""})",
                             R"({"width": "2", "height": 1, "pixels": ""})"})
        EXPECT_THROW(fromJSON<GroomImage>(text), DecodingError) << text;
    // A broken image fails the fur around it.
    EXPECT_THROW(fromJSON<MaterialFur>(R"({"maskImage": {"width": 1}})"), DecodingError);
}

TEST(MaterialFur, TagsIgnoreLookFieldsAndFollowShapeFields) {
    // An empty object is a complete fur: each field falls back to its default, and equal input
    // gives an equal tag.
    MaterialFur base = fromJSON<MaterialFur>("{}");
    EXPECT_EQ(base.groom, GroomBuild());
    EXPECT_FALSE(base.maskImage || base.flowImage);
    EXPECT_FALSE(base.tag().empty());
    EXPECT_EQ(fromJSON<MaterialFur>("{}").tag(), base.tag());
    EXPECT_EQ(base, MaterialFur());

    // The change is made before the fur is built, because the constructor computes the tag.
    // Changing the groom of a finished fur would leave the tag alone.
    auto tagOf = [](auto change) {
        GroomBuild groom;
        change(groom);
        return MaterialFur(groom).tag();
    };
    // Besides colours and wind, the thickness, the preview mesh and the level distances leave the
    // tag as it is.
    const std::string same[] = {
        tagOf([](GroomBuild& g) { g.tipColor = {1, 0, 0}; }),
        tagOf([](GroomBuild& g) { g.rootColor = {0, 1, 0}; }),
        tagOf([](GroomBuild& g) { g.wind = 3; }),
        tagOf([](GroomBuild& g) { g.specular = 0.9f; }),
        tagOf([](GroomBuild& g) { g.colorNoise = 0.9f; }),
        tagOf([](GroomBuild& g) { g.thickness = {0.1f, 0.1f}; }),
        tagOf([](GroomBuild& g) { g.previewMesh = "cube"; }),
        tagOf([](GroomBuild& g) { g.lod.distances = {1, 2}; }),
    };
    for (const std::string& tag : same) EXPECT_EQ(tag, base.tag());
    // Each value has to differ from the field's default, otherwise the tag would rightly stay
    // equal and the check would fail. Note that lod.cards counts as shape while lod.distances
    // above does not.
    const std::string different[] = {
        tagOf([](GroomBuild& g) { g.density = 41; }),
        tagOf([](GroomBuild& g) { g.seed = 2; }),
        tagOf([](GroomBuild& g) { g.length = 0.05f; }),
        tagOf([](GroomBuild& g) { g.lod.cards = {1}; }),
        tagOf([](GroomBuild& g) { g.cut = {GroomCut()}; }),
    };
    for (const std::string& tag : different) EXPECT_NE(tag, base.tag());

    // Images take part: pixels and width, not height.
    GroomImage mask(1, 1, {9, 9, 9, 9});
    MaterialFur masked(GroomBuild(), mask);
    EXPECT_NE(masked.tag(), base.tag());
    EXPECT_NE(MaterialFur(GroomBuild(), std::nullopt, mask).tag(), base.tag());
    // The same four bytes at width 1 give the same tag at height 1 and at height 7; only the wider
    // image on the next line changes it.
    EXPECT_EQ(MaterialFur(GroomBuild(), GroomImage(1, 7, {9, 9, 9, 9})).tag(), masked.tag());
    EXPECT_NE(MaterialFur(GroomBuild(), GroomImage(2, 1, {9, 9, 9, 9})).tag(), masked.tag());

    // A groom that cannot be written still gets a tag: no images, the FNV offset basis.
    GroomBuild unwritable;
    // JSON has no number for infinity, so this groom has no text to hash. The expected tag is the
    // hash's starting value, as if no byte had been fed in.
    unwritable.density = std::numeric_limits<float>::infinity();
    EXPECT_EQ(MaterialFur(unwritable).tag(), "cbf29ce484222325");

    // Written and read back, the fur is equal, tag included; the tag is never written.
    MaterialFur read = fromJSON<MaterialFur>(AssetJSON::text(AssetJSON::value(masked)));
    EXPECT_EQ(read, masked);
    // The absent flowImage is left out altogether, not written as null.
    EXPECT_EQ(writtenKeys(masked), (std::vector<std::string>{"groom", "maskImage"}));
    // Writing a field keeps the tag as it was.
    MaterialFur changed = base;
    // The copy now differs from base in density yet shares its tag. To get a tag that follows an
    // edit, build a new fur from the changed groom.
    changed.groom.density = 5;
    EXPECT_EQ(changed.tag(), base.tag());
}

TEST(FurTraits, LevelsOfDetailAtTheirBoundaries) {
    FurTraits traits = MaterialFur().traits();
    EXPECT_EQ(traits, FurTraits(GroomStyle::shell, {24, 12, 6}, {1, 0.5f, 0.25f}, {6, 14, 30}, 0.03f,
                                MaterialFur().tag()));
    EXPECT_EQ(traits.levelCount(), 3);
    struct Case {
        float distance;
        int64_t level;
    };
    // The level is the number of distances already reached, so a boundary belongs to the farther
    // level: 14 reaches 6 and 14 and gives 2. From 30 on the result is 3, equal to levelCount()
    // and one past the last level's index.
    for (const Case& c : {Case{5.9f, 0}, {6, 1}, {13.9f, 1}, {14, 2}, {29.9f, 2}, {30, 3}, {1000, 3}, {-1, 0}})
        EXPECT_EQ(traits.level(c.distance), c.level) << c.distance;
    // NaN compares false with each distance, so none counts as reached.
    EXPECT_EQ(traits.level(std::numeric_limits<float>::quiet_NaN()), 0);

    traits.distances.clear();
    EXPECT_EQ(traits.level(1e9f), 0);

    // Cards count card levels; more distances than levels count only the first ones.
    GroomBuild cards;
    // The groom asks for strands and has card levels, and its traits report cards.
    cards.style = GroomStyle::strands;
    cards.lod.cards = {1, 0.5f};
    FurTraits card = MaterialFur(cards).traits();
    EXPECT_EQ(card.style, GroomStyle::cards);
    EXPECT_EQ(card.levelCount(), 2);
    // The distances are still 6, 14 and 30, but two levels use only the first two. At 20 both are
    // reached; at 100 the third would be too, yet the result stays 2.
    EXPECT_EQ(card.level(20), 2);
    EXPECT_EQ(card.level(100), 2);
}

TEST(GroomRenderer, CodingKeysAndRegistration) {
    GroomRenderer empty = fromJSON<GroomRenderer>("{}");
    EXPECT_EQ(empty, GroomRenderer());
    EXPECT_EQ(empty.groom.key, "");
    EXPECT_EQ(empty.tint, vec3(1, 1, 1));
    EXPECT_TRUE(empty.receivesShadows && empty.isVisible);
    GroomRenderer partial = fromJSON<GroomRenderer>(R"({"groom": "fur", "isVisible": false})");
    // The last two arguments are receivesShadows and isVisible, in that order; only the second was
    // false in the text.
    EXPECT_EQ(partial, GroomRenderer(MaterialHandle("fur"), vec3(1), true, false));
    // Fields at their defaults are written too, here receivesShadows and tint.
    EXPECT_EQ(writtenKeys(partial), (std::vector<std::string>{"groom", "isVisible", "receivesShadows", "tint"}));
    EXPECT_EQ(fromJSON<GroomRenderer>(AssetJSON::text(AssetJSON::value(partial))), partial);
    // A single number is not spread over the three lanes of a vector.
    EXPECT_THROW(fromJSON<GroomRenderer>(R"({"tint": 1})"), DecodingError);

    AssetID id = *AssetID::parse("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(GroomRenderer::material(id).key, "asset:0123456789abcdef0123456789abcdef#material/fur");
    // The key joins its parts as groom:<first>:<second>|<third>, and the mesh key after the bar
    // keeps its own colon and hash sign.
    EXPECT_EQ(GroomRenderer::meshKey("cards1", "abc", "asset:x#Body"), "groom:cards1:abc|asset:x#Body");
    FieldHintTable hints = GroomRenderer::fieldHints();
    EXPECT_TRUE(hints.at("tint").color);
    EXPECT_FALSE(hints.at("tint").srgb);
    EXPECT_EQ(hints.at("isVisible").tooltip, "Draw the fur");

    RenderComponents::registerComponents();
    EXPECT_TRUE(ComponentRegistry::type(std::string(GroomRenderer::componentName)) != nullptr);
}
