/*
 * Checks the leaf cards that foliage parts are meshed into. The number of cards comes from count,
 * or from size, cardSize and density when count is absent, and is then capped by triangles;
 * foliageGeometry places the cards by a seed drawn from the part's name and seed. Field mistakes
 * are reported separately by foliageFieldWarnings, while meshing replaces bad values with defaults
 * and goes on. Parts with an "on" list need attachingFoliageTargets to run before geometry.
 */
#include "EngineMeshBuild/Parts/Foliage.h"

#include "EngineMeshBuild/Parts/FoliageTargets.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::meshbuild;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

MeshBuildPart foliagePart(std::string look, vec3 size = vec3(1, 1, 1)) {
    return MeshBuildPart{.name = "Leaves", .shape = MeshBuildShape::foliage, .size = size, .look = std::move(look)};
}

// Holds for looks whose card is one quad of four vertices. No mesh counts as zero cards.
std::size_t cardsOf(const std::optional<MeshGeometry>& mesh) { return mesh ? mesh->vertices.size() / 4 : 0; }

} // namespace

TEST(Foliage, CountsAndTheTriangleCap) {
    std::vector<std::string> warnings;
    MeshBuildPart part = foliagePart("broadleaf");
    // A negative count gives no mesh, and its message comes from the field check alone: the
    // meshing call leaves warnings empty, as the check after the zero case shows.
    part.count = -5;
    EXPECT_FALSE(foliageGeometry(part, warnings));
    EXPECT_THAT(foliageFieldWarnings(part), ElementsAre("count must be ≥ 0 cards"));
    // Zero is a valid way to ask for no leaves, so neither function needs to complain.
    part.count = 0;
    EXPECT_FALSE(foliageGeometry(part, warnings));
    EXPECT_THAT(warnings, IsEmpty());

    // A broadleaf card is two triangles, so 7000 cards would be 14000. The cap of 12000 triangles
    // leaves 6000 cards.
    part.count = 7000;
    const std::optional<MeshGeometry> capped = foliageGeometry(part, warnings);
    EXPECT_EQ(cardsOf(capped), 6000u);
    EXPECT_EQ(capped->indices.size(), 12000u * 3);
    EXPECT_THAT(warnings, ElementsAre("7000 cards would be 14000 triangles; capped at 6000 cards (12000 triangles): "
                                      "use bigger cards (cardSize), a lower density or split it"));

    // A file's count near 2^62 is capped with its warning, not overflowed.
    warnings.clear();
    // Doubling 2^62 would pass the largest int64_t, so the triangle count in the message stops at
    // that maximum, 9223372036854775807.
    part.count = int64_t(1) << 62;
    EXPECT_EQ(cardsOf(foliageGeometry(part, warnings)), 6000u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("4611686018427387904 cards would be 9223372036854775807 triangles"));

    warnings.clear();
    // A grass card takes four triangles instead of two, so the same 12000-triangle cap is reached
    // at 3000 cards, not 6000.
    MeshBuildPart grass = foliagePart("grassBlades", vec3(2, 0.4f, 2));
    grass.count = 10;
    const std::optional<MeshGeometry> tufts = foliageGeometry(grass, warnings);
    EXPECT_EQ(tufts->indices.size(), 10u * 4 * 3);
    grass.count = 5000;
    EXPECT_EQ(foliageGeometry(grass, warnings)->indices.size(), 12000u * 3);
    EXPECT_THAT(warnings, ElementsAre("5000 cards would be 20000 triangles; capped at 3000 cards (12000 triangles): "
                                      "use bigger cards (cardSize), a lower density or split it"));
}

