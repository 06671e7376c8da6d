/*
 * Feeds small SVG snippets to the icon reader and checks the polylines, the coverage masks and the
 * error messages that come out. Text is parsed into shapes when a VectorIconShape is built, curves
 * are flattened to points there, and rasterize later turns those points into one byte per pixel.
 * VectorIcon adds a name, a view box and a stroke width on top, and works out the scale and half
 * width it passes down. The last test runs the built-in icons through the whole path.
 */
#include "EngineText/VectorIcon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

using namespace quarn;

namespace {

using Points = std::vector<std::array<float, 2>>;

// Returns the message of the read error, or an empty string when the shape was read. Other
// exception types pass through and fail the test.
std::string readError(const std::string& svg) {
    try {
        VectorIconShape shape(svg);
    } catch (const VectorIconError& e) {
        return e.what();
    }
    return "";
}

// The size check leaves this helper early, so the loop never indexes past the shorter list. The
// calling test still goes on.
void expectPoints(const Points& actual, const Points& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i][0], expected[i][0], 1e-4) << what << " point " << i;
        EXPECT_NEAR(actual[i][1], expected[i][1], 1e-4) << what << " point " << i;
    }
}

// The data goes between double quotes unescaped, so it must not contain one itself.
std::string path(const std::string& d) { return "<path d=\"" + d + "\"/>"; }

} // namespace

TEST(VectorIconShape, PathGrammarExamples) {
    struct Case {
        const char* d;
        Points points;
        bool closed;
    } cases[] = {
        {"M10 10", {{10, 10}}, false},
        {"M0 0 L10 0 10 10", {{0, 0}, {10, 0}, {10, 10}}, false},
        {"m1 1 2 2", {{1, 1}, {3, 3}}, false},
        {"M1.5.5", {{1.5f, 0.5f}}, false},
        {"M1-2", {{1, -2}}, false},
        {"M1e2 0", {{100, 0}}, false},
        {"M0 0h5v5H0z", {{0, 0}, {5, 0}, {5, 5}, {0, 5}}, true},
        {"M2 2 Z", {{2, 2}}, false},
        {"M0,0\n\tl+1,,1", {{0, 0}, {1, 1}}, false},
    };
    // A number ends where the next can't continue it: "1.5.5" is 1.5 and 0.5, and "1-2" is 1 and
    // -2. Pairs after a move are lines, relative after a small m, so "m1 1 2 2" ends at (3, 3). A
    // single point followed by Z stays open.
    for (const Case& c : cases) {
        VectorIconShape shape(path(c.d));
        ASSERT_EQ(shape.polylines().size(), 1u) << c.d;
        expectPoints(shape.polylines()[0].points, c.points, c.d);
        EXPECT_EQ(shape.polylines()[0].closed, c.closed) << c.d;
    }
    // After Z a one-point subpath stays open, and a line starts at the subpath start.
    VectorIconShape afterClose(path("M0 0 Z L4 0"));
    ASSERT_EQ(afterClose.polylines().size(), 2u);
    expectPoints(afterClose.polylines()[1].points, {{0, 0}, {4, 0}}, "after Z");
    // These break the grammar in turn: numbers straight after Z, an exponent without digits, an
    // unknown letter, numbers before any command, a move without its y, and an arc flag of 2.
    for (const char* bad : {"M0 0 L10 0 Z 5 5", "M1e 2", "M0 0 B5 5", "5 5", "M0", "M0 0 A5 5 0 2 0 10 0"})
        EXPECT_EQ(readError(path(bad)), std::string("bad SVG path data: ") + bad) << bad;
    // The data has 72 characters and the fault is the final Q. The message quotes the first 60,
    // which end after "L11", so the Q itself is not in it.
    std::string longData = "M0 0 L1 1 L2 2 L3 3 L4 4 L5 5 L6 6 L7 7 L8 8 L9 9 L10 10 L11 11 L12 12 Q";
    EXPECT_EQ(readError(path(longData)), "bad SVG path data: " + longData.substr(0, 60));
}

