/*
 * Checks the procedural texture description from its JSON form to the pixels it draws. The first
 * tests read and write the text and look at the presets; the rest change a few parameters, call
 * render(), renderHeight() or renderNormalMap(), and inspect the result. The helpers turn an image
 * into byte triples, a set of distinct colours or a mean step between pixels. Many checks are
 * exact, so they depend on colours that are not mixed inside a pixel and on proctexBytes rounding
 * the way the renderer does.
 */
#include "EngineMeshBuild/Textures/ProceduralTexture.h"

#include "EngineCore/Images/ImageDecoder.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

using namespace quarn;

namespace {

using Gen = ProceduralTexture::Generator;

ProceduralTexture proctexDecoded(std::string_view text) { return AssetJSON::decodeFile<ProceduralTexture>(text); }

// Starts from the generator's preset, so a test that doesn't set its columns, margin or colours
// gets the preset's values.
ProceduralTexture proctexSized(Gen generator, int64_t width, int64_t height) {
    ProceduralTexture t = ProceduralTexture::preset(generator);
    t.width = width;
    t.height = height;
    return t;
}

// The pixels are four bytes each, row after row without gaps. The fourth byte is left out, and x
// and y must lie inside the image because nothing checks them here.
std::array<uint8_t, 3> proctexPixel(const Image& image, int64_t x, int64_t y) {
    const uint8_t* p = image.pixels().data() + 4 * (y * image.width() + x);
    return {p[0], p[1], p[2]};
}

// Limits the value to 0 … 1 and rounds to the nearest byte, so 0.5 gives 127.5 + 0.5 = 128. The
// tests compare these bytes with rendered ones for equality, so this has to stay in step with the
// renderer's rounding.
std::array<uint8_t, 3> proctexBytes(vec3 c) {
    auto byte = [](float v) { return uint8_t(v <= 0 ? 0 : int(std::min(v, 1.0f) * 255 + 0.5f)); };
    return {byte(c.x), byte(c.y), byte(c.z)};
}

std::set<std::array<uint8_t, 3>> proctexColours(const Image& image) {
    std::set<std::array<uint8_t, 3>> out;
    for (int64_t y = 0; y < image.height(); ++y)
        for (int64_t x = 0; x < image.width(); ++x) out.insert(proctexPixel(image, x, y));
    return out;
}

// The mean step between neighbouring pixels inside the image, and the mean
// step across its right and bottom edges to the first column and row.
struct ProctexSteps {
    double inside = 0, across = 0;
};

ProctexSteps proctexSteps(const Image& image) {
    const int64_t W = image.width(), H = image.height();
    // Adds up the differences of the three channels, 0 to 765. The bytes are widened to int before
    // they are subtracted, so a negative difference is possible and abs is needed.
    auto step = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        const auto a = proctexPixel(image, x0, y0), b = proctexPixel(image, x1, y1);
        return double(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]));
    };
    ProctexSteps s;
    double count = 0;
    // Stops one short of the right and bottom edges, since every pass looks one pixel ahead both
    // ways. It adds two steps a pass, which is why count grows by 2. The image must be at least 2
    // × 2, or the mean would be 0 / 0.
    for (int64_t y = 0; y + 1 < H; ++y)
        for (int64_t x = 0; x + 1 < W; ++x, count += 2) s.inside += step(x, y, x + 1, y) + step(x, y, x, y + 1);
    s.inside /= count;
    // Joins the last column to the first and the last row to the first, as the picture would meet
    // itself when repeated. That makes H + W steps.
    for (int64_t y = 0; y < H; ++y) s.across += step(W - 1, y, 0, y);
    for (int64_t x = 0; x < W; ++x) s.across += step(x, H - 1, x, 0);
    s.across /= double(W + H);
    return s;
}

} // namespace

