// Blends between the pieces of one sculpt: weights in, multipliers and
// raised materials out; layers get coverage.
#include "EngineMeshBuild/Import/MeshBuildImporter.h"

#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

// A vertex owned by the given weights of groups 0 … 7.
VertexPaint blendWeights(std::initializer_list<std::pair<int, float>> weights) {
    VertexPaint paint{vec4(0, 0, 0, 0), vec4(0, 0, 0, 0)};
    // Groups 0 to 3 lie in the four lanes of color and 4 to 7 in those of surface, so group 5 goes
    // to surface[1]. Higher groups have no lane and must not be passed.
    for (auto [group, w] : weights) (group < 4 ? paint.color[group] : paint.surface[group - 4]) = w;
    return paint;
}

// Makes a mesh whose paint may be shorter than its vertex list: one paint entry and vertices = 3
// leaves two vertices unpainted.
MeshGeometry paintedPoints(std::vector<VertexPaint> paint, std::size_t vertices = 0) {
    MeshGeometry mesh;
    mesh.vertices.resize(std::max(vertices, paint.size()));
    // Every three vertices make a triangle, and one or two left over get no indices. Adding 2 to
    // i, and not subtracting it from the size, keeps the unsigned comparison right for a mesh of
    // fewer than two vertices.
    for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3)
        mesh.indices.insert(mesh.indices.end(), {uint32_t(i), uint32_t(i + 1), uint32_t(i + 2)});
    mesh.paint = std::move(paint);
    return mesh;
}

MaterialAsset coloured(vec3 color, float roughness = 0.5f) {
    MaterialAsset m;
    m.baseColor = vec4(color, 1);
    m.roughness = roughness;
    // The wear is the same for every material made here, so two of them with equal colour and
    // roughness compare equal, and a test can see when a blend takes the wear away.
    m.edgeWear = meshbuild::edgeWear(MeshBuildLook::wood, vec3(0.5f, 0.5f, 0.5f), 0.01f);
    return m;
}

// The pieces' blend groups refer to geometries and materials by index, and both lists may have
// empty entries. run() changes them in place, so a second run starts from what the first one left.
struct BlendCase {
    MeshBuildSculptPieces pieces;
    MeshBuildImporter::Geometries geometries;
    MeshBuildImporter::Materials materials;

    void run() { MeshBuildImporter::finishBlends(pieces, geometries, materials); }
};

