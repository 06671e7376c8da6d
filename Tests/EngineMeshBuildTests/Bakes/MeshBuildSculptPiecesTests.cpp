/*
 * Checks two lookups on small hand-made inputs: which piece each sculpt layer belongs to and which
 * other pieces share its blend group, and how occlusion values pass from source meshes to a target
 * mesh's vertices by position. Each test compares against exact results, with no tolerance.
 */
#include "EngineMeshBuild/Bakes/MeshBuildSculptPieces.h"

#include "EngineMeshBuild/Bakes/MeshBuildAO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using Layer = MeshBuildSculptPieces::Layer;

namespace {

TEST(MeshBuildSculptPiecesTests, LayersTakeThePieceAndTheOtherPiecesOfTheirGroup) {
    MeshBuildSculptPieces pieces;
    EXPECT_TRUE(pieces.layerSurfaces().empty());
    pieces.blends[4] = {{3, 5, 3}, {7, std::nullopt, 8}, {0, 0, 0}, {true, true, false}};
    auto layers = pieces.layerSurfaces();
    ASSERT_EQ(layers.size(), 2u);
    // Piece 3 is listed twice, yet neither layer gets 3 among its others: both keep just 5.
    EXPECT_EQ(layers.at(7), (Layer{3, {5}}));
    EXPECT_EQ(layers.at(8), (Layer{3, {5}}));

    // A layer without a piece adds nothing; a layers array longer than its pieces is read only where both exist.
    pieces.blends[2] = {{std::nullopt, 9}, {11, 12, 13}, {0, 0}, {true, true}};
    // Layer 7 again in a group of a larger key: that group wins.
    pieces.blends[9] = {{6, 2, std::nullopt, 1}, {7, std::nullopt, std::nullopt, std::nullopt}, {0, 0, 0, 0}, {}};
    layers = pieces.layerSurfaces();
    EXPECT_EQ(layers.count(11), 0u);
    EXPECT_EQ(layers.count(13), 0u);
    EXPECT_EQ(layers.at(12), (Layer{9, {}}));
    // Group 9 replaces group 4's entry whole, so 5 is gone; the empty slot is skipped and 2, 1
    // keep their listed order.
    EXPECT_EQ(layers.at(7), (Layer{6, {2, 1}}));
    EXPECT_EQ(layers.at(8), (Layer{3, {5}}));
}

// The value under test travels in the tangent's w, so only position and w differ between points.
MeshGeometry pointsWithW(std::vector<std::pair<vec3, float>> points) {
    MeshGeometry mesh;
    for (auto [p, w] : points) mesh.vertices.push_back(MeshVertex(p, {0, 1, 0}, {}, {1, 0, 0, w}));
    return mesh;
}

TEST(MeshBuildSculptPiecesTests, OcclusionCopiesByExactPositionBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const MeshGeometry source = pointsWithW({{{1, 0, 0}, -0.4f},
                                             {{2, 0, 0}, 1.7f},
                                             {{3, 0, 0}, 0},
                                             {{4, 0, 0}, nan},
                                             {{0, 0, 0}, 0.3f},
                                             {{5, 0, 0}, 0.6f}});
    const MeshGeometry later = pointsWithW({{{5, 0, 0}, -0.2f}});
    // The fifth point is negative zero: it equals 0 as a float, but its bits differ, so it must
    // find no match.
    const MeshGeometry target = pointsWithW({{{1, 0, 0}, 0},
                                             {{2, 0, 0}, 0},
                                             {{3, 0, 0}, 0},
                                             {{4, 0, 0}, 0},
                                             {{-0.0f, 0, 0}, 0},
                                             {{0, 0, 0}, 0},
                                             {{std::nextafter(1.0f, 2.0f), 0, 0}, 0},
                                             {{5, 0, 0}, 0}});
    const std::vector<float> copied = MeshBuildAO::copied(target, {source, later});
    // The sign of w is dropped (-0.4 gives 0.4) and 1.7 is capped at 1. A w of 0, a NaN or an
    // unmatched position gives 1. Position 5 is in both sources, and the later one's 0.2 replaces
    // 0.6.
    EXPECT_EQ(copied, (std::vector<float>{0.4f, 1, 1, 1, 1, 0.3f, 1, 0.2f}));
    EXPECT_EQ(MeshBuildAO::copied(target, {}), std::vector<float>(8, 1.0f));
    EXPECT_TRUE(MeshBuildAO::copied(MeshGeometry{}, {source}).empty());
}

} // namespace