TEST(Foliage, RequestedCardsFillTheBoxShellOrFloor) {
    // The ellipsoid surface of half extents 1.5, 1.2, 1.5 by the p = 1.6075 estimate.
    const double a = 1.5, b = 1.2, p = 1.6075;
    const double S = 4 * 3.14159265358979 *
                     std::pow((std::pow(a * b, p) + std::pow(a * a, p) + std::pow(b * a, p)) / 3, 1 / p);
    // S is about 24.6 m², and 4.5 × 24.6 / 0.5² gives about 443 cards: the count grows with the
    // surface of the crown, not its volume, and falls with the square of the card size.
    const int64_t crown = requestedFoliageCards(foliagePart("oakLeaves", vec3(3, 2.4f, 3)), MeshBuildLeafLook::oakLeaves);
    EXPECT_NEAR(double(crown), std::round(4.5 * S / 0.25), 1.0);

    MeshBuildPart sparse = foliagePart("oakLeaves", vec3(3, 2.4f, 3));
    // Density scales the count linearly, so half of it asks for about 221 cards. The tolerance of
    // 1 covers rounding on both sides.
    sparse.density = 0.5f;
    EXPECT_NEAR(double(requestedFoliageCards(sparse, MeshBuildLeafLook::oakLeaves)), crown / 2.0, 1.0);
    // Tufts over the floor ellipse of a 2 × 0.4 × 2 patch with 0.35 m cards.
    EXPECT_NEAR(double(requestedFoliageCards(foliagePart("grassBlades", vec3(2, 0.4f, 2)), MeshBuildLeafLook::grassBlades)),
                std::round(1 * 2.5 * 3.14159265 * 1 / (0.35 * 0.35)), 1.0);

    // Absurd sizes count as over the cap instead of wrapping.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Squaring 1e30 overflows a float, and NaN fails every comparison. Both must still end at the
    // cap with one warning, and with finite normals.
    for (vec3 size : {vec3(1e30f, 1e30f, 1e30f), vec3(nan, 1, 1)}) {
        std::vector<std::string> warnings;
        const std::optional<MeshGeometry> mesh = foliageGeometry(foliagePart("broadleaf", size), warnings);
        EXPECT_EQ(cardsOf(mesh), 6000u);
        EXPECT_EQ(warnings.size(), 1u);
        for (const MeshVertex& v : mesh->vertices) EXPECT_TRUE(isFinite(v.normal));
    }
}

TEST(Foliage, CardsAreSeededByNameAndSeed) {
    const MeshBuildPart part = foliagePart("broadleaf", vec3(2, 2, 2));
    const std::optional<MeshGeometry> first = geometry(part);
    ASSERT_TRUE(first);
    // Meshing the same part twice must give an identical mesh, so placement can't depend on any
    // state kept between calls.
    EXPECT_EQ(first, geometry(part));

    MeshBuildPart seeded = part;
    seeded.seed = 1;
    MeshBuildPart renamed = part;
    renamed.name = "Leaves 2";
    // Changing either the seed or the name alone has to move the cards while leaving their number
    // as it was.
    for (const MeshBuildPart& other : {seeded, renamed}) {
        const std::optional<MeshGeometry> changed = geometry(other);
        // The loop below indexes both meshes by the same vertex, so the counts must agree before
        // it runs.
        ASSERT_EQ(cardsOf(changed), cardsOf(first));
        std::size_t same = 0;
        // Steps from card to card and compares first corners; not a single card may stay where it
        // was.
        for (std::size_t v = 0; v < first->vertices.size(); v += 4)
            same += first->vertices[v].position == changed->vertices[v].position;
        EXPECT_EQ(same, 0u);
    }

    // Paint: four equal entries per card, in card order.
    ASSERT_TRUE(first->paint);
    ASSERT_EQ(first->paint->size(), first->vertices.size());
    for (std::size_t v = 0; v < first->paint->size(); v += 4)
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ((*first->paint)[v + k], (*first->paint)[v]);
    // Entries 0 and 4 belong to the first two cards, which must differ or the variation would be
    // invisible.
    EXPECT_NE((*first->paint)[0], (*first->paint)[4]);
}

