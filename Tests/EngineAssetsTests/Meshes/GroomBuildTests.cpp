/*
 * Checks how a groom is decoded from JSON, written back, compared and turned into the values used
 * for drawing. Stored fields keep what was written, even when it is out of range; limits are
 * applied on reading, by accessors such as shellLevels and clampedLength. Decoding forgives some
 * wrong values by falling back to the default and throws DecodingError for others. The tests share
 * no mutable state, but within a test one groom is often changed step by step, so later
 * expectations build on earlier assignments.
 */
#include "EngineAssetsTests/RenderComponentTestSupport.h"

#include "EngineAssets/Meshes/GroomBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {
const float groomNaN = std::numeric_limits<float>::quiet_NaN();
const float groomInfinity = std::numeric_limits<float>::infinity();
} // namespace

TEST(GroomBuild, EmptyObjectIsTheDefaultAndRoundTripsWithAllKeys) {
    GroomBuild g = fromJSON<GroomBuild>("{}");
    EXPECT_EQ(g, GroomBuild());
    EXPECT_EQ(g.style, GroomStyle::shell);
    EXPECT_EQ(g.thickness, vec2(0.8f, 0.15f));
    EXPECT_EQ(g.combDirection, GroomDirection::normal());
    EXPECT_TRUE(g.mask.isEmpty());
    EXPECT_EQ(g.lod, GroomLOD({}, {1, 0.5f, 0.25f}, {6, 14, 30}));
    EXPECT_EQ(g.previewMesh, "sphere");

    std::vector<std::string> keys = writtenKeys(g);
    EXPECT_EQ(keys.size(), 28u);
    // Equal counts plus the loop below tie the two lists together: a new field needs a written key
    // and a hint, and both counts here must go up.
    EXPECT_EQ(GroomBuild::fieldHints().size(), 28u);
    for (const auto& [name, hints] : GroomBuild::fieldHints())
        EXPECT_TRUE(std::find(keys.begin(), keys.end(), name) != keys.end()) << name;
    EXPECT_EQ(GroomBuild::fromFileData(g.fileData()), g);
    EXPECT_EQ(g.fileData().back(), '\n');

    // Out-of-range values, strokes and a vector comb survive a write and a read unchanged.
    g.style = GroomStyle::strands;
    g.length = 7;
    g.shells = 500;
    g.combDirection = GroomDirection::vectorDirection({1, 0, 0});
    g.comb = {GroomComb({1, 2, 3}, 0.5f, {0, 0, 1}, 2)};
    g.cut = {GroomCut({0, 1, 0}, 0.2f, 0.01f, 0.5f)};
    g.mask = GroomMask("mask.png", "R", {"head", "tail"}, true);
    g.lod.shells = {40, 0};
    g.seed = -9;
    GroomBuild back = GroomBuild::fromFileData(g.fileData());
    EXPECT_EQ(back, g);
    EXPECT_EQ(back.drawnStyle(), GroomStyle::cards);
    // The explicit list wins over shells = 500. Its 0 is raised to 1, while levels derived from
    // shells stop at 2.
    EXPECT_EQ(back.shellLevels(), (std::vector<int64_t>{40, 1}));
}

TEST(GroomBuild, LenientAndStrictKeys) {
    // One number fills both components. Text or a list of the wrong size gives the default pair
    // instead of an error.
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"thickness": 0.4})").thickness, vec2(0.4f, 0.4f));
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"thickness": "thick"})").thickness, vec2(0.8f, 0.15f));
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"thickness": [1, 2, 3]})").thickness, vec2(0.8f, 0.15f));
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"thickness": [0.5, 0.25]})").thickness, vec2(0.5f, 0.25f));
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"mask": {"parts": "head"}})").mask.parts, std::vector<std::string>{"head"});
    EXPECT_TRUE(fromJSON<GroomBuild>(R"({"mask": {"parts": 5}})").mask.parts.empty());
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"combDirection": "Surface"})").combDirection, GroomDirection::followSurface());
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"combDirection": "FOLLOWSURFACE"})").combDirection,
              GroomDirection::followSurface());
    // Known direction names match in any case, but an unknown name quietly becomes normal.
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"combDirection": "upward"})").combDirection, GroomDirection::normal());
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"combDirection": [0, 1, 0]})").combDirection,
              GroomDirection::vectorDirection({0, 1, 0}));
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"style": "strands"})").drawnStyle(), GroomStyle::cards);
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"style": null, "length": null})"), GroomBuild());
    // The text "nan" is accepted as a number, unlike "long" below, and the clamped length is then
    // the default 0.03.
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"length": "nan"})").clampedLength(), 0.03f);
    // Giving one lod list leaves the other two at their defaults.
    EXPECT_EQ(fromJSON<GroomBuild>(R"({"lod": {"shells": [3]}})").lod, GroomLOD({3}, {1, 0.5f, 0.25f}, {6, 14, 30}));

    // Everything else of the wrong kind fails the whole decode.
    for (const char* text : {R"({"style": "Cards"})", R"({"style": 1})", R"({"combDirection": 5})",
                             R"({"combDirection": [1, 2]})", R"({"length": "long"})", R"({"shells": 2.5})",
                             R"({"mask": []})", R"({"comb": [{"radius": "big"}]})", R"({"seed": "one"})"})
        EXPECT_THROW(fromJSON<GroomBuild>(text), DecodingError) << text;
}

