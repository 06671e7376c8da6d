/*
 * Tests the starter kit of a grid map: mesh builds sized from the cell, the pieces that refer to
 * those builds by path, and the wall piece that picks a build by its neighbours. The first tests
 * take the builds alone, in order, in size and in the sides their arms reach; the last ones take
 * the pieces and then paint walls, so that names, paths and join shapes have to agree. Sizes are
 * checked on builds that went through their file form, so a value lost in writing shows up too.
 */
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace quarn;

namespace {

// The builds as their files read them back.
std::map<std::string, MeshBuild> decodedStarters(vec3 cellSize) {
    // Keyed by name, which loses the kit's order; the test of the order therefore asks
    // starterBuilds() directly.
    std::map<std::string, MeshBuild> out;
    for (const auto& [name, build] : GridMap::starterBuilds(cellSize))
        out.emplace(name, AssetJSON::decodeFile<MeshBuild>(build.fileData()));
    return out;
}

// Returns a reference into the build, so the caller must keep the build alive. A missing name is
// reported as a failure and the first part stands in, which lets the test go on but needs a build
// with at least one part.
const MeshBuildPart& starterPart(const MeshBuild& build, std::string_view name) {
    for (const MeshBuildPart& p : build.parts)
        if (p.name == name) return p;
    ADD_FAILURE() << "no part " << name;
    return build.parts.front();
}

// Compares by float rounding steps, not for equality, since the sizes come from products such as a
// fifth of the cell.
void expectNear(vec3 got, vec3 want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.z, want.z) << what;
}

} // namespace

TEST(GridMapStarter, BuildsInOrderWithTheirParts) {
    const auto builds = GridMap::starterBuilds({2, 3, 2});
    const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
        {"Floor", {"Tile"}},
        {"Wall Single", {"Post"}},
        {"Wall End", {"Post", "East"}},
        {"Wall Straight", {"Wall"}},
        {"Wall Corner", {"Post", "East", "South"}},
        {"Wall Tee", {"Post", "East", "West", "South"}},
        {"Wall Cross", {"Post", "East", "West", "South", "North"}},
        {"Crate", {"Crate"}},
        {"Pillar", {"Pillar"}},
    };
    // Ends the test on a wrong count, before the loop indexes both lists.
    ASSERT_EQ(builds.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(builds[i].first, want[i].first);
        std::vector<std::string> parts;
        for (const MeshBuildPart& p : builds[i].second.parts) {
            parts.push_back(p.name);
            EXPECT_TRUE(p.parent.empty());
            EXPECT_EQ(p.rotation, vec3(0, 0, 0));
            EXPECT_EQ(p.segments, 24);
        }
        EXPECT_EQ(parts, want[i].second) << want[i].first;
        EXPECT_TRUE(builds[i].second.animations.empty());
        EXPECT_FALSE(builds[i].second.ao || builds[i].second.lod || builds[i].second.lodDistances ||
                     builds[i].second.wind);
        // Every build survives its own file.
        EXPECT_EQ(AssetJSON::decodeFile<MeshBuild>(builds[i].second.fileData()), builds[i].second) << want[i].first;
    }
    // One post everywhere.
    EXPECT_EQ(builds[1].second.parts[0], builds[6].second.parts[0]);
}

TEST(GridMapStarter, SizesFollowTheCell) {
    struct Case {
        const char* build;
        const char* part;
        vec3 cell;
        vec3 position;
        vec3 size;
    };
    // A wall is a fifth of the cell's shorter side thick: 0.4 for 2 by 2, 0.2 for 4 by 1. An arm
    // runs from the centre to the side, so North in a cell 1 deep is 0.5 long around z = -0.25.
    // The floor's top lies at zero, its centre half its thickness below. In the last row the width
    // counts as 0.01, which makes the thickness 0.002.
    const Case cases[] = {
        {"Wall Single", "Post", {2, 3, 2}, {0, 1.5f, 0}, {0.4f, 3, 0.4f}},
        {"Wall End", "East", {2, 3, 2}, {0.5f, 1.5f, 0}, {1, 3, 0.4f}},
        {"Floor", "Tile", {2, 3, 2}, {0, -0.1f, 0}, {2, 0.2f, 2}},
        {"Crate", "Crate", {2, 3, 2}, {0, 0.5f, 0}, {1, 1, 1}},
        {"Wall Single", "Post", {4, 3, 1}, {0, 1.5f, 0}, {0.2f, 3, 0.2f}},
        {"Pillar", "Pillar", {4, 3, 1}, {0, 1.5f, 0}, {1.4f, 3, 0.35f}},
        {"Wall Cross", "North", {4, 3, 1}, {0, 1.5f, -0.25f}, {0.2f, 3, 0.5f}},
        // Sizes at or below 0.01, or not finite, count as 0.01.
        {"Floor", "Tile", {0, 2, 1}, {0, -0.1f, 0}, {0.01f, 0.2f, 1}},
        {"Wall Straight", "Wall", {-1, NAN, 1}, {0, 0.005f, 0}, {0.01f, 0.01f, 0.002f}},
    };
    for (const Case& c : cases) {
        // Held in a variable because starterPart() returns a reference into it.
        const MeshBuild build = decodedStarters(c.cell).at(c.build);
        const MeshBuildPart& part = starterPart(build, c.part);
        expectNear(part.position, c.position, c.part);
        expectNear(part.size, c.size, c.part);
    }
    const MeshBuild pillar = decodedStarters({2, 3, 2}).at("Pillar");
    EXPECT_EQ(pillar.parts[0].shape, MeshBuildShape::cylinder);
    const MeshBuild floor = decodedStarters({2, 3, 2}).at("Floor");
    EXPECT_FLOAT_EQ(floor.parts[0].roughness, 0.9f);
    expectNear(floor.parts[0].color, {0.42f, 0.4f, 0.38f}, "tile colour");
    expectNear(pillar.parts[0].color, {0.62f, 0.6f, 0.56f}, "wall colour");
}