TEST(Foliage, CanopyCardsStayInsideTheBox) {
    MeshBuildPart part = foliagePart("broadleaf");
    // Cards of 0.45 m are nearly as long as the half extent of the 1 m box, so any card centred
    // near the surface would stick out unless it were held inside.
    part.cardSize = 0.45f;
    const std::optional<MeshGeometry> mesh = geometry(part);
    ASSERT_TRUE(mesh);
    for (const MeshVertex& v : mesh->vertices) {
        EXPECT_LE(std::fabs(v.position.x), 0.5f + 1e-5f);
        EXPECT_LE(std::fabs(v.position.y), 0.5f + 1e-5f);
        EXPECT_LE(std::fabs(v.position.z), 0.5f + 1e-5f);
        EXPECT_NEAR(length(v.normal), 1, 1e-5f);
    }
    // Tufts stand on the floor of their box.
    const std::optional<MeshGeometry> grass = geometry(foliagePart("grassBlades", vec3(2, 0.4f, 2)));
    ASSERT_TRUE(grass);
    // The first vertex of each quad is a bottom corner, and the floor of a box 0.4 m high lies at
    // -0.2.
    for (std::size_t v = 0; v < grass->vertices.size(); v += 4) EXPECT_NEAR(grass->vertices[v].position.y, -0.2f, 1e-6f);
}

TEST(Foliage, TheTipCardSitsAtTheSweepsEnd) {
    MeshBuild build;
    build.parts.push_back(MeshBuildPart{.name = "Branch", .shape = MeshBuildShape::sweep,
                                        .path = std::vector<vec3>{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, .straight = true});
    build.parts.push_back(MeshBuildPart{.name = "Leaves", .shape = MeshBuildShape::foliage,
                                        .on = std::vector<std::string>{"Branch"}, .along = vec2(0.35f, 1)});
    // Resolves "Branch" into a spine; without this step the leaves would have nothing to follow.
    const MeshBuildPart leaves = attachingFoliageTargets(build).parts[1];
    ASSERT_EQ(leaves.foliageTargets.size(), 1u);
    std::vector<std::string> warnings;
    const std::optional<MeshGeometry> mesh = geometry(leaves, warnings);
    ASSERT_TRUE(mesh);
    EXPECT_THAT(warnings, IsEmpty());
    const std::vector<MeshVertex>& v = mesh->vertices;
    // The tip card is the last one in the mesh. Its first two corners are the stem edge and its
    // last two the far edge, so the midpoints give its base and its tip.
    const vec3 base = (v[v.size() - 4].position + v[v.size() - 3].position) / 2.0f;
    const vec3 tip = (v[v.size() - 2].position + v[v.size() - 1].position) / 2.0f;
    EXPECT_LT(length(base - vec3(0, 2, 0)), 0.1f);
    // A cosine above 0.95 keeps the card within about 18 degrees of the branch's direction.
    EXPECT_GT(dot(normalize(tip - base), vec3(0, 1, 0)), 0.95f);
    // Covers every card but the last. Leaves start at 0.35 of a 2 m branch, a height of 0.7, and
    // the 0.4 allows for cards that hang below their stem.
    for (std::size_t i = 0; i + 4 < v.size(); i += 4) EXPECT_GE(v[i].position.y, 0.35f * 2 - 0.4f);
}

TEST(Foliage, FieldWarningsNameTheFieldAndShape) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MeshBuildPart grass = foliagePart("grass");
    EXPECT_THAT(foliageFieldWarnings(grass),
                ElementsAre("foliage needs a leaf look (broadleaf, oakLeaves, mapleLeaves, pineNeedles, fern, "
                            "grassBlades, flowers, ivy); 'grass' isn't one (grassBlades is the leaf look for grass), "
                            "so broadleaf was used"));
    // The fallback affects the look only: name and seed are the same, so the mesh equals that of a
    // real broadleaf part.
    EXPECT_EQ(geometry(grass), geometry(foliagePart("broadleaf")));

    // Several bad fields at once are reported in a fixed order, and one doesn't hide another.
    // "oak" itself draws no message.
    MeshBuildPart bad = foliagePart("oak", vec3(2, 1, 1));
    bad.cardSize = nan;
    bad.density = 0.0f;
    bad.along = vec2(0.8f, 0.2f);
    bad.on = std::vector<std::string>{"Trunk"};
    EXPECT_THAT(foliageFieldWarnings(bad),
                ElementsAre("cardSize must be a number of meters > 0.005", "density must be a number > 0 (1 = a full canopy)",
                            "along must be [from, to] fractions of the length with 0 ≤ from < to ≤ 1; [0.35, 1] was used",
                            "size is unused when foliage grows on other parts (the leaves follow them); leave it out"));
    // The NaN card size falls back to 0.5 m and the reversed range to the default, so meshing
    // never sees the bad values.
    EXPECT_EQ(effectiveCardSize(bad), 0.5f);
    EXPECT_EQ(foliageAlong(bad), defaultFoliageAlong);
    MeshBuildPart alone = foliagePart("fern");
    alone.along = vec2(0.5f, 1);
    EXPECT_THAT(foliageFieldWarnings(alone), ElementsAre("along only matters with on (where on the branches leaves grow)"));

    // A field counts as given when it is set, whatever its value: an empty "on" and an "open" of
    // false are both reported. Fields that share a reason are joined into one message in a fixed
    // order, so "ribbon" precedes "open". The plane with a leaf look is the quiet case, and " ivy
    // " shows that looks are trimmed before matching.
    const struct {
        MeshBuildPart part;
        std::vector<std::string> expected;
    } rows[] = {
        {MeshBuildPart{.cardSize = 0.3f}, {"cardSize only shape foliage parts; this box ignores it"}},
        {MeshBuildPart{.shape = MeshBuildShape::cone, .count = 3, .seed = 2, .on = std::vector<std::string>{}},
         {"count, seed, on only shape foliage parts; this cone ignores it"}},
        {MeshBuildPart{.shape = MeshBuildShape::sweep, .ribbon = -1}, {"ribbon must be a width in meters > 0"}},
        {MeshBuildPart{.shape = MeshBuildShape::sweep, .open = true},
         {"open needs a profile (the open curve across the strip) or a ribbon width; a 0.05 m flat strip was used"}},
        {MeshBuildPart{.shape = MeshBuildShape::foliage, .open = false, .ribbon = 0.1f},
         {"ribbon, open only shape sweep parts; this foliage ignores it"}},
        {MeshBuildPart{.shape = MeshBuildShape::plane, .look = "fern"}, {}},
        {MeshBuildPart{.shape = MeshBuildShape::sphere, .look = " ivy "},
         {"a leaf look is a cut-out picture for foliage, ribbons and planes; on this sphere it maps one sprig over the "
          "whole shape"}},
    };
    for (const auto& row : rows) EXPECT_EQ(foliageFieldWarnings(row.part), row.expected);
}