TEST(GroomBuild, DerivedValues) {
    GroomBuild g;
    EXPECT_EQ(g.shellLevels(), (std::vector<int64_t>{24, 12, 6}));
    EXPECT_EQ(g.cardLevels(), (std::vector<float>{1, 0.5f, 0.25f}));
    EXPECT_EQ(g.lodDistances(), (std::vector<float>{6, 14, 30}));
    EXPECT_EQ(g.clampedLength(), 0.03f);
    EXPECT_EQ(g.drawnStyle(), GroomStyle::shell);

    struct ShellCase {
        int64_t shells;
        std::vector<int64_t> levels;
    };
    // Without an explicit list the levels are the clamped count, its half and its quarter, none
    // below 2. So 5 gives 5, 2 and 1 raised to 2, and 100 is first cut to 64.
    for (const ShellCase& c : {ShellCase{1, {2, 2, 2}}, ShellCase{5, {5, 2, 2}}, ShellCase{100, {64, 32, 16}}}) {
        g.shells = c.shells;
        EXPECT_EQ(g.shellLevels(), c.levels) << c.shells;
    }
    // 0 is raised to 0.02, 2 is lowered to 1, and NaN counts as 1.
    g.lod.cards = {0, 2, groomNaN};
    EXPECT_EQ(g.cardLevels(), (std::vector<float>{0.02f, 1, 1}));
    g.lod.cards = {};
    EXPECT_EQ(g.cardLevels(), std::vector<float>{1});
    // An entry stays only if it is finite, positive and larger than the last one kept: 10 is
    // dropped after 14, and 30 still follows 14.
    g.lod.distances = {6, 14, 10, 30};
    EXPECT_EQ(g.lodDistances(), (std::vector<float>{6, 14, 30}));
    g.lod.distances = {0, 5, 5, 7, groomNaN, groomInfinity};
    EXPECT_EQ(g.lodDistances(), (std::vector<float>{5, 7}));
    g.lod.distances = {};
    EXPECT_TRUE(g.lodDistances().empty());

    // Finite lengths are held to 0.0005 … 2, but infinity gives the default 0.03, not the upper
    // bound.
    for (auto [length, clamped] : {std::pair{0.0001f, 0.0005f}, {5.0f, 2.0f}, {groomInfinity, 0.03f}, {0.5f, 0.5f}}) {
        g.length = length;
        EXPECT_EQ(g.clampedLength(), clamped) << length;
    }
    // Spacing is 0.01 / √density with density held to 0.01 … 2000, so density 0 gives 0.01 / 0.1 =
    // 0.1.
    g.density = 0;
    EXPECT_FLOAT_EQ(g.strandSpacing(), 0.1f);
    g.density = 10000;
    EXPECT_FLOAT_EQ(g.strandSpacing(), 0.01f / std::sqrt(2000.0f));

    // The sRGB curve leaves 0 and 1 in place and takes 0.5 to about 0.214.
    g.rootColor = {0, 1, 0.5f};
    vec3 linear = g.linearRootColor();
    EXPECT_EQ(linear.x, 0);
    EXPECT_FLOAT_EQ(linear.y, 1);
    EXPECT_NEAR(linear.z, 0.214f, 0.001f);
}

TEST(GroomBuild, EqualityOfDirectionsAndNaN) {
    EXPECT_EQ(GroomDirection::vectorDirection({1, 2, 3}), GroomDirection::vectorDirection({1, 2, 3}));
    EXPECT_NE(GroomDirection::vectorDirection({1, 2, 3}), GroomDirection::vectorDirection({1, 2, 4}));
    // The vector counts only for the vector kind; here {1, 1, 1} is ignored.
    EXPECT_EQ(GroomDirection(GroomDirection::Kind::normal, {1, 1, 1}), GroomDirection::normal());
    EXPECT_NE(GroomDirection::normal(), GroomDirection::followSurface());
    GroomBuild a, b;
    a.curl = groomNaN;
    b.curl = groomNaN;
    // Fields compare as floats, not as bytes: a groom holding NaN equals nothing, while 0 and -0
    // are equal.
    EXPECT_NE(a, b);
    a.curl = 0.0f;
    b.curl = -0.0f;
    EXPECT_EQ(a, b);
    // Texts compare as canonical equivalents: "é" precomposed and decomposed.
    a.previewMesh = "caf\u00e9.meshbuild";
    b.previewMesh = "cafe\u0301.meshbuild";
    EXPECT_EQ(a, b);
    b.previewMesh = "cafe.meshbuild";
    EXPECT_NE(a, b);
}