TEST(MeshBuildImporterBlendsTests, PiecesOfOneClassMixTowardsTheirPartners) {
    BlendCase c;
    // Per group, in this order: the index of its piece, the index of its layer, its class and
    // whether it blends.
    c.pieces.blends[0] = {{0, 1}, {std::nullopt, std::nullopt}, {0, 0}, {true, true}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Red owned half by blue, red alone, and a NaN weight ignored.
    c.geometries = {paintedPoints({blendWeights({{0, 0.5f}, {1, 0.5f}}), blendWeights({{0, 1}}),
                                   blendWeights({{1, nan}})}),
                    paintedPoints({blendWeights({{1, 1}}), blendWeights({{1, 1}}), blendWeights({{1, 1}})})};
    c.materials = {coloured({1, 0, 0}, 0.2f), coloured({0, 0, 1}, 0.6f)};
    c.run();
    const std::vector<VertexPaint>& red = *c.geometries[0]->paint;
    // The material is raised to the highest value of each channel over the vertices: red alone is
    // (1, 0, 0) and the half mix (0.5, 0, 0.5), which gives (1, 0, 0.5).
    EXPECT_EQ(c.materials[0]->baseColor, vec4(1, 0, 0.5f, 1));
    EXPECT_FLOAT_EQ(c.materials[0]->roughness, 0.4f);
    // The paint brings the raised material back to each vertex's own mix: 0.5 / 1 = 0.5 for red
    // and 0.5 / 0.5 = 1 for blue.
    EXPECT_EQ(red[0].color, vec4(0.5f, 0, 1, 1));
    EXPECT_EQ(red[1].color, vec4(1, 0, 0, 1));
    // With its NaN ignored the vertex has no weight left and shows its own piece's colour.
    EXPECT_EQ(red[2].color, vec4(1, 0, 0, 1));
    // Roughness works the same way: the half mix of 0.2 and 0.6 is 0.4, and the unmixed vertex
    // needs 0.2 / 0.4 = 0.5.
    EXPECT_FLOAT_EQ(red[1].surface.x, 0.5f);
    EXPECT_EQ(red[0].surface.w, 0);
    // The blue piece has no weight of red anywhere: it loses its paint and keeps its material.
    EXPECT_FALSE(c.geometries[1]->paint);
    EXPECT_EQ(c.materials[1], coloured({0, 0, 1}, 0.6f));
}

TEST(MeshBuildImporterBlendsTests, WeightsAboveOneAreNormalisedAndEmissionFollowsTheBrightest) {
    BlendCase c;
    c.pieces.blends[3] = {{0, 1, 2}, {std::nullopt, std::nullopt, std::nullopt}, {0, 0, 0}, {true, true, true}};
    MaterialAsset glowing = coloured({0, 0, 0});
    glowing.emissiveColor = {1, 0.5f, 0};
    glowing.emissiveStrength = 2;
    // Only the first piece has a mesh; its partners lend their materials and need no geometry.
    c.geometries = {paintedPoints({blendWeights({{1, 0.8f}, {2, 0.8f}}), blendWeights({{0, 1}}),
                                   blendWeights({{2, 1}})}),
                    std::nullopt, std::nullopt};
    c.materials = {coloured({1, 1, 1}), coloured({0, 1, 0}), glowing};
    c.run();
    const std::vector<VertexPaint>& paint = *c.geometries[0]->paint;
    // 0.8 + 0.8 scaled to 1: half green, half black, none of white.
    EXPECT_EQ(c.materials[0]->baseColor, vec4(1, 1, 1, 1));
    EXPECT_EQ(paint[0].color, vec4(0, 0.5f, 0, 1));
    // White doesn't glow itself but takes the glowing partner's emission whole, and each vertex
    // scales it in surface.z: 1 where the partner owns the vertex, 0.5 in the even mix, 0 where it
    // has no weight.
    EXPECT_EQ(c.materials[0]->emissiveColor, vec3(1, 0.5f, 0));
    EXPECT_EQ(c.materials[0]->emissiveStrength, 2);
    EXPECT_FLOAT_EQ(paint[2].surface.z, 1);
    EXPECT_FLOAT_EQ(paint[0].surface.z, 0.5f);
    EXPECT_EQ(paint[1].surface.z, 0);
}

TEST(MeshBuildImporterBlendsTests, OtherClassesBlendFlagsAndLaneLessGroupsNeverMix) {
    const struct {
        const char* what;
        std::vector<int64_t> classes;
        std::vector<bool> blends;
        int partner;
    } cases[] = {
        {"other class", {0, 1}, {true, true}, 1},
        {"no blend", {0, 0}, {true, false}, 1},
        {"own flag off", {0, 0}, {false, true}, 1},
        {"group 9", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::vector<bool>(10, true), 9},
    };
    for (const auto& k : cases) {
        BlendCase c;
        const std::size_t n = k.classes.size();
        // All groups start without a piece or layer. Group 0 then becomes piece 0, and the partner
        // group gets both piece 1 and layer 2, so each case checks the refused mix and the layer's
        // coverage together.
        MeshBuildSculptBlendGroups groups{std::vector<std::optional<int64_t>>(n), std::vector<std::optional<int64_t>>(n),
                                          k.classes, k.blends};
        groups.pieces[0] = 0;
        groups.pieces[std::size_t(k.partner)] = 1;
        groups.layers[std::size_t(k.partner)] = 2;
        c.pieces.blends[0] = groups;
        c.geometries = {paintedPoints({blendWeights({{0, 0.5f}, {1, 0.5f}}), blendWeights({{0, 1}}),
                                       blendWeights({{0, 1}})}),
                        std::nullopt, paintedPoints({blendWeights({{0, 1}, {1, 0.7f}})}, 3)};
        c.materials = {coloured({1, 0, 0}), coloured({0, 0, 1}), coloured({0, 0, 1})};
        c.run();
        EXPECT_FALSE(c.geometries[0]->paint) << k.what;
        EXPECT_EQ(c.materials[0], coloured({1, 0, 0})) << k.what;
        // Layers always end blended without edge wear, their coverage the weight of their group.
        const std::vector<VertexPaint>& layer = *c.geometries[2]->paint;
        // The layer came with one paint entry for three vertices, and its paint is filled up to
        // all of them.
        ASSERT_EQ(layer.size(), 3u) << k.what;
        // Coverage lies in the colour's w. The partner's weight of 0.7 counts even when its class
        // or blend flag forbids mixing; group 9 has no lane in the paint, so its coverage is 0.
        EXPECT_EQ(layer[0].color, vec4(1, 1, 1, k.partner == 1 ? 0.7f : 0)) << k.what;
        // A vertex without paint has no weight of any group and stays uncovered.
        EXPECT_EQ(layer[2].color, vec4(1, 1, 1, 0)) << k.what;
        EXPECT_EQ(layer[0].surface, vec4(1, 1, 1, 0)) << k.what;
        EXPECT_EQ(c.materials[2]->alphaMode, AlphaMode::blend) << k.what;
        EXPECT_FALSE(c.materials[2]->edgeWear) << k.what;
    }
}

TEST(MeshBuildImporterBlendsTests, MissingMaterialsAndShortPaintAreSafe) {
    BlendCase c;
    c.pieces.blends[0] = {{0, 1, 7}, {std::nullopt, 5, 6}, {0, 0, 0}, {true, true, true}};
    // Paint shorter than the vertices; the partner piece and layer 5 have no material; 6 and 7 are past the lists.
    c.geometries = {paintedPoints({blendWeights({{1, 1}})}, 3), paintedPoints({blendWeights({{1, 1}})}, 3)};
    c.materials = {coloured({1, 0, 0}), std::nullopt};
    c.run();
    // With no partner material there is nothing to mix, so the weights are removed and not left
    // behind to be read as multipliers.
    EXPECT_FALSE(c.geometries[0]->paint);
    EXPECT_FALSE(c.geometries[1]->paint);
    EXPECT_EQ(c.materials[0], coloured({1, 0, 0}));

    c.materials[1] = coloured({0, 1, 0});
    // The first run dropped the paint, so the weights must be set again before the partner's new
    // material can show.
    c.geometries[0] = paintedPoints({blendWeights({{1, 1}})}, 3);
    c.run();
    // The missing entries are added, and those vertices count as fully owned by their own piece.
    // The material rises to (1, 1, 0), from which the multipliers below pick pure green and pure
    // red.
    ASSERT_EQ(c.geometries[0]->paint->size(), 3u);
    EXPECT_EQ((*c.geometries[0]->paint)[0].color, vec4(0, 1, 0, 1));
    EXPECT_EQ((*c.geometries[0]->paint)[2].color, vec4(1, 0, 0, 1));
}

} // namespace
} // namespace quarn
