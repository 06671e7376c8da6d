/*
 * Checks how a path's control points become a row of samples: their number and spacing, the
 * forward, right and up of each, the mitred corners, the banking, the closed seam and the fit to a
 * terrain. The first tests compare small paths with values worked out by hand. The last one
 * compares whole sample rows bit for bit with two plain reference routines, one giving the curve
 * parameters and one the frames. Point insertion and terrain decoding are covered as well.
 */
#include "EngineAssets/Meshes/Spline.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/Math/Constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

using namespace quarn;

namespace path_sampling_test {

constexpr float samplingInf = std::numeric_limits<float>::infinity();

// The defaults give an open polyline with a sample about every unit, which keeps the expected
// counts easy to work out. The points a new PathBuild starts with are cleared first.
PathBuild samplingPath(std::vector<vec3> positions, bool smooth = false, float spacing = 1, bool closed = false) {
    PathBuild b;
    b.points.clear();
    for (const vec3& p : positions) b.points.emplace_back(p);
    b.smooth = smooth;
    b.spacing = spacing;
    b.closed = closed;
    return b;
}

void expectSampleNear(const vec3& a, const vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

/// `count` points on a circle of `radius` in the x-z plane, turning right
/// (or left when `left`).
PathBuild turningCircle(float radius, int count, bool left = false) {
    // The first point is not repeated at the end, because the closed flag joins the last point
    // back to it. Counting the angle up from +x towards +z turns right, since the right of a
    // forward (x, 0, z) is (-z, 0, x); counting down turns left.
    std::vector<vec3> positions;
    for (int i = 0; i < count; ++i) {
        const float a = 6.283185f * float(left ? count - i : i) / float(count);
        positions.emplace_back(radius * std::cos(a), 0, radius * std::sin(a));
    }
    return samplingPath(positions, true, 0.5f, true);
}

} // namespace path_sampling_test

using namespace path_sampling_test;

TEST(PathSampling, AStraightPolylineSamplesEvenlyWithALevelFrame) {
    // A length of 10 at spacing 1 gives 10 intervals and so 11 samples, counting both ends.
    const PathBuild straight = samplingPath({{0, 0, 0}, {10, 0, 0}});
    const std::vector<PathSample> s = straight.samples();
    ASSERT_EQ(s.size(), 11u);
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_NEAR(s[i].distance, float(i), 1e-5f);
        EXPECT_NEAR(s[i].u, float(i) / 10, 1e-6f);
        expectSampleNear(s[i].position, vec3(float(i), 0, 0));
        EXPECT_EQ(s[i].forward, vec3(1, 0, 0));
        EXPECT_EQ(s[i].right, vec3(0, 0, 1));
        EXPECT_EQ(s[i].up, vec3(0, 1, 0));
        EXPECT_EQ(s[i].miter, 1);
        EXPECT_EQ(s[i].width, 1);
    }
    EXPECT_NEAR(straight.length(), 10, 1e-5f);

    // The smooth twin must give almost the same positions, because samples are spaced by distance
    // and not by parameter. Only u shows that the curve underneath moves at another speed.
    PathBuild twin = straight;
    twin.smooth = true;
    const std::vector<PathSample> smooth = twin.samples();
    ASSERT_EQ(smooth.size(), 11u);
    for (std::size_t i = 0; i < smooth.size(); ++i) expectSampleNear(smooth[i].position, s[i].position, 5e-3f);
    EXPECT_NE(smooth[2].u, s[2].u) << "the clamped spline runs at uneven speed";
}