TEST(ProceduralTexture, DecodingReadsMissingKeysAsDefaultsAndRefusesWrongTypes) {
    EXPECT_EQ(proctexDecoded("{}"), ProceduralTexture());
    EXPECT_EQ(ProceduralTexture().generator, Gen::windowGrid);
    // normalStrength alone is lenient.
    EXPECT_EQ(proctexDecoded(R"({"normalStrength": "strong"})").normalStrength, 0);
    EXPECT_EQ(proctexDecoded(R"({"normalStrength": [1]})").normalStrength, 0);
    EXPECT_EQ(proctexDecoded(R"({"normalStrength": 2})").normalStrength, 2);
    EXPECT_EQ(proctexDecoded(R"({"generator": "woodRings", "rows": 3})").generator, Gen::woodRings);
    // Besides broken JSON and an unknown generator, this covers a colour with two numbers instead
    // of three, a boolean where a number belongs and a fraction for a whole-number key.
    for (const char* text : {R"({"generator": "plasma"})", R"({"generator": 3})", R"({"width": "wide"})",
                             R"({"colorA": [1, 2]})", R"({"margin": true})", R"({"seed": 1.5})", "[]", "not json"})
        EXPECT_ANY_THROW(proctexDecoded(text)) << text;
}

TEST(ProceduralTexture, EncodingWritesAllSixteenKeysAndReadsBackEqual) {
    for (Gen g : ProceduralTexture::allGenerators()) {
        ProceduralTexture t = ProceduralTexture::preset(g);
        // Values that differ from the preset make the comparison show that these keys are really
        // written and read, the sign of the seed included.
        t.seed = -7;
        t.width = 300;
        const std::vector<uint8_t> bytes = t.fileData();
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(proctexDecoded(text), t) << text;
        EXPECT_EQ(AssetJSON::value(t).asObject()->size(), 16u);
        EXPECT_EQ(text.back(), '\n');
        // Colours stay on one line.
        EXPECT_NE(text.find("\"colorA\" : ["), std::string::npos) << text;
        EXPECT_EQ(ProceduralTexture::generatorNamed(ProceduralTexture::name(g)), g);
    }
    EXPECT_EQ(ProceduralTexture::allGenerators().size(), 12u);
    EXPECT_EQ(ProceduralTexture::name(ProceduralTexture::allGenerators()[11]), "streaks");
    // There are 16 keys but hints for 14, and the seed is one of those without. A new key changes
    // the count of 16 above and, if it gets a hint, this one too.
    EXPECT_EQ(ProceduralTexture::fieldHints().size(), 14u);
    EXPECT_FALSE(ProceduralTexture::fieldHints().contains("seed"));
}

TEST(ProceduralTexture, PresetsGiveTheNoiseGeneratorsANormalMap) {
    for (Gen g : ProceduralTexture::allGenerators()) {
        const ProceduralTexture t = ProceduralTexture::preset(g);
        EXPECT_EQ(t.generator, g);
        EXPECT_EQ(t.width, 256);
        EXPECT_EQ(t.normalStrength, ProceduralTexture::isNoise(g) ? 1 : 0) << ProceduralTexture::name(g);
        // Only noise generators have a value function. For the others the sampler is empty and
        // must not be dereferenced.
        EXPECT_EQ(t.noiseValueSampler().has_value(), ProceduralTexture::isNoise(g));
    }
    const ProceduralTexture bricks = ProceduralTexture::preset(Gen::bricks);
    EXPECT_EQ(bricks.columns, 6);
    EXPECT_EQ(bricks.rows, 12);
    EXPECT_FLOAT_EQ(bricks.margin, 0.06f);
    // Without a value function the colour sampler answers colorA.
    EXPECT_EQ(bricks.noiseColorSampler()(0.3f, 0.7f), bricks.colorA);
}