TEST(VectorIconShape, CurvesAndArcsEndExactlyAndFollowTheirFlags) {
    // Large arc 1, sweep 0, flags written together: a half circle through y = 5.
    VectorIconShape half(path("M0 0 A5 5 0 1010 0"));
    // "1010" is read as flag 1, flag 0 and x = 10. The end point is compared exactly, so it must
    // be stored as given rather than computed from the angle.
    const auto& points = half.polylines()[0].points;
    EXPECT_EQ(points.back(), (std::array<float, 2>{10, 0}));
    float lowest = 0;
    for (auto p : points) lowest = std::max(lowest, p[1]);
    // The flattened points need not hit the exact bottom of the circle, hence the tolerance.
    EXPECT_NEAR(lowest, 5, 0.05);
    // Radii too small for the end points are enlarged: it still ends there.
    VectorIconShape small(path("M0 0 A1 1 0 0 1 20 0"));
    EXPECT_EQ(small.polylines()[0].points.back(), (std::array<float, 2>{20, 0}));
    // A cubic ends at its end point; S reflects the previous control point.
    VectorIconShape curve(path("M0 0 C0 10 10 10 10 0 S20 -10 20 0"));
    const auto& c = curve.polylines()[0].points;
    EXPECT_EQ(c.back(), (std::array<float, 2>{20, 0}));
    // The control point (10, 10) reflected about (10, 0) is (10, -10), which takes the second
    // curve down to y = -7.5 at x = 15. Starting from (10, 0) without the reflection it would only
    // reach about -4.4, so the limit of -5 tells the two apart.
    bool dipped = false;
    for (auto p : c) dipped |= p[0] > 10.5f && p[1] < -5;
    EXPECT_TRUE(dipped);
    // One start point plus at most 96 points for each of the two curves.
    EXPECT_LE(c.size(), 1 + 2 * 96u);
}

TEST(VectorIconShape, ElementsAttributesAndTheirDefaults) {
    // The plain auto return type copies the polyline, so it outlives the temporary shape.
    auto first = [](const std::string& svg) { return VectorIconShape(svg).polylines()[0]; };
    auto square = first("<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\"/>");
    expectPoints(square.points, {{3, 3}, {21, 3}, {21, 21}, {3, 21}}, "square");
    auto rounded = first("<rect width=\"10\" height=\"10\" rx=\"2\"/>");
    EXPECT_EQ(rounded.points.size(), 4 * (9 + 1u));  // ceil(2 × π/2 ÷ 0.35) = 9
    // The outline starts at the top right corner: point 0 is where the arc leaves the top edge, at
    // 10 - 2 = 8, and point 9 is where it meets the right edge.
    EXPECT_NEAR(rounded.points[0][0], 8, 1e-4);
    EXPECT_NEAR(rounded.points[0][1], 0, 1e-4);
    EXPECT_NEAR(rounded.points[9][0], 10, 1e-4);
    EXPECT_NEAR(rounded.points[9][1], 2, 1e-4) << "ry follows rx";
    auto narrow = first("<rect width=\"3\" height=\"10\" rx=\"5\"/>");
    EXPECT_NEAR(narrow.points[0][0], 1.5f, 1e-4) << "rx limited to half the width";
    EXPECT_EQ(first("<rect width=\"3\" height=\"10\" rx=\"0\"/>").points.size(), 4u);

    auto circle = first("<circle cx=\"12\" cy=\"12\" r=\"10\"/>");
    EXPECT_EQ(circle.points.size(), 160u);
    EXPECT_TRUE(circle.closed);
    EXPECT_NEAR(circle.points[0][0], 22, 1e-4);
    // Attribute numbers are stricter than path data: "1.5.5" is no number here, so the radius is 0
    // and the first point stays at x = 4. Spaces and tabs around a number are allowed, and even a
    // zero radius gives 12 points.
    auto dot = first("<circle cx=\" 4\t\" cy=\"x\" r=\"1.5.5\"/>");
    EXPECT_EQ(dot.points.size(), 12u);
    EXPECT_EQ(dot.points[0], (std::array<float, 2>{4, 0})) << "non-numbers read as 0";
    expectPoints(first("<line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\"/>").points, {{1, 2}, {3, 4}}, "line");
    // The trailing 7 has no partner and is dropped.
    auto polygon = first("<polygon points=\"6 3 20 12 6 21 7\"/>");
    expectPoints(polygon.points, {{6, 3}, {20, 12}, {6, 21}}, "polygon");
    EXPECT_TRUE(polygon.closed);
    EXPECT_FALSE(first("<polyline points=\"1,1 2,2\"/>").closed);

    // An element that is neither stroked nor filled still yields a polyline. Without a fill
    // attribute nothing is filled.
    auto hidden = first("<path d=\"M0 0 L1 1\" stroke=\"none\"/>");
    EXPECT_FALSE(hidden.stroked);
    EXPECT_FALSE(hidden.filled);
    auto filled = first("<circle r=\"1\" fill=\"currentColor\" stroke='none'/>");
    EXPECT_TRUE(filled.filled);
    EXPECT_FALSE(filled.stroked);

    const char* plain = "<path d=\"M0 0 L1 1\"/><circle r=\"2\"/>";
    const char* noisy = "<?xml version=\"1.0\"?><!-- note --><path d=\"M0 0 L1 1\"></path>text<circle r=\"2\"/>";
    EXPECT_EQ(VectorIconShape(plain).polylines(), VectorIconShape(noisy).polylines());
    const char* empty = "no SVG elements (path, circle, ellipse, rect, line, polyline, polygon)";
    EXPECT_EQ(readError("<text>hello</text>"), empty);
    EXPECT_EQ(readError(""), empty);
    EXPECT_EQ(readError("<polyline points=\"\"/><path d=\"\"/>"), empty);
    EXPECT_EQ(VectorIconError::badPath("M"), VectorIconError::badPath("M"));
    EXPECT_FALSE(VectorIconError::badPath("M") == VectorIconError::empty());
}

