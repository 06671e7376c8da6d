/*
 * Tests how coarser meshes for distant views are made from a part and its full mesh. For foliage,
 * detailLevel gives a thinned set of cards; for other shapes it gives a rebuild with fewer
 * segments, kept only when it saves indices. The tests take thinnedCards, detailSegments,
 * transferOcclusion and merged on their own first or last, on small hand-made meshes, and run
 * detailLevel on real parts in between. The full mesh has to be built, and its occlusion stored,
 * before detailLevel is called, since the result is compared with it and takes its occlusion.
 */
#include "EngineMeshBuild/Plants/MeshBuildLOD.h"

#include "EngineMeshBuild/Bakes/MeshBuildAO.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace {

const float lodNaN = std::numeric_limits<float>::quiet_NaN();

// `count` cards of `quads` unit quads each, card c standing at x = 2c; the
// first two vertices of every quad are its base.
MeshGeometry lodCards(int count, int quads = 1) {
    // Cards are 1 wide and 2 apart, so a card's number can be read back as its base x halved. The
    // quads of one card differ only in z, and no two quads share vertices.
    MeshGeometry mesh;
    for (int c = 0; c < count; ++c)
        for (int q = 0; q < quads; ++q) {
            const uint32_t b = uint32_t(mesh.vertices.size());
            const float x = 2.0f * float(c), z = float(q);
            for (vec3 p : {vec3(x, 0, z), vec3(x + 1, 0, z), vec3(x + 1, 1, z), vec3(x, 1, z)})
                mesh.vertices.emplace_back(p, vec3(0, 0, 1), vec2(p.x, p.y), vec4(1, 0, 0, 1));
            mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        }
    return mesh;
}

// The card numbers a thinned mesh kept, read from the base x of each card.
std::vector<int> lodKeptCards(const MeshGeometry& mesh, int quads = 1) {
    std::vector<int> kept;
    // Steps from card to card and reads the first base vertex. This gives the right number only
    // while the quads have not been grown, as growing moves that vertex.
    for (std::size_t v = 0; v < mesh.vertices.size(); v += std::size_t(4 * quads))
        kept.push_back(int(std::lround(mesh.vertices[v].position.x / 2)));
    return kept;
}

TEST(MeshBuildLODTests, CardsAreThinnedToTheirShareInInputOrder) {
    struct Case {
        int cards;
        float share;
        std::size_t kept;
    };
    // The kept count is rounded with halves going up, then held between 1 and the card count: 10 ×
    // 0.25 = 2.5 keeps 3, a single card at 0.25 still keeps 1, and a share of 3 keeps no more than
    // the 4 there are. A NaN share falls to the minimum of 1.
    for (const Case c : {Case{10, 0.5f, 5}, Case{10, 0.25f, 3}, Case{1, 0.5f, 1}, Case{1, 0.25f, 1}, Case{4, 0, 1},
                         Case{4, lodNaN, 1}, Case{4, 3, 4}}) {
        const std::optional<MeshGeometry> thin = MeshBuildLOD::thinnedCards(lodCards(c.cards), c.share, 1, 1, 99);
        ASSERT_TRUE(thin) << c.cards << " " << c.share;
        const std::vector<int> kept = lodKeptCards(*thin);
        EXPECT_EQ(kept.size(), c.kept) << c.cards << " " << c.share;
        // The cards are picked in a seeded order but written in input order, so the kept numbers
        // must rise.
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
        EXPECT_FALSE(thin->skin || thin->paint);
        // Vertices of dropped cards are gone, so the indices are counted anew: index 8 belongs to
        // quad 8 / 6 = 1 and is its corner 2, giving 4 + 2 = 6.
        const uint32_t corner[6] = {0, 1, 2, 0, 2, 3};
        for (std::size_t i = 0; i < thin->indices.size(); ++i)
            EXPECT_EQ(thin->indices[i], uint32_t(i / 6 * 4) + corner[i % 6]);
    }
    // The order is the seed's: another seed keeps other cards, the same one the same.
    const auto keptWith = [](uint64_t seed) {
        return lodKeptCards(*MeshBuildLOD::thinnedCards(lodCards(10), 0.5f, 1, 1, seed));
    };
    EXPECT_EQ(keptWith(3), keptWith(3));
    // There are only 252 ways to keep 5 of 10 cards, so two seeds can agree by chance. If the way
    // of shuffling changes, these two seeds may need to be replaced.
    EXPECT_NE(keptWith(3), keptWith(4));
}