TEST(PathSampling, TheSampleCountFollowsTheSpacingWithinItsBounds) {
    struct Case {
        PathBuild build;
        std::size_t count;
    };
    // A spacing that is too small, negative or not finite is taken as 0.05, so 10 / 0.05 gives 200
    // intervals and 201 samples. Long paths stop at 20000 samples. A spacing of 100 still leaves
    // one interval for each segment, so three points give three samples.
    const Case cases[] = {
        {samplingPath({{0, 0, 0}, {10, 0, 0}}, false, 0.01f), 201},
        {samplingPath({{0, 0, 0}, {10, 0, 0}}, false, 0), 201},
        {samplingPath({{0, 0, 0}, {10, 0, 0}}, false, -4), 201},
        {samplingPath({{0, 0, 0}, {10, 0, 0}}, false, std::nanf("")), 201},
        {samplingPath({{0, 0, 0}, {10, 0, 0}}, false, samplingInf), 201},
        {samplingPath({{0, 0, 0}, {1000, 0, 0}}, false, 0.05f), 20000},
        {samplingPath({{0, 0, 0}, {1000, 0, 0}}, true, 0.05f), 20000},
        {samplingPath({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, false, 100), 3},
        {samplingPath({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, true, 100), 3},
        {samplingPath({{0, 0, 0}, {1e18f, 0, 0}}, false, 0.5f), 20000},
    };
    for (const Case& c : cases) {
        const std::vector<PathSample> s = c.build.samples();
        EXPECT_EQ(s.size(), c.count) << c.build.spacing << " over " << c.build.points.back().position.x;
        for (const PathSample& sample : s) ASSERT_TRUE(isFinite(sample.position) && std::isfinite(sample.distance));
    }
}

TEST(PathSampling, DegenerateCurvesGiveNoSamples) {
    // In turn: no points, a single point, a curve of no length, an infinite point, a NaN point,
    // and two finite points whose difference of 6e38 overflows a float. Such paths must give an
    // empty row and length 0, so no NaN reaches the code that reads samples.
    const PathBuild none[] = {
        samplingPath({}),
        samplingPath({{1, 2, 3}}),
        samplingPath({{1, 2, 3}, {1, 2, 3}}, true),
        samplingPath({{0, 0, 0}, {samplingInf, 0, 0}}),
        samplingPath({{0, 0, 0}, {5, std::nanf(""), 0}, {9, 0, 0}}, true),
        samplingPath({{-3e38f, 0, 0}, {3e38f, 0, 0}}),
    };
    for (const PathBuild& b : none) {
        EXPECT_TRUE(b.samples().empty());
        EXPECT_EQ(b.length(), 0);
    }
}

TEST(PathSampling, PolylineCornersAreSampledAndMitred) {
    // Each case turns at (10, 0, 0) after a leg along x.
    struct Case {
        vec3 last;
        float miter;
    };
    const float halfTurn45 = 1 / std::cos(0.7853982f);
    // A miter is 1 / cos(half the turn): 1.414 at 90°. A U-turn has no bisector, as its two
    // directions cancel, so it stays at 1. At 175° the formula gives about 22.9, which is cut to
    // miterLimit.
    const Case cases[] = {
        {{10, 0, 10}, halfTurn45},                                // 90°
        {{20, 0, 10 * std::tan(0.0872665f)}, 1},                  // 5°: below the threshold
        {{0, 0, 0.0f}, 1},                                        // a U-turn
        {{0, 0, 10 * std::tan(0.0872665f)}, PathBuild::miterLimit} // 175°: the limit
    };
    for (const Case& c : cases) {
        const std::vector<PathSample> s = samplingPath({{0, 0, 0}, {10, 0, 0}, c.last}).samples();
        // A polyline has a sample exactly at each corner's whole parameter, so u can be compared
        // with 1 without a tolerance.
        const auto corner = std::find_if(s.begin(), s.end(), [](const PathSample& p) { return p.u == 1; });
        ASSERT_NE(corner, s.end());
        expectSampleNear(corner->position, vec3(10, 0, 0));
        EXPECT_NEAR(corner->miter, c.miter, 1e-4f) << c.last.x << ", " << c.last.z;
        if (c.miter != 1) {
            // At a corner forward is the bisector of the two legs and the axis points to the
            // inside of the turn. For the 90° case these are (0.707, 0, 0.707) and (-0.707, 0,
            // 0.707).
            const vec3 a{1, 0, 0}, b = normalize(c.last - vec3(10, 0, 0));
            expectSampleNear(corner->forward, normalize(a + b));
            expectSampleNear(corner->miterAxis, normalize(b - a));
        } else {
            EXPECT_EQ(corner->miterAxis, vec3(0, 0, 0));
        }
    }
    // The stretch acts along the axis only.
    PathSample m;
    m.miter = 2;
    m.miterAxis = vec3(1, 0, 0);
    EXPECT_EQ(m.mitered(vec3(1, 3, 4)), vec3(2, 3, 4));
    EXPECT_EQ(PathSample().mitered(vec3(1, 3, 4)), vec3(1, 3, 4));
}

TEST(PathSampling, AVerticalSegmentKeepsTheLastRight) {
    const std::vector<PathSample> s = samplingPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}).samples();
    ASSERT_GT(s.size(), 15u);
    for (const PathSample& p : s) {
        // A vertical forward has no level part to take a right from, so the first leg's (0, 0, 1)
        // is carried on and up becomes (-1, 0, 0). The first leg and the corner itself have other
        // frames and are skipped.
        if (p.u <= 1) continue;
        expectSampleNear(p.forward, vec3(0, 1, 0));
        expectSampleNear(p.right, vec3(0, 0, 1));
        expectSampleNear(p.up, vec3(-1, 0, 0));
    }
}