TEST(VectorIconShape, RasterizerEdgeValues) {
    // A horizontal stroke of half width 2 on y = 5.5: rows whose centres are
    // 1.5 away are covered, 2 away sit on the edge, 2.5 away are empty.
    VectorIconShape line(path("M-5 5.5 L30 5.5"));
    auto mask = line.rasterize(20, 1, 2);
    ASSERT_EQ(mask.size(), 400u);
    // Masks are stored row by row, with column before row in the arguments. The cast to int makes
    // a failure print a number, not a character.
    auto at = [&](const std::vector<uint8_t>& m, int size, int c, int r) { return int(m[std::size_t(r * size + c)]); };
    // Row 4 has its centre at 4.5, 1 from the line, and is full. Row 3 at 3.5 is exactly 2 away,
    // so it is half covered: 127.5 rounds to 128. Row 2 is 3 away and empty.
    EXPECT_EQ(at(mask, 20, 10, 5), 255);
    EXPECT_EQ(at(mask, 20, 10, 4), 255);
    EXPECT_EQ(at(mask, 20, 10, 6), 255);
    EXPECT_EQ(at(mask, 20, 10, 3), 128);
    EXPECT_EQ(at(mask, 20, 10, 7), 128);
    EXPECT_EQ(at(mask, 20, 10, 2), 0);
    EXPECT_EQ(at(mask, 20, 10, 8), 0);
    // A lone point is a dot of the stroke width.
    auto dot = VectorIconShape(path("M5.5 5.5")).rasterize(10, 1, 1);
    EXPECT_EQ(at(dot, 10, 5, 5), 255);
    EXPECT_EQ(at(dot, 10, 6, 5), 128);
    EXPECT_EQ(at(dot, 10, 7, 5), 0);
    EXPECT_EQ(at(dot, 10, 8, 8), 0);
    EXPECT_TRUE(VectorIconShape(path("M5 5")).rasterize(0, 1, 1).empty());

    // Non-zero fill: overlapping squares in the same direction cover the
    // overlap; in opposite directions it stays empty. Two points fill nothing.
    std::string a = "<path d=\"M0 0 H6 V6 H0 Z\" fill=\"#000\" stroke=\"none\"/>";
    std::string same = a + "<path d=\"M3 3 H9 V9 H3 Z\" fill=\"#000\" stroke=\"none\"/>";
    std::string opposite = a + "<path d=\"M3 3 V9 H9 V3 Z\" fill=\"#000\" stroke=\"none\"/>";
    // The centre (4.5, 4.5) lies in both squares: the windings add up to 2 in the same direction
    // and cancel to 0 in opposite ones. Pixel (1, 1) is in the first square alone.
    EXPECT_EQ(at(VectorIconShape(same).rasterize(10, 1, 0.5f), 10, 4, 4), 255);
    EXPECT_EQ(at(VectorIconShape(opposite).rasterize(10, 1, 0.5f), 10, 4, 4), 0);
    EXPECT_EQ(at(VectorIconShape(opposite).rasterize(10, 1, 0.5f), 10, 1, 1), 255);
    auto sliver = VectorIconShape("<polyline points=\"0 0 9 9\" fill=\"#000\" stroke=\"none\"/>").rasterize(10, 1, 1);
    EXPECT_EQ(std::count(sliver.begin(), sliver.end(), 0), 100);
    auto neither = VectorIconShape(path("M0 0 L9 9") + "<path d=\"M0 0 L9 0\" stroke=\"none\"/>").rasterize(10, 1, 1);
    // This pixel's centre is 0.5 from the hidden line but about 2.8 from the visible diagonal, so
    // any coverage would come from the hidden one.
    EXPECT_EQ(at(neither, 10, 4, 0), 0);

    // Coordinates past the float range are skipped, not drawn or crashed on.
    VectorIconShape huge(path("M1e39 0 L5 5 L9 5 C1e38 1e38 -1e38 5 2 2 A1e39 1 0 0 1 3 3"));
    auto safe = huge.rasterize(10, 1, 1);
    // The ordinary piece from (5, 5) to (9, 5) must survive among the skipped ones. The pixel
    // centre (7.5, 4.5) is 0.5 from it, within the half width of 1.
    EXPECT_EQ(at(safe, 10, 7, 4), 255);
}