// Each preset as a PNG for a person to look at: in QUARN_PROCTEX_PRESETS
// when it names a folder, else in a temporary folder that goes away.
TEST(ProceduralTexture, EveryPresetRendersItsSizeAndWritesAsPNG) {
    test::TemporaryFolder tmp;
    const char* kept = std::getenv("QUARN_PROCTEX_PRESETS");
    // A variable that is set but empty counts as not set, so the pictures don't end up in the
    // current folder by accident.
    const std::filesystem::path folder = kept && *kept ? std::filesystem::path(kept) : tmp.path();
    for (Gen g : ProceduralTexture::allGenerators()) {
        const ProceduralTexture t = ProceduralTexture::preset(g);
        const Image image = t.render();
        ASSERT_EQ(image.width(), 256);
        ASSERT_EQ(image.height(), 256);
        // One colour alone would mean that the preset draws nothing visible.
        EXPECT_GT(proctexColours(image).size(), 1u) << ProceduralTexture::name(g);
        const std::filesystem::path file = folder / ("proctex-" + std::string(ProceduralTexture::name(g)) + ".png");
        image.writePNG(file);
        // PNG loses nothing, so the decoded image has to equal the rendered one exactly.
        EXPECT_EQ(ImageDecoder::decode(image.pngData()), image);
        if (t.normalStrength > 0) t.renderNormalMap().writePNG(folder / ("proctex-" + std::string(ProceduralTexture::name(g)) + "-normal.png"));
    }
}

TEST(ProceduralTexture, SizesAndParametersAreClamped) {
    const int64_t big = std::numeric_limits<int64_t>::max(), small = std::numeric_limits<int64_t>::min();
    struct Size {
        int64_t width, height, renderedWidth, renderedHeight;
    };
    // Sizes are limited to 1 … 4096 a side. The cases keep the other side small, so that even the
    // extreme ones render few pixels: the last but one comes out 1 wide and 4096 high.
    for (const Size& s : {Size{0, 2, 1, 2}, Size{10000, 1, 4096, 1}, Size{small, big / 2 + 7, 1, 4096}, Size{-5, -1, 1, 1}}) {
        const Image image = proctexSized(Gen::checker, s.width, s.height).render();
        EXPECT_EQ(image.width(), s.renderedWidth) << s.width;
        EXPECT_EQ(image.height(), s.renderedHeight) << s.height;
    }
    // Checker columns 0 draws like 1; noise scale and octaves clamp to 1 … 256 and 1 … 8.
    ProceduralTexture zero = proctexSized(Gen::checker, 32, 32), one = zero;
    zero.columns = 0;
    one.columns = 1;
    EXPECT_EQ(zero.render(), one.render());
    for (Gen g : {Gen::noise, Gen::fbm, Gen::ridged, Gen::cells}) {
        ProceduralTexture low = proctexSized(g, 32, 32), high = low, lowest = low, highest = low;
        low.scale = 1, low.octaves = 1;
        high.scale = 256, high.octaves = 8;
        // One pair lies below the range and the next above it, out to the ends of the integer
        // type. Equal pictures show that the limits are applied before the numbers are used in any
        // arithmetic.
        lowest.scale = small, lowest.octaves = -3;
        highest.scale = big, highest.octaves = big;
        EXPECT_EQ(lowest.render(), low.render()) << ProceduralTexture::name(g);
        EXPECT_EQ(highest.render(), high.render()) << ProceduralTexture::name(g);
    }
    // Counts past any float still draw.
    ProceduralTexture huge = proctexSized(Gen::windowGrid, 8, 8);
    huge.columns = big;
    huge.rows = small;
    // What the picture looks like with such counts is left open. The test asks only that rendering
    // finishes and gives an image of the right width.
    EXPECT_EQ(huge.render().width(), 8);
}

TEST(ProceduralTexture, NonFiniteParametersDrawAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (Gen g : ProceduralTexture::allGenerators()) {
        // Both start as the same texture. One then gets zeros where the other gets NaN or an
        // infinity. The green of colorA is left alone in both, so each channel has to be cleaned
        // by itself and not the whole colour dropped.
        ProceduralTexture plain = proctexSized(g, 24, 24), odd = plain;
        plain.colorA = {0, plain.colorA.y, 0};
        plain.margin = plain.fraction = plain.variation = plain.angle = 0;
        odd.colorA = {nan, odd.colorA.y, -inf};
        odd.margin = nan;
        odd.fraction = inf;
        odd.variation = -inf;
        odd.angle = nan;
        // Only the height and normal code could use this value, so the colour comparison can't see
        // it. The map's width below shows that the map is still made.
        odd.normalStrength = nan;
        // Infinite fraction is 0 like the rest: every lit test fails.
        EXPECT_EQ(odd.render(), plain.render()) << ProceduralTexture::name(g);
        EXPECT_EQ(odd.renderNormalMap().width(), 24);
    }
}

