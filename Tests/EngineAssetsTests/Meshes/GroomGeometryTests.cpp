/*
 * Checks the path from a mesh and a groom to fur geometry: length factors and combs per vertex,
 * the shell mesh, strands grown over the surface, the cards built from those strands, and the
 * report that predicts counts and warnings. Most cases use tiny meshes whose results can be worked
 * out by hand, with a single hash pinning a full strand and card result bit for bit. Helpers start
 * from a default groom and change only what a case needs, so many expected numbers rest on the
 * defaults, such as length 0.03 and 24 shells. The tests share no mutable state.
 */
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Meshes/GroomGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;
using namespace quarn::GroomGeometry;

namespace {

const float geometryNaN = std::numeric_limits<float>::quiet_NaN();

// A right triangle in the xz plane with legs of 1, so its area is 0.5, which the clumping test
// relies on. The order 0, 2, 1 makes cross(v2 − v0, v1 − v0) point along +y, matching the default
// normal.
MeshGeometry triangle(vec3 normal = {0, 1, 0}) {
    MeshGeometry m;
    m.vertices = {MeshVertex({0, 0, 0}, normal, {0, 0}, {1, 0, 0, 1}), MeshVertex({1, 0, 0}, normal, {1, 0}, {1, 0, 0, 1}),
                  MeshVertex({0, 0, 1}, normal, {0, 1}, {1, 0, 0, 1})};
    m.indices = {0, 2, 1};
    return m;
}

/// A row of `count` vertices along +x facing up, without triangles.
MeshGeometry row(int count) {
    MeshGeometry m;
    // Vertex i lies at x = i / 10, which the cut test uses as its distance from the stroke. All
    // UVs are 0, so an image is sampled at the same spot for each vertex.
    for (int i = 0; i < count; ++i) m.vertices.emplace_back(vec3(float(i) * 0.1f, 0, 0), vec3(0, 1, 0), vec2(0), vec4(1, 0, 0, 1));
    return m;
}

// The change runs on a default groom before the fur is built from it, so a case lists only the
// fields that differ from the defaults.
MaterialFur furWith(auto change) {
    GroomBuild g;
    change(g);
    return MaterialFur(g);
}

/// A straight, clump-free card groom.
GroomBuild plainCards() {
    GroomBuild g;
    g.style = GroomStyle::cards;
    // Each of these would bend the strands or vary their lengths. With all at 0 the points can be
    // predicted, and a test turns back on only the one it studies.
    g.curl = g.frizz = g.gravity = g.clumping = g.lengthVariation = 0;
    g.combStrength = 0;
    return g;
}

// Hashes the raw bytes of the floats, so a change in the last bit of a point, or in the order of
// strands, changes the value. Vertex members are added one at a time so that padding between them
// never enters the hash. Passing no card hashes the strands alone.
uint64_t hashOf(const Guides& grown, const std::optional<MeshGeometry>& card) {
    std::vector<uint8_t> bytes;
    auto add = [&](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    for (const Guide& guide : grown.guides) {
        for (vec3 p : guide.points) add(&p, sizeof p);
        add(&guide.normal, sizeof guide.normal);
    }
    if (card) {
        for (const MeshVertex& v : card->vertices) {
            add(&v.position, sizeof v.position);
            add(&v.normal, sizeof v.normal);
            add(&v.uv, sizeof v.uv);
            add(&v.tangent, sizeof v.tangent);
        }
        // 4 is the size of one uint32_t index.
        add(card->indices.data(), card->indices.size() * 4);
    }
    return ContentHash::value(bytes);
}

} // namespace

TEST(GroomGeometry, TangentialAndLengthsFromMasksPaintAndCuts) {
    // Removing the part along the normal takes (1, 1, 0) to (1, 0, 0). A vector wholly along the
    // normal, or one holding NaN, gives zero, so no NaN spreads into the combs.
    EXPECT_EQ(tangential({1, 1, 0}, {0, 1, 0}), vec3(1, 0, 0));
    EXPECT_EQ(tangential({0, 2, 0}, {0, 1, 0}), vec3(0, 0, 0));
    EXPECT_EQ(tangential({geometryNaN, 0, 0}, {0, 1, 0}), vec3(0, 0, 0));

    // No mask, no usable paint and no cuts: every length is 1, inverted or not.
    MeshGeometry mesh = row(11);
    mesh.paint = std::vector<VertexPaint>(11, VertexPaint{vec4(0.25f, 0.5f, 0, 1), vec4(0)});
    for (bool invert : {false, true})
        for (const char* channel : {"", "red", "x"}) {
            VertexFields f = vertexFields(mesh, furWith([&](GroomBuild& g) {
                g.mask.invert = invert;
                g.mask.vertexPaint = channel;
            }));
            EXPECT_EQ(f.lengths, std::vector<float>(11, 1)) << channel << invert;
        }
    // The paint holds 0.25 in r and 0.5 in g, so the length shows which channel was read. The
    // letter may be in either case, and inverting r gives 1 − 0.25 = 0.75.
    EXPECT_EQ(vertexFields(mesh, furWith([](GroomBuild& g) { g.mask.vertexPaint = "R"; })).lengths[3], 0.25f);
    EXPECT_EQ(vertexFields(mesh, furWith([](GroomBuild& g) { g.mask.vertexPaint = "g"; })).lengths[3], 0.5f);
    EXPECT_EQ(vertexFields(mesh, furWith([](GroomBuild& g) {
                  g.mask.vertexPaint = "r";
                  g.mask.invert = true;
              })).lengths[3],
              0.75f);
    // A short paint list leaves the vertices past it alone.
    mesh.paint->resize(2);
    EXPECT_EQ(vertexFields(mesh, furWith([](GroomBuild& g) { g.mask.vertexPaint = "r"; })).lengths[5], 1);

    // Mask image and paint invert each on its own: (1 − r) × (1 − q).
    mesh.paint = std::vector<VertexPaint>(11, VertexPaint{vec4(0.25f, 0, 0, 1), vec4(0)});
    GroomBuild g;
    g.mask.vertexPaint = "r";
    g.mask.invert = true;
    // 51 / 255 = 0.2 is used as it stands, without an sRGB conversion, so the length becomes 0.8 ×
    // 0.75 = 0.6.
    MaterialFur masked(g, GroomImage(1, 1, {51, 0, 0, 255}));
    EXPECT_NEAR(vertexFields(mesh, masked).lengths[0], (1 - 0.2f) * 0.75f, 1e-6f);

    // A cut of length 0: none within half the radius, a smooth rise to the radius.
    mesh.paint.reset();
    std::vector<float> cut = vertexFields(mesh, furWith([](GroomBuild& g) {
                                 g.cut = {GroomCut({0, 0, 0}, 0.8f, 0, 1)};
                             })).lengths;
    // With radius 0.8, vertices 0 to 4 lie within 0.4 and are cut fully, 5 to 7 lie on the rise,
    // and vertex 8 sits on the radius itself, where the stroke has no effect.
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(cut[size_t(i)], 0) << i;
    for (int i = 5; i < 8; ++i) {
        EXPECT_GT(cut[size_t(i)], cut[size_t(i - 1)]) << i;
        EXPECT_LT(cut[size_t(i)], 1) << i;
    }
    EXPECT_EQ(cut[8], 1);
    EXPECT_EQ(cut[10], 1);
    // A stroke of radius 0 does nothing, not even to vertex 0 at its very centre.
    EXPECT_EQ(vertexFields(mesh, furWith([](GroomBuild& g) { g.cut = {GroomCut({0, 0, 0}, 0, 0, 1)}; })).lengths,
              std::vector<float>(11, 1));
    // Lengths stay within 0 … 2.
    EXPECT_EQ(vertexFields(mesh, furWith([](GroomBuild& g) { g.cut = {GroomCut({0, 0, 0}, 10, 7, 1)}; })).lengths[0], 2);
}

TEST(GroomGeometry, CombsFromDirectionsFlowAndStrokes) {
    // Uses a single vertex, so the comb depends only on the given normal and the changed groom.
    auto combAt = [](vec3 normal, auto change) {
        MeshGeometry m = row(1);
        m.vertices[0].normal = normal;
        return vertexFields(m, furWith(change)).combs[0];
    };
    auto follow = [](GroomBuild& g) {
        g.combDirection = GroomDirection::followSurface();
        g.combStrength = 0.5f;
    };
    // The expected combs fit one vector, (0, -1, -0.25), laid into the surface, normalised and
    // scaled by the strength 0.5. Facing up leaves only its z part, giving (0, 0, -1); facing +z
    // leaves (0, -1, 0); facing +x keeps both parts, and 1 / √1.0625 ≈ 0.9701.
    EXPECT_EQ(combAt({0, 1, 0}, follow), vec3(0, 0, -0.5f));
    EXPECT_EQ(combAt({0, 0, 1}, follow), vec3(0, -0.5f, 0));
    vec3 side = combAt({1, 0, 0}, follow);
    EXPECT_NEAR(side.y, -0.9701f * 0.5f, 1e-4f);
    EXPECT_NEAR(side.z, -0.2425f * 0.5f, 1e-4f);
    // A zero normal counts as facing up.
    EXPECT_EQ(combAt({0, 0, 0}, follow), vec3(0, 0, -0.5f));
    // The default direction runs along the normal, so nothing is left in the surface to comb
    // toward, even at strength 1.
    EXPECT_EQ(combAt({0, 1, 0}, [](GroomBuild& g) { g.combStrength = 1; }), vec3(0, 0, 0));

    // Strength 0, negative or NaN: no comb from the direction, but a stroke still turns it fully.
    for (float strength : {0.0f, -1.0f, geometryNaN}) {
        auto set = [&](GroomBuild& g) {
            g.combDirection = GroomDirection::vectorDirection({1, 0, 0});
            g.combStrength = strength;
        };
        EXPECT_EQ(combAt({0, 1, 0}, set), vec3(0, 0, 0)) << strength;
        EXPECT_EQ(combAt({0, 1, 0},
                         [&](GroomBuild& g) {
                             set(g);
                             // The stroke's vector has length 3 but the comb comes out with length
                             // 1: only its direction counts, and combStrength does not scale it.
                             g.comb = {GroomComb({0, 0, 0}, 1, {0, 0, 3}, 1)};
                         }),
                  vec3(0, 0, 1))
            << strength;
    }

    // The flow map combs along tangent and bitangent; middle grey leaves the direction's comb.
    MeshGeometry m = row(1);
    GroomBuild g;
    g.combStrength = 1;
    g.combDirection = GroomDirection::vectorDirection({0, 0, 1});
    // Channels map from 0 … 1 to −1 … 1. Red 255 gives +1 along the tangent; green 128 gives 128 /
    // 255 × 2 − 1 ≈ 0.004 along the bitangent, hence the wider tolerance on z. The flow replaces
    // the comb along z that the direction asked for.
    vec3 flowed = vertexFields(m, MaterialFur(g, std::nullopt, GroomImage(1, 1, {255, 128, 0, 255}))).combs[0];
    EXPECT_NEAR(flowed.x, 1, 1e-4f);
    EXPECT_NEAR(flowed.z, 0, 0.01f);
    // Grey 128 maps to about 0.004, not to 0, so this exact comparison holds only while flows that
    // small are treated as none.
    EXPECT_EQ(vertexFields(m, MaterialFur(g, std::nullopt, GroomImage(1, 1, {128, 128, 0, 255}))).combs[0],
              vec3(0, 0, 1));
    // A broken flow map samples white: tangent plus bitangent (handedness +1: cross(n, t) = -z).
    vec3 white = vertexFields(m, MaterialFur(g, std::nullopt, GroomImage(4, 4, {}))).combs[0];
    // White gives +1 on both axes, and the normalised sum has 1 / √2 ≈ 0.7071 on each.
    EXPECT_NEAR(white.x, 0.7071f, 1e-4f);
    EXPECT_NEAR(white.z, -0.7071f, 1e-4f);
}

TEST(GroomGeometry, ShellsKeepFurTrianglesInFirstUseOrder) {
    // Two triangles sharing an edge, given as 7 indices: the trailing one is ignored.
    MeshGeometry mesh = row(4);
    mesh.indices = {2, 1, 0, 1, 2, 3, 0};
    mesh.skin = std::vector<SkinInfluence>{SkinInfluence(0), SkinInfluence(1), SkinInfluence(2), SkinInfluence(3)};
    std::optional<MeshGeometry> s = shells(mesh, MaterialFur());
    ASSERT_TRUE(s);
    // Vertices are renumbered as the indices first meet them: 2 becomes 0, 1 stays 1, 0 becomes 2
    // and 3 stays 3. The second triangle 1, 2, 3 therefore reads 1, 0, 3.
    EXPECT_EQ(s->indices, (std::vector<uint32_t>{0, 1, 2, 1, 0, 3}));
    ASSERT_EQ(s->vertices.size(), 4u);
    EXPECT_EQ(s->vertices[0].position, mesh.vertices[2].position);
    // The output tangent's w carries 1 plus the length factor in place of the value the input
    // vertex had there.
    EXPECT_EQ(s->vertices[0].tangent.w, 2) << "length 1 + 1";
    ASSERT_TRUE(s->skin);
    // Skin entries follow the same renumbering, so output vertex 0 holds the influence of input
    // vertex 2.
    EXPECT_EQ((*s->skin)[0], SkinInfluence(2));
    EXPECT_FALSE(s->paint);

    // A vertex without a skin entry drops the skin; an index past the vertices drops its triangle.
    mesh.skin->pop_back();
    // The list now has ten indices: one triangle dropped for index 99, two kept, and the trailing
    // index still ignored.
    mesh.indices.insert(mesh.indices.begin(), {0, 1, 99});
    s = shells(mesh, MaterialFur());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->indices.size(), 6u);
    EXPECT_FALSE(s->skin);