TEST(VectorIcon, BuiltinsAreNamedEqualAndSized) {
    const auto& names = VectorIcon::builtinNames();
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"aperture", "archive", "bone", "bot"}));
    EXPECT_EQ(names.back(), "x");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_FALSE(VectorIcon::named("not-an-icon"));
    auto x = VectorIcon::named("x");
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, *VectorIcon::named("x"));
    EXPECT_EQ(std::hash<VectorIcon>()(*x), std::hash<VectorIcon>()(*VectorIcon::named("x")));
    EXPECT_EQ(x->viewBox(), 24);
    EXPECT_EQ(x->strokeWidth(), 2);
    // The two zeros compare equal but differ in their bits. Equal icons need equal hashes, or
    // lookups in hashed containers would miss them.
    VectorIcon zero("z", "<path d=\"M0 0 L1 1\"/>", 24, 0.0f), negativeZero("z", "<path d=\"M0 0 L1 1\"/>", 24, -0.0f);
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.hash(), negativeZero.hash());
    EXPECT_THROW(VectorIcon("bad", "<path d=\"Q\"/>", 24, 2), VectorIconError);

    // At 12 pixels with a minimum of 1 the half width is 0.5; at 48, 2.
    EXPECT_EQ(x->rasterize(12, 1), x->shape().rasterize(12, 0.5f, 0.5f));
    EXPECT_EQ(x->rasterize(48, 1), x->shape().rasterize(48, 2, 2));
    EXPECT_EQ(x->rasterize(12, 4), x->shape().rasterize(12, 0.5f, 2));
}

TEST(VectorIcon, EveryBuiltinReadsAndRasterizesFromAllowedForms) {
    const std::set<std::string> elements{"path", "circle", "ellipse", "line", "polyline", "polygon", "rect"};
    // The tag pattern skips closing tags, since a slash follows their bracket. The word boundary
    // keeps attributes that merely end in d, such as id, from matching. The iterators refer to
    // these objects, so they must be named and outlive the loops.
    const std::regex tag("<([a-z]+)"), data("\\bd=\"([^\"]*)\""), fill("\\bfill=\"([^\"]*)\"");
    for (const auto& [name, svg] : VectorIcon::lucideIcons()) {
        for (std::sregex_iterator t(svg.begin(), svg.end(), tag), end; t != end; ++t)
            EXPECT_TRUE(elements.count((*t)[1])) << name << ": " << (*t)[1];
        for (std::sregex_iterator d(svg.begin(), svg.end(), data), end; d != end; ++d)
            for (char c : std::string((*d)[1])) {
                // isalpha is undefined for negative values, hence the cast. Letters outside the
                // list fail, including Q, T and the e of an exponent.
                if (std::isalpha(static_cast<unsigned char>(c))) {
                    EXPECT_NE(std::string("MLHVCSAZmlhvcsaz").find(c), std::string::npos) << name << ": " << c;
                }
            }
        for (std::sregex_iterator f(svg.begin(), svg.end(), fill), end; f != end; ++f)
            EXPECT_EQ((*f)[1], "currentColor") << name;
        auto icon = VectorIcon::named(name);
        ASSERT_TRUE(icon) << name;
        auto mask = icon->rasterize(24, 1);
        ASSERT_EQ(mask.size(), 576u) << name;
        EXPECT_GT(std::count_if(mask.begin(), mask.end(), [](uint8_t v) { return v == 255; }), 8) << name;
    }
    EXPECT_EQ(VectorIcon::lucideIcons().at("circle"), "<circle cx=\"12\" cy=\"12\" r=\"10\" />");
}
