/*
 * Pins the surface and leaf catalogues: which words find a look, the order of the names, and the
 * constants and edge wear each look carries. Words go through the forgiving lookNamed() and
 * leafLookNamed(), while EnumText's fromName() takes exact raw names. The constants are written
 * out as tables, so a deliberate change to the catalogue needs the matching row changed here. Edge
 * wear is checked against values worked out by hand from one average colour, then with widths and
 * colours outside the normal range.
 */
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;

TEST(MeshBuildLook, NamedReducesToLettersThenTriesAliases) {
    // The reduced text must match a whole name or alias: "BRUSHED-METAL 2" becomes "brushedmetal"
    // and matches, but "metals" finds nothing although "metal" is an alias.
    const std::pair<const char*, std::optional<MeshBuildLook>> cases[] = {
        {"brushedMetal", MeshBuildLook::brushedMetal}, {"Brushed metal", MeshBuildLook::brushedMetal},
        {"BRUSHED-METAL 2", MeshBuildLook::brushedMetal}, {"  wood ", MeshBuildLook::wood},
        {"Steel", MeshBuildLook::brushedMetal},        {"cobbles", MeshBuildLook::cobblestone},
        {"Floor boards", MeshBuildLook::planks},       {"bronze", MeshBuildLook::brass},
        {"mud", MeshBuildLook::dirt},                  {"grass", MeshBuildLook::grass},
        {"", std::nullopt},                            {"wobble", std::nullopt},
        {"metals", std::nullopt},
    };
    for (const auto& [text, look] : cases) EXPECT_EQ(lookNamed(text), look) << text;
}

TEST(MeshBuildLook, NamedTakesAuthorsWordsButRawValuesAreExact) {
    // "metal3" loses its digit and becomes the alias "metal", while "marble" is neither a name nor
    // an alias and gives no look.
    const std::pair<const char*, std::optional<MeshBuildLook>> cases[] = {
        {"Painted Wood", MeshBuildLook::paintedWood}, {"painted_wood", MeshBuildLook::paintedWood},
        {"PAINTEDWOOD", MeshBuildLook::paintedWood},  {"paintedwood", MeshBuildLook::paintedWood},
        {"Floor boards", MeshBuildLook::planks},      {"Aluminium", MeshBuildLook::brushedMetal},
        {"rust", MeshBuildLook::rustyMetal},          {"metal3", MeshBuildLook::brushedMetal},
        {"", std::nullopt},                           {"marble", std::nullopt},
    };
    for (const auto& [text, look] : cases) EXPECT_EQ(lookNamed(text), look) << text;
    EXPECT_EQ(EnumText<MeshBuildLook>::fromName("paintedWood"), MeshBuildLook::paintedWood);
    // One wrong capital is enough to fail here, although lookNamed() accepts the same text above.
    EXPECT_EQ(EnumText<MeshBuildLook>::fromName("paintedwood"), std::nullopt);
}