TEST(ProceduralTexture, WindowGridMarginsAndFractions) {
    // 8 pixels a cell, so no pixel straddles two windows.
    ProceduralTexture t = proctexSized(Gen::windowGrid, 64, 64);
    // Without variation every lit window has exactly colorB, so the sets of colours can be
    // compared for equality.
    t.variation = 0;
    const auto frame = proctexBytes(t.colorA), lit = proctexBytes(t.colorB), unlit = proctexBytes(t.colorC);
    t.margin = 0;
    EXPECT_EQ(proctexColours(t.render()), (std::set{lit, unlit}));
    t.fraction = 0;
    EXPECT_EQ(proctexColours(t.render()), std::set{unlit});
    t.fraction = 1;
    EXPECT_EQ(proctexColours(t.render()), std::set{lit});
    // A finite fraction above 1 acts like 1 and lights every window, unlike an infinite one, which
    // the test above expects to count as 0.
    t.fraction = 3;
    EXPECT_EQ(proctexColours(t.render()), std::set{lit});
    // Past 0.5 the frame leaves only each cell's exact centre, which no sample hits.
    t.margin = 0.7f;
    EXPECT_EQ(proctexColours(t.render()), std::set{frame});
    ProceduralTexture half = t;
    // The margin is limited to 0.5, so 0.7 and 0.5 must give the same picture.
    half.margin = 0.5f;
    EXPECT_EQ(t.render(), half.render());
    // A margin leaves windows inside a frame (2 pixels, so no pixel mixes
    // them), and variation darkens them.
    t.margin = 0.25f;
    EXPECT_EQ(proctexColours(t.render()), (std::set{frame, lit}));
    t.variation = 1;
    // With full variation the windows are darkened by different amounts, so the 64 of them must
    // give clearly more colours than the two above.
    EXPECT_GT(proctexColours(t.render()).size(), 8u);
}

TEST(ProceduralTexture, OddBrickRowsAreShiftedByHalfABrick) {
    // Bricks of 16 × 16 pixels; mortar 0.2 of a cell is 1.6 pixels each side of a joint.
    ProceduralTexture t = proctexSized(Gen::bricks, 64, 64);
    t.columns = 4;
    t.rows = 4;
    t.margin = 0.2f;
    t.variation = 0;
    const Image image = t.render();
    const auto brick = proctexBytes(t.colorA), mortar = proctexBytes(t.colorB);
    for (int64_t row = 0; row < 4; ++row) {
        // The middle of the row, clear of the joints above and below. In even rows the upright
        // joints are at x = 0 and 16 and the faces are centred on 8 and 24. Odd rows are shifted
        // by 8 pixels, so the two change places.
        const int64_t y = row * 16 + 8;
        const bool odd = row % 2 == 1;
        EXPECT_EQ(proctexPixel(image, 0, y), odd ? brick : mortar) << row;
        EXPECT_EQ(proctexPixel(image, 8, y), odd ? mortar : brick) << row;
        EXPECT_EQ(proctexPixel(image, 16, y), odd ? brick : mortar) << row;
        EXPECT_EQ(proctexPixel(image, 24, y), odd ? mortar : brick) << row;
        // The first line of pixels in a row has its centre 0.5 pixel from the joint, well inside
        // the 1.6 pixels of mortar, so it is mortar whatever the shift.
        EXPECT_EQ(proctexPixel(image, 4, row * 16), mortar) << row;
    }
    // The bevel: mortar at 0, the middle of a face at 1.
    const std::vector<float> h = t.renderHeight();
    // Heights are stored row by row, so the index is y * 64 + x with y = 8, the middle of the
    // first row of bricks.
    EXPECT_EQ(h[8 * 64 + 0], 0.0f);
    EXPECT_EQ(h[8 * 64 + 8], 1.0f);
}