TEST(PathSampling, NeighboursAlmostTogetherKeepTheLastDirection) {
    // The samples at u = 1, 2 and 3 lie within a micrometre, stepping along
    // z; the middle one's neighbours are too close to give a direction, so
    // it goes on as the one before it, along x.
    const std::vector<PathSample> s =
        samplingPath({{-10, 0, 0}, {0, 0, 0}, {0, 0, 4e-7f}, {0, 0, 8e-7f}, {0, 0, 10}}).samples();
    ASSERT_GT(s.size(), 15u);
    // Without this flag the test would also pass if no sample had u exactly 2.
    bool sawMiddle = false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const PathSample& p = s[i];
        EXPECT_TRUE(isFinite(p.forward) && isFinite(p.right) && isFinite(p.up)) << p.u;
        if (p.u != 2) continue;
        sawMiddle = true;
        EXPECT_EQ(p.forward, s[i - 1].forward);
        expectSampleNear(p.forward, vec3(1, 0, 0));
        expectSampleNear(p.right, vec3(0, 0, 1));
        expectSampleNear(p.up, vec3(0, 1, 0));
    }
    EXPECT_TRUE(sawMiddle);
}

TEST(PathSampling, BankRollsTheFrameAndAutoBankFollowsTheTurn) {
    PathBuild banked = samplingPath({{0, 0, 0}, {10, 0, 0}});
    banked.bank = 30;
    banked.points[0].bank = 10;
    banked.points[1].bank = 10;
    const PathSample first = banked.samples().front();
    // The point's bank and the path's are added, 10 + 30. A positive bank lowers the right side,
    // so right.y is -sin 40°.
    EXPECT_FLOAT_EQ(first.bank, 40);
    EXPECT_NEAR(std::asin(-first.right.y) * 57.295784f, 40, 1e-4f) << "the right side goes down";
    EXPECT_NEAR(std::asin(first.up.z) * 57.295784f, 40, 1e-4f);

    struct Case {
        float radius;
        bool left;
        float bank, tolerance;
    };
    // autoBank is scaled by 10 / radius, limited to 1 either way, and is negative on left turns.
    // Radius 10 gives the full 20, radius 5 would give 40 but is held at 20, and radius 20 gives
    // 10.
    for (const Case& c : {Case{10, false, 20, 0.05f}, Case{10, true, -20, 0.05f}, Case{5, false, 20, 1e-3f},
                          Case{20, false, 10, 0.3f}}) {
        PathBuild turning = turningCircle(c.radius, 64, c.left);
        turning.autoBank = 20;
        for (const PathSample& p : turning.samples()) ASSERT_NEAR(p.bank, c.bank, c.tolerance) << c.radius;
    }
}