// Each look's constants side by side; a shifted row shows as a wrong name.
TEST(MeshBuildLook, CatalogueConstants) {
    // The list follows the enum's order, so adding, renaming or moving a look changes this string.
    EXPECT_EQ(lookNameList(),
              "wood, paintedWood, planks, bark, brushedMetal, polishedMetal, paintedMetal, rustyMetal, gold, copper, "
              "brass, stone, cobblestone, concrete, brick, ceramic, plastic, rubber, glass, fabric, leather, dirt, "
              "grass");
    struct Row {
        MeshBuildLook look;
        const char* title;
        float scale, bump;
        bool grain, metal;
        const char* physics;
    };
    using L = MeshBuildLook;
    const Row rows[] = {
        {L::wood, "Wood", 1, 0.0008f, true, false, "wood"},
        {L::paintedWood, "Painted wood", 1, 0.0005f, true, false, "wood"},
        {L::planks, "Planks", 1.2f, 0.004f, true, false, "wood"},
        {L::bark, "Bark", 0.8f, 0.03f, true, false, "wood"},
        {L::brushedMetal, "Brushed metal", 0.6f, 0.00012f, true, true, "metal"},
        {L::polishedMetal, "Polished metal", 1.5f, 0.00005f, false, true, "metal"},
        {L::paintedMetal, "Painted metal", 1, 0.0003f, false, false, "metal"},
        {L::rustyMetal, "Rusty metal", 1, 0.004f, false, true, "metal"},
        {L::gold, "Gold", 0.6f, 0.0002f, false, true, "metal"},
        {L::copper, "Copper", 0.6f, 0.0002f, false, true, "metal"},
        {L::brass, "Brass", 0.6f, 0.0002f, false, true, "metal"},
        {L::stone, "Stone", 1.2f, 0.02f, false, false, "stone"},
        {L::cobblestone, "Cobblestone", 1.2f, 0.03f, false, false, "stone"},
        {L::concrete, "Concrete", 2, 0.004f, false, false, "concrete"},
        {L::brick, "Brick", 0.9f, 0.012f, false, false, "brick"},
        {L::ceramic, "Ceramic", 0.6f, 0.0004f, false, false, "ceramic"},
        {L::plastic, "Plastic", 0.5f, 0.00015f, false, false, "plastic"},
        {L::rubber, "Rubber", 0.3f, 0.0004f, false, false, "rubber"},
        {L::glass, "Glass", 1, 0.00005f, false, false, "glass"},
        {L::fabric, "Fabric", 0.25f, 0.0012f, false, false, "fabric"},
        {L::leather, "Leather", 0.3f, 0.0007f, false, false, "fabric"},
        {L::dirt, "Dirt (ground)", 1.6f, 0.012f, false, false, "dirt"},
        {L::grass, "Grass", 1, 0.006f, false, false, "grass"},
    };
    // A look added to the enum without a row stops the test here, rather than going unchecked.
    ASSERT_EQ(std::size(rows), EnumText<MeshBuildLook>::allCases.size());
    for (const Row& row : rows) {
        const std::string_view name = EnumText<MeshBuildLook>::name(row.look);
        EXPECT_EQ(title(row.look), row.title) << name;
        // Exact comparison works for the scale and bump columns because both sides are plain
        // constants with no arithmetic between them.
        EXPECT_EQ(defaultScale(row.look), row.scale) << name;
        EXPECT_EQ(bumpDepth(row.look), row.bump) << name;
        EXPECT_EQ(hasGrain(row.look), row.grain) << name;
        EXPECT_EQ(isMetal(row.look), row.metal) << name;
        EXPECT_EQ(physicsMaterial(row.look), row.physics) << name;
        // Glass is the one look that starts out see-through.
        EXPECT_EQ(defaultOpacity(row.look), row.look == L::glass ? 0.25f : 1.0f) << name;
        // Worn edges show wherever edge wear gives a value: all but three looks.
        const bool bare = row.look == L::glass || row.look == L::dirt || row.look == L::grass;
        // Two functions answer the same question, so both are held to one flag: wearsEdges() must
        // be true exactly when edgeWear() returns a value.
        EXPECT_EQ(wearsEdges(row.look), !bare) << name;
        EXPECT_EQ(edgeWear(row.look, vec3(0.2f, 0.3f, 0.4f), 0.01f).has_value(), !bare) << name;
    }
}