TEST(GridMapStarter, WallArmsMatchTheirJoinVariant) {
    // An arm is a part reaching the cell's side; the mask bits are +x, -z,
    // -x, +z as in the join shapes.
    const vec3 cell{2, 3, 4};
    const std::map<std::string, GridJoinVariant> variants = {
        {"Wall Single", GridJoinVariant::single}, {"Wall End", GridJoinVariant::end},
        {"Wall Straight", GridJoinVariant::straight}, {"Wall Corner", GridJoinVariant::corner},
        {"Wall Tee", GridJoinVariant::tee}, {"Wall Cross", GridJoinVariant::cross}};
    const auto builds = decodedStarters(cell);
    for (const auto& [name, variant] : variants) {
        // Built from the parts' extents, not their names. Wall Corner has arms to +x and +z, so
        // its mask is 1 + 8 = 9; Wall Straight spans both x sides and gives 1 + 4 = 5; the lone
        // post reaches no side and gives 0.
        int64_t mask = 0;
        for (const MeshBuildPart& p : builds.at(name).parts) {
            const float eps = 1e-5f;
            if (p.position.x + p.size.x / 2 >= cell.x / 2 - eps) mask |= 1;
            if (p.position.z - p.size.z / 2 <= -cell.z / 2 + eps) mask |= 2;
            if (p.position.x - p.size.x / 2 <= -cell.x / 2 + eps) mask |= 4;
            if (p.position.z + p.size.z / 2 >= cell.z / 2 - eps) mask |= 8;
        }
        // The second field is the number of turns. It has to be zero, since the builds are
        // modelled in the position from which placements turn them.
        EXPECT_EQ(GridMap::joinShape(mask), (GridJoinShape{variant, 0})) << name;
    }
}

TEST(GridMapStarter, PiecesAndTheirPaths) {
    const std::vector<GridPiece> plain = GridMap::starterPieces("");
    const std::vector<GridPiece> kit = GridMap::starterPieces("Levels/Kit");
    // Nine builds and the joining piece Wall, which has no asset of its own and names the variants
    // instead.
    ASSERT_EQ(plain.size(), 10u);
    struct Row {
        const char* name;
        const char* layer;
        GridPieceCollider collider;
    };
    const Row rows[] = {{"Floor", "floor", GridPieceCollider::auto_},
                        {"Wall Single", "walls", GridPieceCollider::auto_},
                        {"Wall End", "walls", GridPieceCollider::auto_},
                        {"Wall Straight", "walls", GridPieceCollider::auto_},
                        {"Wall Corner", "walls", GridPieceCollider::auto_},
                        {"Wall Tee", "walls", GridPieceCollider::auto_},
                        {"Wall Cross", "walls", GridPieceCollider::auto_},
                        {"Wall", "walls", GridPieceCollider::auto_},
                        {"Crate", "props", GridPieceCollider::box},
                        {"Pillar", "props", GridPieceCollider::auto_}};
    for (std::size_t i = 0; i < 10; ++i) {
        const GridPiece& p = plain[i];
        EXPECT_EQ(p.name, rows[i].name);
        EXPECT_EQ(p.layer, rows[i].layer) << p.name;
        EXPECT_EQ(p.collider, rows[i].collider) << p.name;
        EXPECT_EQ(p.join.has_value(), p.name == "Wall");
        EXPECT_EQ(p.size, p.name == "Floor" ? vec3(0, 0.2f, 0) : vec3(0, 0, 0));
        EXPECT_EQ(p.footprint, (std::array<int64_t, 2>{1, 1}));
    }
    // With an empty folder the path is the bare file name, with no slash in front.
    EXPECT_EQ(plain[0].asset, "Floor.meshbuild");
    EXPECT_EQ(plain[1].asset, "Wall Single.meshbuild");
    EXPECT_EQ(kit[0].asset, "Levels/Kit/Floor.meshbuild");
    EXPECT_EQ(kit[5].asset, "Levels/Kit/Wall Tee.meshbuild");
    EXPECT_EQ(plain[7].asset, "");
    EXPECT_EQ(kit[7].asset, "");
    EXPECT_EQ(*plain[7].join,
              (GridJoin{"Wall Single", "Wall End", "Wall Straight", "Wall Corner", "Wall Tee", "Wall Cross", {}}));
}

TEST(GridMapStarter, PaintedWallResolvesToJoinedVariants) {
    GridMap map;
    map.pieces = GridMap::starterPieces("Kit");
    map.paint("Wall", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}});
    std::vector<std::string> warnings;
    const std::vector<GridPlacement> placed = map.placements(warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(placed.size(), 3u);
    // The first cell has a neighbour at +x, mask 1, an end as modelled. The second has -x and +z,
    // mask 4 + 8 = 12; the corner is modelled as 9, and a quarter turn takes +x to -z, so it
    // passes 3 and 6 and reaches 12 after three turns. The last has -z, mask 2, an end turned
    // once.
    const std::pair<const char*, int64_t> want[] = {{"Wall End", 0}, {"Wall Corner", 3}, {"Wall End", 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(map.pieces.at(std::size_t(placed[i].piece)).name, want[i].first);
        EXPECT_EQ(placed[i].turns, want[i].second) << want[i].first;
        // A placement must name the variant piece that has a mesh, not the painted Wall, whose
        // asset is empty.
        EXPECT_FALSE(map.pieces.at(std::size_t(placed[i].piece)).asset.empty());
    }
}