// A bank the file holds as NaN or infinite, or banks whose sum overflows,
// bank nothing: every frame stays finite and unit, whoever reads it.
TEST(PathSampling, NonFiniteBanksLeaveTheFrameLevel) {
    const float nan = std::nanf("");
    const struct {
        float pointBank, pathBank, autoBank;
    } cases[] = {
        {nan, 0, 0}, {samplingInf, 0, 0}, {-samplingInf, 0, 0}, {0, nan, 0},
        {0, samplingInf, 0}, {0, 0, nan}, {0, 0, samplingInf}, {3e38f, 3e38f, 0},
    };
    for (const auto& c : cases) {
        // A circle turns at every sample, so the cases with a bad autoBank have a turn to act on.
        PathBuild path = turningCircle(10, 16);
        for (PathPoint& point : path.points) point.bank = c.pointBank;
        path.bank = c.pathBank;
        path.autoBank = c.autoBank;
        const std::vector<PathSample> samples = path.samples();
        ASSERT_FALSE(samples.empty());
        for (const PathSample& s : samples) {
            ASSERT_TRUE(isFinite(s.right) && isFinite(s.up) && isFinite(s.forward) && std::isfinite(s.bank))
                << c.pointBank << " " << c.pathBank << " " << c.autoBank;
            EXPECT_EQ(s.bank, 0.0f);
            EXPECT_NEAR(s.up.y, 1, 1e-5f);
        }
    }
}

TEST(PathSampling, AClosedPathAgreesWithItselfAtTheSeam) {
    PathBuild loop = turningCircle(10, 5);
    loop.autoBank = 10;
    const std::vector<PathSample> s = loop.samples();
    ASSERT_GT(s.size(), 3u);
    // The last sample of a closed path repeats the first one's place with u = 5 instead of 0. Its
    // frame must take its neighbours from both sides of the seam, or the two would differ and
    // geometry built on them would show a break.
    expectSampleNear(s.front().position, s.back().position);
    expectSampleNear(s.front().forward, s.back().forward);
    expectSampleNear(s.front().right, s.back().right);
    expectSampleNear(s.front().up, s.back().up);
    EXPECT_NEAR(s.front().bank, s.back().bank, 1e-4f);
    EXPECT_EQ(s.back().u, 5);

    const float total = s.back().distance;
    EXPECT_NEAR(PathBuild::sample(s, total + 2, true)->distance, 2, 1e-3f);
    EXPECT_EQ(PathBuild::sample(s, total + 2, false)->distance, total);
}

TEST(PathSampling, SmoothPositionsAreTheSplineAtTheirParameterExactly) {
    // Open and closed curves of two, three and seven points: the ends and the
    // seam pick their outer control points differently.
    const std::vector<vec3> seven{{0, 0, 0}, {10, 2, 1}, {14, -1, 9}, {6, 3, 15}, {-4, 0, 12}, {-9, 1, 4}, {-3, 0, -2}};
    for (std::size_t count : {2u, 3u, 7u})
        for (bool closed : {false, true}) {
            SCOPED_TRACE(testing::Message() << count << " points, closed " << closed);
            const std::vector<vec3> points(seven.begin(), seven.begin() + std::ptrdiff_t(count));
            const PathBuild b = samplingPath(points, true, 0.3f, closed);
            const std::vector<PathSample> s = b.samples();
            ASSERT_GT(s.size(), 10u);
            for (const PathSample& p : s) {
                // The comparison is exact, so the sampler has to round just as
                // CatmullRom::position does; even a harmless reordering of its sums can fail here.
                const vec3 expected = CatmullRom::position(p.u, points, closed);
                ASSERT_EQ(p.position, expected) << "at u " << p.u;
            }
            EXPECT_EQ(b.curvePosition(s.back().u), s.back().position);
        }
}