TEST(MeshBuildLODTests, KeptQuadsGrowAboutTheirBaseMidpoint) {
    MeshGeometry two = lodCards(1, 2);
    two.paint = std::vector<VertexPaint>(8, VertexPaint::none);
    // A share of 1 keeps the card, so only the growth of 2 changes anything. The card has two
    // quads, and each must grow about its own base and not about the card's.
    const std::optional<MeshGeometry> grown = MeshBuildLOD::thinnedCards(two, 1, 2, 2, 0);
    ASSERT_TRUE(grown);
    ASSERT_EQ(grown->vertices.size(), 8u);
    // Quad 1 sits at z 1: its base midpoint (0.5, 0, 1) stays, the rest doubles away.
    EXPECT_EQ(grown->vertices[4].position, vec3(-0.5f, 0, 1));
    // Corner 6 starts at (1, 1, 1), which is (0.5, 1, 0) from the base midpoint; doubled, it lands
    // at (1.5, 2, 1). The base stays at y 0, so the card neither sinks nor floats.
    EXPECT_EQ(grown->vertices[6].position, vec3(1.5f, 2, 1));
    EXPECT_EQ(grown->vertices[6].uv, two.vertices[6].uv);
    EXPECT_EQ(grown->indices, two.indices);
    // The input had paint on all 8 vertices; the thinned mesh drops it even when no card is
    // removed.
    EXPECT_FALSE(grown->paint);
}

TEST(MeshBuildLODTests, MeshesThatAreNotCardsAreNotThinned) {
    MeshGeometry crossing = lodCards(3);
    // Indices 6 … 11 belong to card 1, which owns vertices 4 … 7. A reference outside that range
    // means the card cannot be moved or dropped on its own.
    crossing.indices[7] = 9;  // card 1 reaches into card 2
    MeshGeometry shortIndices = lodCards(3);
    shortIndices.indices.pop_back();
    MeshGeometry oddVertices = lodCards(3);
    oddVertices.vertices.pop_back();
    MeshGeometry behind = lodCards(3);
    behind.indices[12] = 7;  // card 2 reaches back into card 1
    struct Case {
        const char* name;
        MeshGeometry mesh;
        int64_t quads;
    };
    // Three quads cannot be split into cards of two. With 2^62 quads per card, four vertices each
    // make 2^64, which wraps to 0 in 64 bits, so the count has to be refused before it is
    // multiplied or used as a divisor.
    const Case cases[] = {{"empty", MeshGeometry{}, 1},   {"crossing", crossing, 1},       {"behind", behind, 1},
                          {"short", shortIndices, 1},     {"odd", oddVertices, 1},         {"three quads by two", lodCards(3), 2},
                          {"no quads", lodCards(3), 0},     {"quads past any mesh", lodCards(3), int64_t(1) << 62}};
    for (const Case& c : cases) EXPECT_FALSE(MeshBuildLOD::thinnedCards(c.mesh, 0.5f, 1, c.quads, 1)) << c.name;
}

TEST(MeshBuildLODTests, SegmentsAreDividedAndRounded) {
    struct Case {
        int64_t segments, level1, level2;
    };
    // The count is first held to 3 … 128, then divided by 2 or 3, rounded and kept at 3 or more: 7
    // gives 3.5, so 4, and 2.33, raised to 3; 500 becomes 128 and gives 64 and 42.67, so 43.
    for (const Case c : {Case{5, 3, 3}, Case{40, 20, 13}, Case{1, 3, 3}, Case{7, 4, 3}, Case{500, 64, 43},
                         Case{-9, 3, 3}}) {
        EXPECT_EQ(meshbuild::detailSegments(c.segments, 1), c.level1) << c.segments;
        EXPECT_EQ(meshbuild::detailSegments(c.segments, 2), c.level2) << c.segments;
        // Levels outside 1 … 2 act as the nearer of the two: 0 as 1, and 9 as 2.
        EXPECT_EQ(meshbuild::detailSegments(c.segments, 0), c.level1) << c.segments;
        EXPECT_EQ(meshbuild::detailSegments(c.segments, 9), c.level2) << c.segments;
    }
}

