/*
 * Checks that ColliderShape values keep their meaning through JSON, equality and hull face
 * extraction. Shapes are built with the static factories, encoded to text through AssetJSON and
 * decoded again, and the result is compared with the original by value. Bad input goes through
 * shapeDecodeFailure, which turns a thrown DecodingError into a string that the tests can match.
 * The tests share no state beyond two stateless helpers, so they can run in any order.
 */
#include "EnginePhysics/Collision/ColliderShape.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quarn;

namespace {

ColliderShape cubeHull() {
    std::vector<vec3> corners;
    // The three low bits of i pick the signs of x, y and z, so i = 5 (binary 101) gives (1, -1, 1)
    // and the eight values give eight distinct corners.
    for (int i = 0; i < 8; ++i) corners.push_back({(i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f});
    return ColliderShape::convexHull(corners);
}

std::string shapeDecodeFailure(const std::string& json) {
    try {
        AssetJSON::decodeFile<ColliderShape>(json);
    } catch (const DecodingError& e) {
        // The detailed description wins when there is one; what() is the fallback, so a failure
        // still yields text to compare.
        return e.debugDescription.empty() ? e.what() : e.debugDescription;
    }
    // Marks a decode that did not throw, which lets a caller assert failure by comparing against
    // this string.
    return "(decoded)";
}

} // namespace

TEST(ColliderShape, EveryCaseSurvivesAJSONRoundTrip) {
    const ColliderShape shapes[] = {
        ColliderShape::box({1, 2, 3}),
        ColliderShape::sphere(0.5f),
        ColliderShape::capsule(0.25f, 1),
        cubeHull(),
        ColliderShape::triangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}),
        ColliderShape::compound({CompoundPart(ColliderShape::sphere(1), {1, 0, 0}, Quat(0.5f, vec3(0, 1, 0)),
                                              {2, 2, 2}, 5.0f),
                                 CompoundPart(ColliderShape::compound({CompoundPart(ColliderShape::box({1, 1, 1}))}))}),
    };
    for (const ColliderShape& shape : shapes) {
        std::string text = AssetJSON::encode(shape);
        EXPECT_EQ(AssetJSON::decodeFile<ColliderShape>(text), shape) << text;
    }
    // The factory takes the radius first, while the canonical text puts halfHeight before radius,
    // so this pins both the argument mapping and the exact output.
    EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(ColliderShape::capsule(1, 2))),
              R"({"capsule":{"halfHeight":2,"radius":1}})");
    // A part without a density reads as none and writes no key again.
    std::string part = AssetJSON::encode(CompoundPart(ColliderShape::sphere(1)));
    EXPECT_EQ(part.find("density"), std::string::npos);
    EXPECT_EQ(AssetJSON::decodeFile<CompoundPart>(part).density, std::nullopt);
}

TEST(ColliderShape, ReadingNeedsExactlyOneCaseKey) {
    // An unknown key such as "note" is ignored as long as one known case key is present.
    EXPECT_EQ(AssetJSON::decodeFile<ColliderShape>(R"({"box": {"halfExtents": [1, 2, 3]}, "note": 1})"),
              ColliderShape::box({1, 2, 3}));
    // The inputs have no key, two case keys and a wrongly capitalised key. "Box" does not count as
    // "box", so the last one is refused with the same message as the empty object.
    for (const char* json : {R"({})", R"({"box": {"halfExtents": [1, 1, 1]}, "sphere": {"radius": 1}})",
                             R"({"Box": {"halfExtents": [1, 1, 1]}})"})
        EXPECT_EQ(shapeDecodeFailure(json), "Invalid number of keys found, expected one.") << json;
    EXPECT_NE(shapeDecodeFailure(R"({"capsule": {"radius": 1}})").find("halfHeight"), std::string::npos);
    // Each list has one entry that an unsigned 32-bit index cannot hold: a negative, a fraction,
    // and 4294967296, which is 2^32 and one past the maximum.
    for (const char* indices : {"[0, -1, 2]", "[0, 1.5, 2]", "[0, 1, 4294967296]"}) {
        std::string json = std::string(R"({"triangleMesh": {"vertices": [[0,0,0]], "indices": )") + indices + "}}";
        EXPECT_NE(shapeDecodeFailure(json), "(decoded)") << indices;
    }
}

TEST(ColliderShape, EqualityComparesCasesAndPayloadsInOrder) {
    auto a = ColliderShape::convexHull({{0, 0, 0}, {1, 0, 0}});
    auto b = ColliderShape::convexHull({{1, 0, 0}, {0, 0, 0}});
    // Both hulls hold the same two points, but the order differs, and that alone makes them
    // unequal.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ColliderShape::convexHull({{0, 0, 0}, {1, 0, 0}}));
    ColliderShape nanBox = ColliderShape::box({std::nanf(""), 1, 1});
    // NaN is unequal to itself, and shape equality follows that rule, so a shape with a NaN
    // payload cannot be found by comparing it with itself.
    EXPECT_NE(nanBox, nanBox);
    EXPECT_NE(ColliderShape::sphere(1), ColliderShape::capsule(1, 0));
    EXPECT_EQ(ColliderShape::box({1, 2, 3}).as<ColliderShape::Box>()->halfExtents, vec3(1, 2, 3));
}

TEST(ColliderShape, HullFacesOnlyForHullsThatSpanAVolume) {
    auto faces = cubeHull().hullFaces();
    // Six faces with four corners each means coplanar hull triangles come back merged; unmerged, a
    // cube would give twelve triangles.
    ASSERT_EQ(faces.size(), 6u);
    for (const auto& polygon : faces) EXPECT_EQ(polygon.size(), 4u);
    // The last entry is a convex hull, but its four points hold only three distinct positions, so
    // it has no volume and must yield no faces, like the shapes of other kinds.
    for (const ColliderShape& other :
         {ColliderShape::sphere(1), ColliderShape::box({1, 1, 1}), ColliderShape::capsule(1, 1),
          ColliderShape::triangleMesh({{0, 0, 0}}, {}), ColliderShape::compound({}),
          ColliderShape::convexHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}})})
        EXPECT_TRUE(other.hullFaces().empty());
}