TEST(PathSampling, SamplesLieOnTheTerrainBeforeTheirDirections) {
    Terrain hill = Terrain::generated({64, 64}, 33, 5, 1, 30);
    hill.normalizeData();
    // The points' own height of 50 must vanish, as the ground replaces y. The terrain's position
    // (3, 2, -1) is subtracted from x and z for the lookup and its 2 is added to the height,
    // followed by the lift of 0.25.
    PathBuild b = samplingPath({{-20, 50, -5}, {20, 50, 8}}, true, 0.5f);
    b.terrain = PathTerrain("hill.terrain", vec3(3, 2, -1), 0.25f);
    const std::vector<PathSample> s = b.samples(&hill);
    ASSERT_GT(s.size(), 40u);
    for (const PathSample& p : s)
        ASSERT_FLOAT_EQ(p.position.y, 0.25f + (2 + hill.heightAt(p.position.x - 3, p.position.z + 1)));
    EXPECT_FLOAT_EQ(b.groundHeight(hill, 1, 2), 0.25f + (2 + hill.heightAt(-2, 3)));
    const PathSample& mid = s[s.size() / 2];
    // The direction is taken between neighbours already on the ground, so heights must be set
    // before the frames are worked out; otherwise forward would ignore the slope.
    const vec3 chord = normalize(s[s.size() / 2 + 1].position - s[s.size() / 2 - 1].position);
    expectSampleNear(mid.forward, chord);
}

TEST(PathSampling, InsertingAPointSplitsASegmentAwayFromItsEnds) {
    PathBuild b = samplingPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
    b.points[1].bank = 10;
    b.points[1].width = 2;
    b.points[2].bank = 20;
    b.points[2].width = 4;
    // Parameters very close to a point, at a point, outside the path or NaN are refused, and the
    // points must then stay as they were.
    for (float u : {1.005f, 1.995f, 0.0f, 2.0f, -1.0f, std::nanf("")}) {
        PathBuild copy = b;
        EXPECT_EQ(copy.insertPoint(u), std::nullopt) << u;
        EXPECT_EQ(copy.points.size(), 3u);
    }
    // The new point goes between points 1 and 2 and takes index 2, halfway in everything: bank (10
    // + 20) / 2 = 15 and width (2 + 4) / 2 = 3.
    ASSERT_EQ(b.insertPoint(1.5f), std::optional<std::size_t>(2));
    EXPECT_EQ(b.points[2], PathPoint(vec3(10, 0, 5), 15, 3));

    PathBuild loop = samplingPath({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, false, 1, true);
    // Parameter 2.5 lies on the closing leg from the last point back to the first, so the new
    // point is added at the end of the list.
    EXPECT_EQ(loop.insertPoint(2.5f), std::optional<std::size_t>(3));
    EXPECT_EQ(loop.points[3].position, vec3(5, 0, 5));
}

TEST(PathSampling, DecodedTerrainsAreClampedAndNormalised) {
    // The resolution is kept between 3 and 1025, and the height data must match the kept size even
    // though the text gives no heights. Text that is not JSON, or a resolution of the wrong type,
    // gives no terrain.
    for (const auto& [resolution, kept] : {std::pair{2, 3}, std::pair{5000, 1025}, std::pair{17, 17}}) {
        const std::optional<Terrain> t =
            PathBuild::decodeTerrain("{\"resolution\": " + std::to_string(resolution) + "}");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->resolution, kept);
        EXPECT_EQ(t->heightData.size(), std::size_t(kept * kept));
    }
    EXPECT_EQ(PathBuild::decodeTerrain("not a terrain"), std::nullopt);
    EXPECT_EQ(PathBuild::decodeTerrain("{\"resolution\": \"big\"}"), std::nullopt);
}