    // Length factors 0 and 2 give tangent w 1 and 3; all lengths at or below 0.01 give no mesh.
    MeshGeometry t = triangle();
    // The factors are 0, 2 and 0.005, and one corner above 0.01 is enough to keep the triangle.
    // Its indices are 0, 2, 1, so output vertex 2 is input vertex 1, the one with factor 2.
    t.paint = std::vector<VertexPaint>{{vec4(0), vec4(0)}, {vec4(2), vec4(0)}, {vec4(0.005f), vec4(0)}};
    s = shells(t, furWith([](GroomBuild& g) { g.mask.vertexPaint = "r"; }));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->vertices[0].tangent.w, 1);
    EXPECT_EQ(s->vertices[2].tangent.w, 3);
    (*t.paint)[1].color = vec4(0.01f);
    EXPECT_FALSE(shells(t, furWith([](GroomBuild& g) { g.mask.vertexPaint = "r"; })));
    // Vertices without indices, or fewer than three indices, form no triangle, so no mesh comes
    // back.
    EXPECT_FALSE(shells(row(3), MaterialFur()));
    MeshGeometry two = triangle();
    two.indices = {0, 2};
    EXPECT_FALSE(shells(two, MaterialFur()));
}

TEST(GroomGeometry, GuidesAreSeededCountedAndShaped) {
    const MeshGeometry sphere = MeshGeometry::sphere(0.5f, 24, 12);
    GroomBuild g;
    g.style = GroomStyle::cards;
    g.curl = 0.5f;
    g.density = 2;
    MaterialFur fur(g);
    Guides first = guides(sphere, fur);
    std::optional<MeshGeometry> card = cards(first.guides, fur, 0.5f, false);
    ASSERT_FALSE(first.guides.empty());
    ASSERT_TRUE(card);
    // Growing again from the same seed must repeat each bit, and building cards straight from the
    // mesh must match growing the strands first and passing them on.
    EXPECT_EQ(hashOf(first, card), hashOf(guides(sphere, fur), cards(sphere, fur, 0.5f)));
    // An intended change to the growth, to its random sequence or to the sphere mesh needs a new
    // value here; on failure the actual hash is printed in hex.
    EXPECT_EQ(hashOf(first, card), 0x90dac72d539805adull) << std::hex << hashOf(first, card);
    g.seed = 2;
    EXPECT_NE(hashOf(guides(sphere, MaterialFur(g)), std::nullopt), hashOf(first, std::nullopt));

    // Density 0 counts as 0.001 per cm²: 1 m² asks for 10 strands. 400 on 0.01 m² asks for 40000, capped.
    const MeshGeometry plane = MeshGeometry::plane(1, 1);
    EXPECT_EQ(guides(plane, furWith([](GroomBuild& g) { g.density = 0; })).requested, 10);
    Guides dense = guides(MeshGeometry::plane(0.1f, 1), furWith([](GroomBuild& g) { g.density = 400; }));
    EXPECT_EQ(dense.requested, 40000);
    // The requested count keeps the uncapped figure, while the list may end somewhat below
    // maxCards, so only nine tenths of it are demanded.
    EXPECT_LE(dense.guides.size(), size_t(maxCards));
    EXPECT_GT(dense.guides.size(), size_t(maxCards) * 9 / 10);
    EXPECT_EQ(guides(row(3), MaterialFur()).requested, 0);

    // Segments clamp to 2 … 16; straight strands stand along the normal, one segment apart.
    for (auto [segments, points] : {std::pair{1, 3}, {100, 17}, {6, 7}}) {
        // n segments make n + 1 points: 1 is raised to 2 and gives 3 points, and 100 is lowered to
        // 16 and gives 17. With 6 segments the length 0.03 splits into steps of 0.005.
        GroomBuild straight = plainCards();
        straight.cardSegments = segments;
        straight.density = 0.01f;
        Guides grown = guides(plane, MaterialFur(straight));
        ASSERT_FALSE(grown.guides.empty());
        for (const Guide& guide : grown.guides) {
            ASSERT_EQ(guide.points.size(), size_t(points));
            EXPECT_EQ(guide.normal, vec3(0, 1, 0));
            const float step = 0.03f / float(points - 1);
            for (size_t k = 0; k < guide.points.size(); ++k) {
                EXPECT_FLOAT_EQ(guide.points[k].x, guide.points[0].x);
                EXPECT_FLOAT_EQ(guide.points[k].z, guide.points[0].z);
                // The plane lies at y = 0, so y is the height above the root.
                EXPECT_NEAR(guide.points[k].y, step * float(k), 1e-6f);
            }
        }
    }

    // Full length variation drops strands at or below 3 % of the length.
    GroomBuild varied = plainCards();
    varied.lengthVariation = 1;
    // Density 1 asks for 10000 strands on 1 m², below the cap of 12000, so a shortfall cannot come
    // from the cap.
    varied.density = 1;
    Guides short_ = guides(plane, MaterialFur(varied));
    EXPECT_LT(short_.guides.size(), size_t(short_.requested));
    // The first 0.03 is the default length and the second is the 3 % share; the product is 0.0009.
    for (const Guide& guide : short_.guides) EXPECT_GT(guide.points.back().y, 0.03f * 0.03f);
}