TEST(ProceduralTexture, GradientsRunAlongTheirAngle) {
    ProceduralTexture t = proctexSized(Gen::gradient, 64, 64);
    t.colorA = {0, 0, 0};
    t.colorB = {1, 1, 1};
    for (float angle : {0.0f, 90.0f}) {
        t.angle = angle;
        const Image image = t.render();
        for (int64_t i = 0; i < 64; ++i) {
            // At 0 degrees the colour changes with x and at 90 with y. The other coordinate is
            // held at 17 here and at 3 further down, and the two pixels must be equal.
            const int64_t x = angle == 0 ? i : 17, y = angle == 0 ? 17 : i;
            const uint8_t value = proctexPixel(image, x, y)[0];
            // (i + 0.5) / 64 of the way from colorA to colorB.
            EXPECT_NEAR(value, (double(i) + 0.5) / 64 * 255, 1.0) << angle << " " << i;
            // Across the run the colour stays.
            EXPECT_EQ(proctexPixel(image, angle == 0 ? i : 3, angle == 0 ? 3 : i)[0], value);
        }
    }
}

TEST(ProceduralTexture, CellsWithoutMarginHaveNoEdgesAndStandFlat) {
    ProceduralTexture t = proctexSized(Gen::cells, 48, 48);
    t.margin = 0;
    for (float h : t.renderHeight()) ASSERT_EQ(h, 1.0f);
    // A normal that points straight out is (0, 0, 1), and storing -1 … 1 as 0 … 255 makes it 128,
    // 128, 255. The preset's strength is 1, so the flat map comes from the even heights and not
    // from a strength of zero.
    EXPECT_EQ(proctexColours(t.renderNormalMap()), (std::set{std::array<uint8_t, 3>{128, 128, 255}}));
    // colorC is the colour of the edges, so it is missing without a margin and must appear once
    // there is one.
    EXPECT_FALSE(proctexColours(t.render()).contains(proctexBytes(t.colorC)));
    t.margin = 0.2f;
    EXPECT_TRUE(proctexColours(t.render()).contains(proctexBytes(t.colorC)));
}

TEST(ProceduralTexture, NoiseTexturesTileAcrossTheirEdges) {
    // Cells are left out here: their borders gather on the lattice lines, and
    // the edge is one, so its steps are large by nature.
    for (Gen g : {Gen::noise, Gen::fbm, Gen::ridged, Gen::voronoi, Gen::woodRings, Gen::streaks}) {
        const ProctexSteps s = proctexSteps(proctexSized(g, 128, 128).render());
        // A seam would stand out far above the texture's own steps.
        EXPECT_LE(s.across, 2 * s.inside + 1) << ProceduralTexture::name(g) << " " << s.across << " " << s.inside;
    }
    // Sampled right at the edges the value and colour functions agree.
    for (Gen g : {Gen::fbm, Gen::ridged, Gen::voronoi, Gen::cells, Gen::woodRings, Gen::streaks}) {
        const ProceduralTexture t = ProceduralTexture::preset(g);
        // The sampler can be dereferenced without a check because the generators in this list are
        // noise generators.
        const auto value = *t.noiseValueSampler();
        const auto colour = t.noiseColorSampler();
        for (float a : {0.1f, 0.45f, 0.8f}) {
            // Compares the same line at 0 and at 1 and not two neighbouring points, so cells can
            // take part here although their borders rule them out above.
            EXPECT_NEAR(value(0, a), value(1, a), 1e-4f) << ProceduralTexture::name(g);
            EXPECT_NEAR(value(a, 0), value(a, 1), 1e-4f) << ProceduralTexture::name(g);
            EXPECT_NEAR(colour(0, a).x, colour(1, a).x, 1e-4f) << ProceduralTexture::name(g);
            EXPECT_NEAR(colour(a, 0).y, colour(a, 1).y, 1e-4f) << ProceduralTexture::name(g);
        }
    }
}