TEST(Foliage, CardVariationIsSeededPaint) {
    const std::vector<VertexPaint> paint = cardVariation(3, 42);
    // Three cards of four vertices each need 12 entries, one per vertex.
    ASSERT_EQ(paint.size(), 12u);
    EXPECT_EQ(paint, cardVariation(3, 42));
    EXPECT_NE(paint, cardVariation(3, 43));
    for (const VertexPaint& p : paint) {
        // The limits are products of two ranges, 0.88 to 1.12 and 0.94 to 1.06, so red lies
        // between about 0.83 and 1.19. Alpha stays at exactly 1.
        EXPECT_GE(p.color.x, 0.88f * 0.94f);
        EXPECT_LE(p.color.x, 1.12f * 1.06f);
        EXPECT_EQ(p.color.w, 1);
        EXPECT_GE(p.surface.x, 0.92f);
        EXPECT_LE(p.surface.x, 1.08f);
    }
    EXPECT_THAT(cardVariation(0, 1), IsEmpty());
}

TEST(Foliage, DocListsTheLeafLooksBetweenItsParagraphs) {
    const std::string& doc = foliageDoc();
    // Position 0 means the text opens with this heading, not merely that it contains it.
    EXPECT_EQ(doc.find("Foliage and plants: shape \"foliage\""), 0u);
    // The looks must appear in the same order as in the warning for an unknown leaf look.
    EXPECT_NE(doc.find("Leaf looks: broadleaf, oakLeaves, mapleLeaves, pineNeedles, fern, grassBlades, flowers, ivy "
                       "(color tints them;"),
              std::string::npos);
    EXPECT_TRUE(doc.ends_with("meshBuild.preview shows full detail in still air."));
}