namespace path_sampling_test {

/// The frames, distances, rolls and widths of `got`'s positions and
/// parameters worked out one sample at a time, each from its neighbours.
std::vector<PathSample> oneByOne(const PathBuild& b, const std::vector<PathSample>& got) {
    const std::size_t count = got.size();
    // On a closed path the last sample repeats the first, so the neighbours across the seam are
    // sample 1 and sample count - 2. Using the repeated sample itself would give a chord of no
    // length.
    const bool seam = b.wraps() && count > 2;
    struct Chord {
        vec3 chord{0, 0, 0}, unit{0, 0, 0};
        float length = 0, flat = 0;
    };
    auto chord = [](const vec3& v) {
        return Chord{v, normalize(v), length(v), std::sqrt(v.x * v.x + v.z * v.z)};
    };
    auto at = [&](std::size_t m) { return got[m].position; };
    std::vector<PathSample> out(count);
    // These hold from one sample to the next, so a sample without a usable direction continues
    // with the last good one. The starting values serve only until the first direction is found.
    vec3 forward{0, 0, -1}, right{1, 0, 0};
    float distance = 0;
    for (std::size_t m = 0; m < count; ++m) {
        PathSample& s = out[m];
        const vec3 cur = at(m);
        // At the ends of an open path one of these stays zero, which the length checks below use
        // to leave out both the miter and the automatic bank.
        Chord in, outgoing;
        if (m > 0) in = chord(cur - at(m - 1));
        else if (seam) in = chord(at(0) - at(count - 2));
        if (m + 1 < count) outgoing = chord(at(m + 1) - cur);
        else if (seam) outgoing = chord(at(1) - at(count - 1));
        if (m > 0) distance += in.length;
        const vec3 next = m + 1 < count ? at(m + 1) : at(seam ? 1 : count - 1);
        const vec3 prev = m > 0 ? at(m - 1) : at(seam ? count - 2 : 0);
        const vec3 across = next - prev;
        if (length(across) > 1e-6f) forward = across / length(across);
        if (in.length > 1e-5f && outgoing.length > 1e-5f) {
            const float c = std::clamp(dot(in.unit, outgoing.unit), -1.0f, 1.0f);
            const vec3 bisector = in.unit + outgoing.unit;
            if (c < PathBuild::miterThreshold && length(bisector) > 1e-4f) {
                forward = bisector / length(bisector);
                s.miterAxis = normalize(outgoing.unit - in.unit);
                // This is the cosine of half the turn, from the half-angle formula. A right angle
                // has c = 0, so h = 0.707 and the miter is 1.414. A very small h goes straight to
                // the limit.
                const float h = std::sqrt((c + 1) * 0.5f);
                s.miter = h <= 1e-4f ? PathBuild::miterLimit : std::min(1 / h, PathBuild::miterLimit);
            }
        }
        // The right is always level before banking. A forward of (1, 0, 0) gives (0, 0, 1), and a
        // nearly vertical one leaves the previous right in place.
        const vec3 r{-forward.z, 0, forward.x};
        if (length(r) > 1e-4f) right = vec3(r.x / length(r), 0, r.z / length(r));
        vec3 up = normalize(cross(right, forward));

        const PathBuild::PointValues values = b.pointValues(got[m].u);
        float roll = values.bank;
        if (b.autoBank != 0 && in.flat > 1e-5f && outgoing.flat > 1e-5f) {
            const vec3 i = in.chord, o = outgoing.chord;
            // The signed angle between the two chords seen from above, positive for a right turn:
            // going from +x to +z gives +90°. Dividing by the mean chord length below makes it a
            // turn per unit of distance, so the sample spacing hardly matters.
            const float turn = std::atan2(i.x * o.z - i.z * o.x, i.x * o.x + i.z * o.z);
            roll = roll + b.autoBank * std::clamp(turn / ((outgoing.flat + in.flat) * 0.5f) * 10, -1.0f, 1.0f);
        }
        if (!std::isfinite(roll)) roll = 0;
        // The roll goes into a separate vector, so the right carried to the next sample stays
        // level and banks do not add up along the path. It must be worked out before up is
        // changed, since both need the unrolled up.
        vec3 banked = right;
        if (roll != 0) {
            const float angle = roll * pi / 180, cs = std::cos(angle), sn = std::sin(angle);
            banked = right * cs - up * sn;
            up = up * cs + right * sn;
        }
        s.position = cur;
        s.forward = forward;
        s.right = banked;
        s.up = up;
        s.distance = distance;
        s.u = got[m].u;
        s.bank = roll;
        // Written as a comparison so that a NaN width also becomes 0.001.
        s.width = values.width > 0.001f ? values.width : 0.001f;
    }
    return out;
}

/// The samples' curve parameters worked out one at a time: a table of
/// chord lengths at 32 steps a segment, even distances along it, each placed
/// between the two table lengths around it; a polyline's corners added.
std::vector<float> oneByOneParameters(const PathBuild& b) {
    const int64_t segments = b.wraps() ? int64_t(b.points.size()) : int64_t(b.points.size()) - 1;
    const int64_t last = 32 * segments;
    std::vector<float> lengths{0};
    float total = 0;
    // The lengths are added one by one in floats because the rounding of this running sum is part
    // of the expected bits.
    for (int64_t k = 1; k <= last; ++k) {
        total += length(b.curvePosition(float(k) / 32) - b.curvePosition(float(k - 1) / 32));
        lengths.push_back(total);
    }
    const float step = std::isfinite(b.spacing) ? std::max(b.spacing, 0.05f) : 0.05f;
    // The limit is applied while the count is still a float, since a huge or infinite value could
    // not be converted to an integer. Each segment then gets at least one interval, but the
    // overall limit goes last and wins.
    const float wanted = std::ceil(total / step), cap = float(PathBuild::maxSamples - 1);
    int64_t intervals = wanted < cap ? int64_t(wanted) : int64_t(cap);
    intervals = std::min<int64_t>(std::max(intervals, segments), PathBuild::maxSamples - 1);
    std::vector<float> parameters;
    int64_t j = 0;
    for (int64_t m = 0; m <= intervals; ++m) {
        const float d = total * float(m) / float(intervals);
        while (j < last - 1 && lengths[std::size_t(j + 1)] < d) ++j;
        const float la = lengths[std::size_t(j)], lb = lengths[std::size_t(j + 1)];
        const float ua = float(j) / 32, ub = float(j + 1) / 32;
        // A table step of no length, as between repeated points, takes t = 0 and so avoids
        // dividing by zero.
        const float t = std::clamp(la < lb ? (d - la) / (lb - la) : 0.0f, 0.0f, 1.0f);
        parameters.push_back(ua + (ub - ua) * t);
    }
    if (!b.smooth) {
        // An even distance can fall exactly on a corner, so duplicates are removed after sorting.
        // The two ends are always such duplicates.
        for (int64_t k = 0; k <= segments; ++k) parameters.push_back(float(k));
        std::sort(parameters.begin(), parameters.end());
        parameters.erase(std::unique(parameters.begin(), parameters.end()), parameters.end());
    }
    return parameters;
}

} // namespace path_sampling_test