TEST(ProceduralTexture, GridTexturesRepeatWithTheirCellsAcrossTheirEdges) {
    // One colour per kind of cell: the image repeats with its cell period,
    // wrapping round, so the edges meet like any two cells.
    struct Grid {
        Gen generator;
        int64_t periodX, periodY;
    };
    for (const Grid& g : {Grid{Gen::windowGrid, 8, 8}, Grid{Gen::checker, 16, 16}, Grid{Gen::bricks, 8, 16}}) {
        ProceduralTexture t = proctexSized(g.generator, 64, 64);
        t.columns = t.rows = 8;
        // Variation and unlit windows would make cells of the same kind differ, so both are
        // switched off before the pattern is compared.
        t.variation = 0;
        t.fraction = 1;
        const Image image = t.render();
        for (int64_t y = 0; y < 64; ++y)
            for (int64_t x = 0; x < 64; ++x) {
                // The remainder wraps the last cells round to the first, so the same comparison
                // also covers the right edge, and the one below it the bottom edge.
                ASSERT_EQ(proctexPixel(image, x, y), proctexPixel(image, (x + g.periodX) % 64, y))
                    << ProceduralTexture::name(g.generator) << " " << x << " " << y;
                ASSERT_EQ(proctexPixel(image, x, y), proctexPixel(image, x, (y + g.periodY) % 64))
                    << ProceduralTexture::name(g.generator) << " " << x << " " << y;
            }
    }
}

TEST(ProceduralTexture, TheCheckersNormalMapIsFlatInsideTheSquares) {
    ProceduralTexture t = proctexSized(Gen::checker, 64, 64);
    // The checker preset has a strength of 0, which would give a flat map everywhere and nothing
    // to test.
    t.normalStrength = 2;
    const Image normals = t.renderNormalMap();
    const std::array<uint8_t, 3> flat{128, 128, 255};
    for (int64_t y = 0; y < 64; ++y)
        for (int64_t x = 0; x < 64; ++x) {
            const int64_t lx = x % 8, ly = y % 8;
            // Squares are 8 pixels wide. The outer ring of each is left out because the normals
            // there are tilted by the neighbouring square, leaving positions 1 to 6.
            const bool inside = lx >= 1 && lx <= 6 && ly >= 1 && ly <= 6;
            if (inside) {
                ASSERT_EQ(proctexPixel(normals, x, y), flat) << x << " " << y;
            }
        }
    // Along a vertical border the normal leans in x only.
    const auto border = proctexPixel(normals, 7, 3);
    EXPECT_NE(border[0], 128);
    EXPECT_EQ(border[1], 128);
}

TEST(ProceduralTexture, ConvenienceRenderersMatchTheirDescriptions) {
    ProceduralTexture t = proctexSized(Gen::stripes, 40, 20);
    t.columns = 5;
    t.angle = 30;
    t.fraction = 0.3f;
    t.colorA = {1, 0, 0};
    t.colorB = {0, 0, 1};
    t.colorC = {0.02f, 0.03f, 0.05f};
    // These are the fields that the short call takes no argument for. Writing them out pins the
    // values it has to fill in, so a change to the preset can't pass unnoticed.
    t.scale = 4, t.octaves = 4, t.margin = 0.2f, t.variation = 0.25f, t.rows = 8, t.seed = 1, t.normalStrength = 0;
    EXPECT_EQ(ProceduralTexture::stripes(40, 20, 5, 30, 0.3f, {1, 0, 0}, {0, 0, 1}), t.render());
    ProceduralTexture w = proctexSized(Gen::windowGrid, 40, 20);
    // The arguments differ from one another, and the image is 40 × 20, so passing two of them in
    // the wrong order would be likely to change the picture.
    w.columns = 3, w.rows = 2, w.margin = 0.1f, w.fraction = 0.7f, w.seed = 9, w.variation = 0.5f;
    w.colorA = {0.1f, 0.2f, 0.3f}, w.colorB = {1, 1, 0}, w.colorC = {0, 0, 0.2f};
    EXPECT_EQ(ProceduralTexture::windowGrid(40, 20, 3, 2, 0.1f, 0.7f, 9, 0.5f, w.colorA, w.colorB, w.colorC), w.render());
}