TEST(MeshBuildLODTests, OnlyReductionsThatSaveIndicesAreKept) {
    const MeshBuildPart group{.name = "G", .shape = MeshBuildShape::group};
    const MeshBuildPart sculpt{.name = "S", .shape = MeshBuildShape::sculpt};
    const MeshBuildPart box{.name = "Box", .size = {1, 1, 1}};
    const MeshBuildPart drum{.name = "Drum", .shape = MeshBuildShape::cylinder, .segments = 40};
    const MeshGeometry boxMesh = *meshbuild::geometry(box);
    // The box mesh only serves as a full mesh to compare with; a group and a sculpt give no
    // reduction whatever it holds.
    EXPECT_FALSE(meshbuild::detailLevel(group, 1, boxMesh));
    EXPECT_FALSE(meshbuild::detailLevel(sculpt, 1, boxMesh));
    EXPECT_FALSE(meshbuild::detailLevel(box, 1, boxMesh)) << "a box has as many indices at every level";

    const MeshGeometry full = *meshbuild::geometry(drum);
    for (int64_t level : {1, 2}) {
        const std::optional<MeshGeometry> reduced = meshbuild::detailLevel(drum, level, full);
        ASSERT_TRUE(reduced) << level;
        MeshBuildPart expected = drum;
        // 40 segments become 40 / 2 = 20 and 40 / 3 = 13.33, so 13, as in the table of
        // detailSegments.
        expected.segments = level == 1 ? 20 : 13;
        EXPECT_EQ(reduced->indices, meshbuild::geometry(expected)->indices) << level;
    }
    // A full mesh no larger than the reduced one leaves nothing to save.
    MeshBuildPart few = drum;
    few.segments = 20;
    // The full mesh passed here already has 20 segments, as many indices as the reduction would
    // have. Equal is not enough: the reduced mesh must have strictly fewer.
    EXPECT_FALSE(meshbuild::detailLevel(drum, 1, *meshbuild::geometry(few)));
}

TEST(MeshBuildLODTests, CurvesLoseDeformNoiseAndTakeLooksAndOcclusion) {
    MeshBuildPart stem{.name = "Stem", .shape = MeshBuildShape::sweep, .segments = 24,
                       .path = std::vector<vec3>{{0, 0, 0}, {0.3f, 1, 0}, {0, 2, 0.2f}, {0.2f, 3, 0}},
                       .radius = 0.1f, .look = "bark"};
    stem.deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeNoise(0.05f, 0.2f, 3)};
    MeshGeometry full = *meshbuild::geometry(stem);
    // The same occlusion goes into all vertices, so each reduced vertex must take 0.4 whichever
    // full vertex turns out to be nearest.
    MeshBuildAO::store(std::vector<float>(full.vertices.size(), 0.4f), full);

    const std::optional<MeshGeometry> reduced = meshbuild::detailLevel(stem, 1, full);
    ASSERT_TRUE(reduced);
    // Rebuilds the expected mesh by hand: no noise, half of the 24 segments and every second ring
    // along the curve. The look's UVs are applied after the geometry is built, as they are
    // projected from the finished mesh.
    MeshBuildPart plain = stem;
    plain.deform.reset();
    plain.segments = 12;
    plain.curveRingStep = 2;
    const MeshGeometry expected = meshbuild::applyingLookUVs(plain, *meshbuild::geometry(plain));
    // The count is asserted first because the loop below indexes both meshes with the same number.
    ASSERT_EQ(reduced->vertices.size(), expected.vertices.size());
    for (std::size_t v = 0; v < expected.vertices.size(); ++v) {
        EXPECT_EQ(reduced->vertices[v].position, expected.vertices[v].position) << v;
        EXPECT_EQ(reduced->vertices[v].uv, expected.vertices[v].uv) << v;
        // The sign of w is left aside; the occlusion is its magnitude.
        EXPECT_FLOAT_EQ(std::fabs(reduced->vertices[v].tangent.w), 0.4f) << v;
    }
    // A bend stays with the curve.
    stem.deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeBend(MeshBuildAxis::x, 30)};
    // One entry now holds both a bend and noise, so dropping the whole entry for the sake of its
    // noise would lose the bend as well.
    stem.deform->front().noise = MeshBuildDeform::Noise{};
    const std::optional<MeshGeometry> bent = meshbuild::detailLevel(stem, 1, *meshbuild::geometry(stem));
    ASSERT_TRUE(bent);
    // `expected` is the same stem without any deform, so a last vertex in the same place would
    // mean the bend was lost.
    EXPECT_NE(bent->vertices.back().position, expected.vertices.back().position);
}