TEST(GroomGeometry, ClumpingStartsAtNineStrands) {
    // One triangle, 8 or 9 strands: with 9, strand 0 leads and the tips of the others move toward its tip.
    MeshGeometry mesh = triangle();
    // The runs share the default seed, so strand j of the clumped set is strand j of the plain set
    // and the two differ by clumping alone.
    auto grown = [&](float density, float clumping) {
        GroomBuild g = plainCards();
        g.curl = 1;
        g.clumping = clumping;
        g.density = density;
        return guides(mesh, MaterialFur(g)).guides;
    };
    // The area of 0.5 m² is 5000 cm², so one strand needs a density of 0.0002. Eight and nine
    // strands need 0.0016 and 0.0018, both above the 0.001 that density 0 counts as.
    const float perStrand = 1 / (0.5f * 10000);  // density that asks for one strand on this triangle
    std::vector<Guide> eight = grown(8 * perStrand, 0), eightClumped = grown(8 * perStrand, 1);
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_EQ(eight, eightClumped);
    std::vector<Guide> nine = grown(9 * perStrand, 0), nineClumped = grown(9 * perStrand, 1);
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nineClumped[0], nine[0]);
    for (size_t j = 1; j < 9; ++j) {
        EXPECT_EQ(nineClumped[j].points[0], nine[j].points[0]) << "roots never move";
        // Even at full clumping a tip covers only 85 % of the way to the leader's tip, so tips
        // draw together without meeting.
        vec3 expected = nine[j].points.back() + (nine[0].points.back() - nine[j].points.back()) * 0.85f;
        vec3 tip = nineClumped[j].points.back();
        EXPECT_NEAR(length(tip - expected), 0, 1e-6f) << j;
    }
}

