/*
 * Places copies of a piece along sampled paths and checks where they land, how they are turned and
 * when the placement stops. Each test builds a PathBuild, takes its samples first and hands those
 * samples to instances together with the piece, an optional terrain, a limit on the copies and any
 * excluded distance ranges. The helpers build straight-legged paths whose distances can be read
 * back from plain coordinates, so the expected values are short lists of numbers.
 */
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace path_piece_test {

// The default points are cleared first because a new PathBuild already holds some. With smooth off
// the legs are straight, so a position on a leg gives its distance by simple subtraction.
PathBuild piecePolyline(std::vector<vec3> positions, bool closed = false) {
    PathBuild b;
    b.points.clear();
    for (const vec3& p : positions) b.points.emplace_back(p);
    b.smooth = false;
    b.spacing = 0.25f;
    b.closed = closed;
    return b;
}

PathPiece pieceEvery(float spacing, float start = 0) {
    PathPiece p;
    p.spacing = spacing;
    p.start = start;
    return p;
}

// Turns each position back into a distance along the path. The square has sides of 2.5, so its
// corners lie at 0, 2.5, 5 and 7.5. A copy at (2.5, 0, 1.5) gives 2.5 + 1.5 = 4, one at (1.5, 0,
// 2.5) gives 5 + 1 = 6, and one at (0, 0, 2) gives 7.5 + 0.5 = 8.
std::vector<float> placedDistances(const PathBuild& path, const std::vector<PathPieceInstance>& placed) {
    // Along the open straight test path the distance is x; around the square it is the walked perimeter.
    std::vector<float> out;
    for (const PathPieceInstance& i : placed) {
        const vec3 p = i.position;
        float d = p.x;
        if (path.closed) {
            if (p.z > 1e-4f && p.x > 2.5f - 1e-4f) d = 2.5f + p.z;
            else if (p.z > 2.5f - 1e-4f) d = 5 + (2.5f - p.x);
            else if (p.x < 1e-4f && p.z > 1e-4f) d = 7.5f + (2.5f - p.z);
        }
        // Rounding to thousandths removes the float error of the interpolation, so the lists can
        // be compared exactly with literals such as 9.85f.
        out.push_back(std::round(d * 1000) / 1000);
    }
    return out;
}

void expectPieceNear(const vec3& a, const vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace path_piece_test

using namespace path_piece_test;

TEST(PathPieces, CopiesRunAlongThePathAndSkipTheExcludedRanges) {
    const PathBuild open = piecePolyline({{0, 0, 0}, {10, 0, 0}});
    const PathBuild square = piecePolyline({{0, 0, 0}, {2.5f, 0, 0}, {2.5f, 0, 2.5f}, {0, 0, 2.5f}}, true);
    using Ranges = std::vector<PathDistanceRange>;
    using Distances = std::vector<float>;
    const float nan = std::nanf("");
    struct Case {
        const PathBuild* path;
        PathPiece piece;
        Ranges excluding;
        Distances expected;
    };
    // On the closed square no copy is placed at 10, as that is the start again. An excluded range
    // includes its upper end, so {5, 8} drops both 6 and 8; ranges may come in any order, and a
    // NaN range excludes nothing. A negative or NaN start counts as 0, and a start past the end
    // places nothing. A spacing of 0 or NaN becomes 0.05.
    const Case cases[] = {
        {&open, pieceEvery(2), {}, {0, 2, 4, 6, 8, 10}},
        {&square, pieceEvery(2), {}, {0, 2, 4, 6, 8}},
        {&open, pieceEvery(2), {{5, 8}}, {0, 2, 4, 10}},
        {&open, pieceEvery(2), {{7, 9}, {5, 6.5f}}, {0, 2, 4, 10}},
        {&open, pieceEvery(2), {{5, 100}}, {0, 2, 4}},
        {&open, pieceEvery(2), {{nan, nan}}, {0, 2, 4, 6, 8, 10}},
        {&open, pieceEvery(4, -3), {}, {0, 4, 8}},
        {&open, pieceEvery(4, nan), {}, {0, 4, 8}},
        {&open, pieceEvery(4, 11), {}, {}},
        {&open, pieceEvery(0, 9.8f), {}, {9.8f, 9.85f, 9.9f, 9.95f, 10}},
        {&open, pieceEvery(nan, 9.9f), {}, {9.9f, 9.95f, 10}},
    };
    for (const Case& c : cases) {
        const std::vector<PathSample> samples = c.path->samples();
        const auto placed = c.path->instances(c.piece, samples, nullptr, PathBuild::maxPieces + 1, c.excluding);
        EXPECT_EQ(placedDistances(*c.path, placed), c.expected) << c.piece.spacing << " from " << c.piece.start;
    }
    EXPECT_EQ(open.instances(pieceEvery(2), {}, nullptr, 10).size(), 0u);
    EXPECT_EQ(open.instances(pieceEvery(2), open.samples(), nullptr, 0).size(), 0u);
}

// Floats near 1e17 lie billions apart, so adding 0.05 gives the same distance back and the walk
// has to end there. In the first call everything is excluded, so no copy is ever counted and the
// limit of 10 could not end the loop.
TEST(PathPieces, ADistanceTooLargeToStepEndsThePlacement) {
    const PathBuild far = piecePolyline({{0, 0, 0}, {1e18f, 0, 0}});
    const std::vector<PathSample> samples = far.samples();
    const PathDistanceRange everything[] = {{0, 1e18f}};
    EXPECT_TRUE(far.instances(pieceEvery(0.05f), samples, nullptr, 10, everything).empty());
    EXPECT_EQ(far.instances(pieceEvery(0.05f, 1e17f), samples, nullptr, 10).size(), 1u);
}

// The sideways offset is scaled by the path's width, 2 * 1.5 = 3, while the height 0.5 and the
// step of 1 along the path are not. Distances 0, 5 and 10 with two sides each make six copies, and
// a scale of 0 is raised to 0.001.
TEST(PathPieces, OffsetsFollowTheWidthAndMirroredCopiesTheOtherSide) {
    PathBuild wide = piecePolyline({{0, 0, 0}, {10, 0, 0}});
    for (PathPoint& p : wide.points) p.width = 1.5f;
    PathPiece side = pieceEvery(5);
    side.offset = vec3(2, 0.5f, 1);
    side.mirror = true;
    side.scale = 0;
    const auto placed = wide.instances(side, wide.samples(), nullptr, 100);
    ASSERT_EQ(placed.size(), 6u);
    expectPieceNear(placed[0].position, vec3(1, 0.5f, 3));
    expectPieceNear(placed[1].position, vec3(1, 0.5f, -3));
    EXPECT_EQ(placed[0].rotation, placed[1].rotation);
    EXPECT_EQ(placed[0].scale, 0.001f);

    // The limit counts single copies and not mirrored pairs, so a limit of 1 keeps the unmirrored
    // side alone.
    const auto one = wide.instances(side, wide.samples(), nullptr, 1);
    ASSERT_EQ(one.size(), 1u);
    expectPieceNear(one[0].position, vec3(1, 0.5f, 3));
}

// The path both climbs and banks, so an upright piece differs from a tilted one on every axis. A
// piece's own -z faces along the path; the upright one keeps only the level part of that heading.
TEST(PathPieces, UprightPiecesStandStraightAndOthersTiltWithTheFrame) {
    PathBuild ramp = piecePolyline({{0, 0, 0}, {10, 5, 0}});
    ramp.bank = 20;
    const std::vector<PathSample> samples = ramp.samples();
    PathPiece post = pieceEvery(3);
    PathPiece sleeper = post;
    sleeper.upright = false;
    const PathPieceInstance standing = ramp.instances(post, samples, nullptr, 1).at(0);
    const PathPieceInstance tilted = ramp.instances(sleeper, samples, nullptr, 1).at(0);
    expectPieceNear(standing.rotation * vec3(0, 1, 0), vec3(0, 1, 0));
    expectPieceNear(standing.rotation * vec3(0, 0, -1), vec3(1, 0, 0));
    expectPieceNear(tilted.rotation * vec3(0, 1, 0), samples[0].up);
    expectPieceNear(tilted.rotation * vec3(1, 0, 0), samples[0].right);
    expectPieceNear(tilted.rotation * vec3(0, 0, -1), samples[0].forward);

    // The piece's own rotation comes first, in its own frame.
    PathPiece turned = post;
    turned.rotation = vec3(0, 90, 0);
    const PathPieceInstance spun = ramp.instances(turned, samples, nullptr, 1).at(0);
    const Quat own = Quat::fromEulerDegrees(turned.rotation);
    expectPieceNear(spun.rotation * vec3(1, 0, 0), standing.rotation * (own * vec3(1, 0, 0)));
}

TEST(PathPieces, EachCopyStandsOnTheGroundUnderItself) {
    Terrain hill = Terrain::generated({64, 64}, 33, 9, 1, 30);
    hill.normalizeData();
    PathBuild b = piecePolyline({{-20, 0, 0}, {20, 0, 4}});
    b.terrain = PathTerrain("hill.terrain", vec3(1, 2, 0), 0.1f);
    const std::vector<PathSample> samples = b.samples(&hill);
    PathPiece post = pieceEvery(4);
    post.offset = vec3(3, 0.6f, 0);
    post.mirror = true;
    const auto placed = b.instances(post, samples, &hill, 100);
    // The path is a little over 40 long before the ground adds to it, so a spacing of 4 gives at
    // least 11 distances, each with two sides. Copies 2 and 3 are therefore the two sides of the
    // second distance.
    ASSERT_GE(placed.size(), 22u);
    for (const PathPieceInstance& i : placed)
        EXPECT_FLOAT_EQ(i.position.y, 0.6f + (0.1f + (2 + hill.heightAt(i.position.x - 1, i.position.z))));
    EXPECT_NE(placed[2].position.y, placed[3].position.y) << "the two sides stand on their own ground";
}