TEST(MeshBuildLODTests, FoliageThinsWithTuftsForUprightLooksInABox) {
    const MeshBuildPart leaves{.name = "Leaves", .shape = MeshBuildShape::foliage, .size = {1, 1, 1}, .count = 40};
    MeshBuildPart grass = leaves;
    grass.look = "grassBlades";
    for (const MeshBuildPart& part : {leaves, grass}) {
        const MeshGeometry full = *meshbuild::geometry(part);
        // With this upright look each card is a tuft of two quads, so it takes 8 vertices and not
        // 4. Thinning has to drop the tuft whole.
        const std::size_t quads = part.look ? 2 : 1;
        // The card count is read from the full mesh and not taken from the part's count of 40, so
        // the test still holds if placing yields another number.
        const std::size_t cards = full.vertices.size() / (4 * quads);
        const std::optional<MeshGeometry> one = meshbuild::detailLevel(part, 1, full);
        const std::optional<MeshGeometry> two = meshbuild::detailLevel(part, 2, full);
        ASSERT_TRUE(one && two) << part.name;
        // Half the cards stay at level 1 and a quarter at level 2. The product is rounded just as
        // thinnedCards rounds it, so an odd card count gives no mismatch.
        EXPECT_EQ(one->vertices.size(), std::size_t(std::lround(double(cards) * 0.5)) * 4 * quads);
        EXPECT_EQ(two->vertices.size(), std::size_t(std::lround(double(cards) * 0.25)) * 4 * quads);
        EXPECT_FALSE(one->paint) << "thinned cards carry no paint";
    }
}