TEST(GroomGeometry, CardsFromStrands) {
    auto strand = [](float x, size_t points) {
        Guide g;
        for (size_t k = 0; k < points; ++k) g.points.push_back({x, float(k) * 0.01f, 0});
        g.normal = {0, 1, 0};
        return g;
    };
    std::vector<Guide> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(strand(float(i), 3));
    MaterialFur fur;  // card width 0.012
    std::optional<MeshGeometry> half = cards(ten, fur, 0.5f, false);
    ASSERT_TRUE(half);
    // Half of ten strands leaves 5 cards. Each has two vertices for each of its 3 points, and two
    // triangles for each of its 2 segments.
    EXPECT_EQ(half->vertices.size(), 5u * 6);
    EXPECT_EQ(half->indices.size(), 5u * 4 * 3);
    EXPECT_FALSE(half->skin);
    // Fewer cards are drawn wider to make up for the missing ones: keeping half scales the width
    // by √(1 / 0.5) = √2.
    EXPECT_NEAR(std::fabs(half->vertices[1].position.z - half->vertices[0].position.z), 0.012f * std::sqrt(2.0f), 1e-6f);
    // Point k owns vertices 2k and 2k + 1, and each segment joins two such pairs with triangles 0,
    // 2, 1 and 1, 2, 3.
    EXPECT_EQ((std::vector<uint32_t>(half->indices.begin(), half->indices.begin() + 6)),
              (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
    // u runs across the card and v from root to tip.
    EXPECT_EQ(half->vertices[0].uv, vec2(0, 0));
    EXPECT_EQ(half->vertices[5].uv, vec2(1, 1));
    EXPECT_EQ(half->vertices[0].normal, vec3(1, 0, 0)) << "facing across the strand, toward its normal's side";
    // The tip narrows to 55 %.
    EXPECT_NEAR(std::fabs(half->vertices[5].position.z - half->vertices[4].position.z),
                0.55f * 0.012f * std::sqrt(2.0f), 1e-6f);

    // 0.001 of ten strands is less than one card, yet one is kept. Its widening stops at twice the
    // width, 2 × 0.012 = 0.024.
    std::optional<MeshGeometry> one = cards(ten, fur, 0.001f, true);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->vertices.size(), 6u);
    EXPECT_NEAR(std::fabs(one->vertices[1].position.z - one->vertices[0].position.z), 0.024f, 1e-6f);
    // The last argument asks for skin entries; the cards built with false above have none.
    ASSERT_TRUE(one->skin);
    EXPECT_EQ((*one->skin)[0], SkinInfluence(0));

    // A one-point strand makes no card, and the next card keeps its own index in its value.
    std::vector<Guide> gap{strand(0, 1), strand(1, 2)};
    std::optional<MeshGeometry> c = cards(gap, fur, 1, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->vertices.size(), 4u);
    // The fraction comes from the strand's place in the list, 1 × 0.618034, scaled by 0.999. Were
    // skipped strands not counted, this card would take the value of index 0.
    EXPECT_FLOAT_EQ(c->vertices[0].tangent.w, 2 + 0.999f * 0.618034f);
    EXPECT_FALSE(cards({strand(0, 1)}, fur, 1, false));
    EXPECT_FALSE(cards({}, fur, 1, false));
    // A NaN share counts as all: ten cards of 6 vertices.
    EXPECT_EQ(cards(ten, fur, geometryNaN, false)->vertices.size(), 60u);
}

TEST(GroomGeometry, ReportWarningsInStepOrder) {
    const std::string noUVsWithTextures = "the mesh has no texture coordinates (UVs), so the groom's mask or flow "
                                          "texture can't map onto it; add UVs or use mask.parts, vertex paint or cut "
                                          "strokes";
    const std::string noUVs = "the mesh has no texture coordinates (UVs); fur still grows (strands are placed in 3D), "
                              "but mask and flow textures won't map";
    const std::string noTriangles = "the mesh has no triangles";
    const std::string coversNothing = "the mask covers nothing: no fur grows on this mesh (check mask.texture, "
                                      "mask.vertexPaint, mask.invert and the cut strokes)";

    Report empty = report(MeshGeometry(), MaterialFur());
    // The warning about UVs comes first, so the checks below can read it at index 0. Having no
    // triangles is reported by itself, without the warning that the mask covers nothing.
    EXPECT_EQ(empty, (Report{0, 0, 0, 0, false, {noUVs, noTriangles}}));
    EXPECT_EQ(report(MeshGeometry(), MaterialFur(), true).warnings[0], noUVsWithTextures);
    GroomBuild textured;
    textured.flowTexture = "flow.png";
    // Without the third argument the use of textures is worked out from the fur; here the name of
    // a flow texture is enough.
    EXPECT_EQ(report(MeshGeometry(), MaterialFur(textured)).warnings[0], noUVsWithTextures);
    // Told that no textures are used, a fur with a mask image gets the milder warning.
    EXPECT_EQ(report(MeshGeometry(), MaterialFur(GroomBuild(), GroomImage(1, 1, {0, 0, 0, 0})), false).warnings[0],
              noUVs);

    Report cube = report(MeshGeometry::cube(1), MaterialFur());
    EXPECT_EQ(cube.triangles, 12);
    EXPECT_FLOAT_EQ(cube.coverage, 1);
    // 12 triangles times the 24 default shells.
    EXPECT_EQ(cube.furTriangles, 288);
    EXPECT_TRUE(cube.hasUVs);
    EXPECT_EQ(cube.warnings, std::vector<std::string>{"only 12 triangles: shells follow its flat faces and split at "
                                                      "hard edges; use a smoother mesh (more segments)"});
    // 48 triangles (144 indices): no such warning; 47 still get it.
    MeshGeometry many = triangle();
    for (int i = 1; i < 48; ++i) many.indices.insert(many.indices.end(), {0, 2, 1});
    EXPECT_TRUE(report(many, MaterialFur()).warnings.empty());
    // 143 indices hold 47 whole triangles, with two indices left over.
    many.indices.resize(143);
    EXPECT_EQ(report(many, MaterialFur()).warnings.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins this way.
    EXPECT_EQ(report(many, MaterialFur()).warnings[0].rfind("only 47 triangles", 0), 0u);

    // Past the triangle budget: 64 shells over more than 23,437 triangles.
    GroomBuild thick;
    thick.lod.shells = {64};
    Report heavy = report(MeshGeometry::sphere(1, 160, 80), MaterialFur(thick));
    ASSERT_EQ(heavy.warnings.size(), 1u);
    EXPECT_EQ(heavy.warnings[0], "fur too dense for the triangle count: about " + std::to_string(heavy.furTriangles) +
                                     " fur triangles from " + std::to_string(heavy.triangles) +
                                     " mesh triangles (budget 1500000); use fewer shells, a lower density or a "
                                     "lighter mesh");
    EXPECT_EQ(heavy.furTriangles, heavy.triangles * 64);

    // A card groom of density 400 on 1 m² of full fur.
    GroomBuild dense;
    dense.style = GroomStyle::cards;
    dense.density = 400;
    dense.cardSegments = 16;
    Report cards = report(MeshGeometry::plane(1, 1), MaterialFur(dense));
    EXPECT_EQ(cards.cards, 12000);
    // Each card has 16 segments of two triangles, 384000 in all. That is under the budget of
    // 1500000, so only the cap is reported.
    EXPECT_EQ(cards.furTriangles, 12000 * 16 * 2);
    EXPECT_EQ(cards.warnings,
              (std::vector<std::string>{"fur too dense for this mesh: 4000000 cards asked for (density 400.0 per cm² "
                                        "over 10000 cm²); capped at 12000. Lower density or widen cardWidth"}));

    // UVs that do not vary, and a black mask.
    MeshGeometry flat = triangle();
    // UVs count as present only if they differ between vertices, so one shared value is the same
    // as none. Moving a single coordinate by 0.00002 below is enough to change that.
    for (MeshVertex& v : flat.vertices) v.uv = {0.5f, 0.5f};
    Report black = report(flat, MaterialFur(GroomBuild(), GroomImage(1, 1, {0, 0, 0, 255})));
    EXPECT_FALSE(black.hasUVs);
    EXPECT_EQ(black.coverage, 0);
    EXPECT_EQ(black.warnings, (std::vector<std::string>{noUVsWithTextures, coversNothing,
                                                        "only 1 triangles: shells follow its flat faces and split at "
                                                        "hard edges; use a smoother mesh (more segments)"}));
    flat.vertices[2].uv.x += 0.00002f;
    EXPECT_TRUE(report(flat, MaterialFur()).hasUVs);

    // Immense areas: the cap and its warning, without stopping.
    MeshGeometry huge = triangle();
    for (MeshVertex& v : huge.vertices) v.position = v.position * 1e9f;
    // The area is about 5 × 10²¹ cm², and 400 strands on each exceeds what int64_t can hold. The
    // count must stop at the largest value, because converting such a float directly is undefined.
    Report immense = report(huge, MaterialFur(dense));
    EXPECT_EQ(immense.cards, 12000);
    // This is a card groom, so the warning about shells on few triangles does not appear although
    // the mesh has only one.
    ASSERT_EQ(immense.warnings.size(), 1u);
    EXPECT_EQ(immense.warnings[0].rfind("fur too dense for this mesh: 9223372036854775807 cards asked for", 0), 0u)
        << immense.warnings[0];
    Guides grownOnHuge = guides(huge, MaterialFur(dense));
    // Here the requested count is maxCards itself, unlike the uncapped 40000 for an ordinary area
    // above.
    EXPECT_EQ(grownOnHuge.requested, maxCards);
    // A triangle of infinite area is left out entirely.
    huge.vertices[1].position.x = std::numeric_limits<float>::infinity();
    EXPECT_EQ(report(huge, MaterialFur(dense)).cards, 0);
}