TEST(MeshBuildLook, EdgeWearByLook) {
    using L = MeshBuildLook;
    const vec3 average(0.2f, 0.4f, 0.1f);
    // The usual Rec. 709 weights for linear colour. For this average the sum is 0.04252 + 0.28608
    // + 0.00722 = 0.33582.
    const float luminance = 0.2126f * 0.2f + 0.7152f * 0.4f + 0.0722f * 0.1f;
    // Moves each channel the fraction d of the way towards the luminance, which greys the colour,
    // then brightens it by factor. For wood's red: 0.2 + 0.2 × 0.13582 = 0.227164, times 1.45
    // gives about 0.3294.
    auto lighter = [&](float factor, float d) {
        return vec3((0.2f + d * (luminance - 0.2f)) * factor, (0.4f + d * (luminance - 0.4f)) * factor,
                    (0.1f + d * (luminance - 0.1f)) * factor);
    };
    struct Row {
        MeshBuildLook look;
        vec3 color;
        float roughness, metallic, crisp;
    };
    // Three kinds of colour appear: greyed and brightened from the average (wood, brick, leather),
    // scaled from it without greying (gold), and fixed values (painted wood, painted metal, rusty
    // metal).
    const Row rows[] = {
        {L::wood, lighter(1.45f, 0.2f), 0.55f, 0, 0.33f},
        {L::bark, lighter(1.45f, 0.2f), 0.55f, 0, 0.33f},
        {L::paintedWood, {0.34239164f, 0.1788675f, 0.07323897f}, 0.6f, 0, 1},
        {L::gold, average * 1.12f, 0.08f, 1, 0},
        {L::paintedMetal, {0.34239164f, 0.34239164f, 0.3672465f}, 0.3f, 1, 1},
        {L::rustyMetal, {0.31854683f, 0.2956998f, 0.27383846f}, 0.22f, 1, 0.33f},
        {L::brick, lighter(1.6f, 0.3f), 0.7f, 0, 0.33f},
        {L::ceramic, lighter(1.3f, 0.3f), 0.2f, 0, 0},
        {L::leather, lighter(1.3f, 0.3f), 0.5f, 0, 0},
    };
    for (const Row& row : rows) {
        const std::optional<EdgeWear> wear = edgeWear(row.look, average, 0.02f);
        // Stops before the optional is read, since reading an empty one is undefined.
        ASSERT_TRUE(wear) << EnumText<MeshBuildLook>::name(row.look);
        // Colours get a small tolerance because the expected ones are computed here and may round
        // differently. Roughness, metallic and crisp are plain constants and compare exactly.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(wear->color[i], row.color[i], 1e-6f) << EnumText<MeshBuildLook>::name(row.look);
        EXPECT_EQ(wear->roughness, row.roughness);
        EXPECT_EQ(wear->metallic, row.metallic);
        EXPECT_EQ(wear->crisp, row.crisp);
        // The width of 0.02 passed above must give a frequency of 1 / 0.03, about 33.3, whatever
        // the look.
        EXPECT_FLOAT_EQ(wear->noiseFrequency, 1 / 0.03f);
    }
    // Width 0 (and a NaN width) meet the frequency's floor; the painted
    // metal's colour ignores the average.
    for (float width : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FLOAT_EQ(edgeWear(L::stone, average, width)->noiseFrequency, 10000) << width;
    // Two very different averages must give one colour, since bare metal under paint does not
    // depend on the paint.
    EXPECT_EQ(edgeWear(L::paintedMetal, vec3(0.9f, 0.1f, 0.5f), 0.1f)->color,
              edgeWear(L::paintedMetal, vec3(0.0f, 0.0f, 0.0f), 0.1f)->color);
    const float inf = std::numeric_limits<float>::infinity();
    // Bad channels are replaced one by one: the infinite red and the NaN blue become 0, while
    // green still gets gold's factor, 0.5 × 1.12 = 0.56.
    EXPECT_EQ(edgeWear(L::gold, vec3(inf, 0.5f, std::nanf("")), 0.1f)->color, vec3(0, 0.56f, 0));
}

TEST(MeshBuildLeafLook, NamedListAndUpright) {
    // "Tall grass" finds the blades but plain "grass" finds no leaf look; as a surface name the
    // same word does find one.
    const std::pair<const char*, std::optional<MeshBuildLeafLook>> cases[] = {
        {"Pine needles", MeshBuildLeafLook::pineNeedles}, {"PINE-NEEDLES", MeshBuildLeafLook::pineNeedles},
        {"oak", MeshBuildLeafLook::oakLeaves},           {"vines", MeshBuildLeafLook::ivy},
        {"Tall grass", MeshBuildLeafLook::grassBlades},  {"foliage", MeshBuildLeafLook::broadleaf},
        {"grass", std::nullopt},                         {"", std::nullopt},
    };
    for (const auto& [text, look] : cases) EXPECT_EQ(leafLookNamed(text), look) << text;
    // Also in enum order, so a new leaf look has to be added at its own place in this string.
    EXPECT_EQ(leafLookNameList(), "broadleaf, oakLeaves, mapleLeaves, pineNeedles, fern, grassBlades, flowers, ivy");
    std::vector<MeshBuildLeafLook> upright;
    for (MeshBuildLeafLook look : EnumText<MeshBuildLeafLook>::allCases)
        if (isUpright(look)) upright.push_back(look);
    // The loop collects looks in enum order, so the expected ones must be listed in that order
    // too. Comparing whole vectors also catches a look that is upright but should not be.
    EXPECT_EQ(upright, (std::vector{MeshBuildLeafLook::fern, MeshBuildLeafLook::grassBlades, MeshBuildLeafLook::flowers}));
}