TEST(MeshBuildLODTests, OcclusionComesFromTheStrictlyNearestFullVertex) {
    MeshGeometry full;
    // The occlusion sits in tangent.w, where the sign may be negative; -0.9 has to be read as 0.9.
    const auto put = [&](vec3 p, float w) { full.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(1, 0, 0, w)); };
    // This corner and the next span 16 along x and z, and 16 / 32 = 0.5 is the cell size. Moving
    // either one changes the cells and with them the reach of the search.
    put({-8, 0, -8}, 1);  // centre 0, cells of 0.5
    put({8, 0, 8}, -0.9f);
    put({0, 0, 1}, 0.7f);  // the origin lies 1 from both of these: the one
    put({1, 0, 0}, 0.6f);  // in the lower z row of cells is met first
    // A w of 0 carries no occlusion, so the vertex just beside this one must come out as 1 and not
    // as 0.
    put({4, 0, 4}, 0);
    put({-2, 0, 0}, 0.3f);
    MeshGeometry mesh;
    // The last sits exactly at the lowest 64-bit cell key, where the search
    // cube around it would pass the range.
    for (vec3 p : {vec3(0, 0, 0), vec3(7.9f, 0, 7.9f), vec3(4, 0, 4.1f), vec3(-2.1f, 0, 0), vec3(-5, 0, -5),
                   vec3(lodNaN, 0, 0), vec3(-std::ldexp(1.0f, 62), 0, 0)})
        mesh.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(1, 0, 0, 1));
    MeshBuildLOD::transferOcclusion(full, mesh);
    // In order: the tie goes to 0.6; (7.9, 0, 7.9) is beside the -0.9 corner; the zero w reads as
    // open; -2.1 takes 0.3. The point (-5, 0, -5) is 6 cells from the nearest corner and finds
    // nothing, and the NaN and the far point get 1 as well.
    const float expected[] = {0.6f, 0.9f, 1, 0.3f, 1, 1, 1};
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v)
        EXPECT_FLOAT_EQ(std::fabs(mesh.vertices[v].tangent.w), expected[v]) << v;

    // A full mesh with nothing baked leaves the mesh as it is.
    MeshGeometry open = full;
    for (MeshVertex& v : open.vertices) v.tangent.w = 1;
    MeshGeometry untouched = mesh;
    untouched.vertices.resize(4);
    // Zeroed tangents make any write visible: even storing an occlusion of 1 would change the
    // vertices and break the comparison with the copy.
    for (MeshVertex& v : untouched.vertices) v.tangent = vec4(0, 0, 0, 0);
    const MeshGeometry before = untouched;
    MeshBuildLOD::transferOcclusion(open, untouched);
    EXPECT_EQ(untouched, before);
    // A full mesh without vertices has no extents to derive cells from, and must also leave the
    // mesh alone.
    MeshBuildLOD::transferOcclusion(MeshGeometry{}, untouched);
    EXPECT_EQ(untouched, before);
}

TEST(MeshBuildLODTests, TheSearchWidensToFourCells) {
    MeshGeometry full;
    // The two points span 32, and 32 / 32 gives the cell size of 1 used below. The second point is
    // only there to set that span.
    for (vec3 p : {vec3(-16, 0, 0), vec3(16, 0, 0)})
        full.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(1, 0, 0, 0.5f));
    MeshGeometry mesh;
    // Cells of 1: 3.5 cells away is found in the widest cube, 5.5 is not.
    for (float x : {-12.5f, -10.5f})
        mesh.vertices.emplace_back(vec3(x, 0, 0), vec3(0, 1, 0), vec2(0, 0), vec4(1, 0, 0, 1));
    MeshBuildLOD::transferOcclusion(full, mesh);
    EXPECT_FLOAT_EQ(mesh.vertices[0].tangent.w, 0.5f);
    // Nothing was found in reach, so the vertex counts as open. Taking the nearest vertex at any
    // distance would wrongly give it 0.5.
    EXPECT_FLOAT_EQ(mesh.vertices[1].tangent.w, 1);
}

TEST(MeshBuildLODTests, MergedKeepsOrderAndGivesEveryMeshTangents) {
    MeshGeometry a = lodCards(1), b = lodCards(2);
    // The second mesh comes without tangents and with paint, the opposite of the first, so merging
    // has to even out both: tangents are made where they are absent, and paint is dropped.
    for (MeshVertex& v : b.vertices) v.tangent = vec4(0, 0, 0, 0);
    b.paint = std::vector<VertexPaint>(8, VertexPaint::none);
    // The empty mesh in the middle must add nothing and must not shift the indices that follow.
    const MeshGeometry m = MeshBuildLOD::merged({a, MeshGeometry{}, b});
    ASSERT_EQ(m.vertices.size(), 12u);
    EXPECT_EQ(m.vertices[0], a.vertices[0]);
    EXPECT_EQ(m.vertices[4].position, b.vertices[0].position);
    EXPECT_TRUE(m.hasTangents());
    EXPECT_EQ(m.indices.size(), 18u);
    // The second mesh's indices move up by the 4 vertices before it: its first, 0, becomes 4 and
    // its last, 7, becomes 11. The count is 6 + 12 = 18.
    EXPECT_EQ(m.indices[6], 4u);
    EXPECT_EQ(m.indices[17], 11u);
    EXPECT_FALSE(m.skin || m.paint);
    EXPECT_TRUE(MeshBuildLOD::merged({}).vertices.empty());
}

} // namespace
} // namespace quarn