// Every field of every sample, bit for bit, against the one-by-one working,
// on paths that take the many-at-a-time forms, the seams, the ends and the
// corners in turn.
TEST(PathSampling, SamplesKeepTheBitsOfTheOneByOneWorking) {
    Terrain ground = Terrain::generated({60, 60}, 65, 4, 0.8f, 20);
    ground.normalizeData();
    std::vector<PathPoint> wobbly;
    for (int i = 0; i < 64; ++i) {
        const float a = 6.283185f * float(i) / 64;
        const float r = 150 + 12 * std::sin(5 * a);
        wobbly.emplace_back(vec3(r * std::cos(a), 0, r * std::sin(a)), float(i % 5), 1 + float(i % 3));
    }
    struct Case {
        const char* name;
        std::vector<PathPoint> points;
        bool smooth;
        float spacing, autoBank;
        const Terrain* on;
    };
    const std::vector<PathPoint> corners{PathPoint({0, 0, 0}, 5), PathPoint({10, 0, 0}), PathPoint({10, 0, 10}, -3),
                                         PathPoint({0, 4, 10}), PathPoint({0, 4, 0})};
    const Case cases[] = {
        {"straight line", {PathPoint({0, 0, 0}), PathPoint({40, 3, -7})}, false, 0.37f, 0, nullptr},
        {"straight banked line", {PathPoint({0, 0, 0}, 20), PathPoint({40, 3, -7}, -10)}, true, 0.2f, 15, nullptr},
        {"closed wobbly loop", wobbly, true, 0.05f, 10, nullptr},
        {"closed loop with corners", corners, false, 0.3f, 25, nullptr},
        {"open smooth corners", corners, true, 0.11f, -8, nullptr},
        {"single point", {PathPoint({1, 2, 3})}, true, 0.5f, 10, nullptr},
        {"points repeated",
         {PathPoint({0, 0, 0}), PathPoint({0, 0, 0}), PathPoint({5, 0, 0}, 3), PathPoint({5, 0, 0}, 3),
          PathPoint({5, 0, 5}), PathPoint({5, 6, 5})},
         true, 0.25f, 12, nullptr},
        {"polyline repeated", {PathPoint({0, 0, 0}), PathPoint({0, 0, 0}), PathPoint({5, 0, 0}), PathPoint({5, 0, 0})},
         false, 0.25f, 12, nullptr},
        {"leaving the terrain", {PathPoint({-20, 0, -5}, 2), PathPoint({10, 0, 8}), PathPoint({70, 0, 40}, 6)}, true,
         0.3f, 9, &ground},
        {"huge count", {PathPoint({0, 0, 0}), PathPoint({3000, 10, 500}, 30), PathPoint({0, 0, 4000})}, true, 0.01f,
         10, &ground},
    };
    for (const Case& c : cases)
        for (bool closed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (closed ? ", closed" : ", open"));
            PathBuild b;
            b.points = c.points;
            b.smooth = c.smooth;
            b.closed = closed;
            b.spacing = c.spacing;
            b.autoBank = c.autoBank;
            b.bank = 1.5f;
            // Every case names a terrain, but it has an effect only where ground is passed to
            // samples; the others must keep the curve's own heights.
            b.terrain = PathTerrain("ground.terrain", vec3(2, 1, -3), 0.5f);
            const std::vector<PathSample> got = b.samples(c.on);
            if (c.points.size() < 2) {
                EXPECT_TRUE(got.empty());
                continue;
            }
            ASSERT_GT(got.size(), 2u);
            // The spacing of 0.01 is raised to 0.05, which still asks for far more samples than
            // allowed, so this case must land exactly on the limit.
            if (std::string_view(c.name) == "huge count") {
                EXPECT_EQ(got.size(), std::size_t(PathBuild::maxSamples));
            }
            // The frames are rebuilt from the positions and parameters in got, so an error in
            // those two would go unseen here. They are therefore checked on their own below,
            // against the parameter table and the curve.
            const std::vector<PathSample> expected = oneByOne(b, got);
            const std::vector<float> parameters = oneByOneParameters(b);
            ASSERT_EQ(got.size(), parameters.size());
            for (std::size_t m = 0; m < got.size(); ++m) {
                // Comparing bits tells 0 from -0, which == would treat as equal.
                ASSERT_EQ(std::bit_cast<uint32_t>(got[m].u), std::bit_cast<uint32_t>(parameters[m])) << "sample " << m;
                vec3 on = b.curvePosition(got[m].u);
                if (c.on) on.y = b.groundHeight(*c.on, on.x, on.z);
                ASSERT_EQ(std::memcmp(&got[m].position, &on, sizeof on), 0) << "sample " << m;
                // This covers every byte of PathSample, so a field added to it must be filled in
                // by oneByOne too, and any padding would be compared as well.
                ASSERT_EQ(std::memcmp(&got[m], &expected[m], sizeof(PathSample)), 0) << "sample " << m;
            }
        }
}
