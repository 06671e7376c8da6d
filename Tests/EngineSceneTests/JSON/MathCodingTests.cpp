/*
 * Checks how vectors, quaternions and matrices turn into flat JSON arrays of numbers and back, and
 * which arrays are refused. Encoded values are compared with parsed text, and refusals go through
 * decodeFailure, which returns the error message.
 */
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;

namespace {
template <class T>
T decoded(std::string_view text) {
    return JSONValue::parse(text).decode<T>();
}
// A decode that works returns "(decoded)", so tests can ask for an exact message or for any
// failure at all.
template <class T>
std::string decodeFailure(std::string_view text) {
    try {
        JSONValue::parse(text).decode<T>();
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "(decoded)";
}
} // namespace

TEST(MathCoding, VectorsAndQuaternionsAreArraysOfLanes) {
    // Integers and doubles are unequal as JSONValues, so a match also requires the whole lane 1 to
    // be encoded as an integer.
    EXPECT_EQ(JSONValue::encoding(vec3(1, -2.5f, 0.1f)), JSONValue::parse("[1, -2.5, 0.1]"));
    EXPECT_EQ(decoded<vec2>("[3, 4]"), vec2(3, 4));
    EXPECT_EQ(decoded<vec4>("[1, 2, 3, 4]"), vec4(1, 2, 3, 4));
    // Stored as written: no normalising on the way in.
    Quat q(0, 0, 2, 2);
    EXPECT_EQ(JSONValue::encoding(q), JSONValue::parse("[0, 0, 2, 2]"));
    EXPECT_EQ(decoded<Quat>("[0, 0, 2, 2]"), q);

    for (const char* wrong : {"[1, 2]", "[1, 2, 3, 4]"})
        EXPECT_EQ(decodeFailure<vec3>(wrong), "Expected vector with exactly 3 elements.") << wrong;
    EXPECT_NE(decodeFailure<Quat>("[0, 0, 1]"), "(decoded)");
    EXPECT_NE(decodeFailure<vec3>("[1, \"two\", 3]"), "(decoded)");
}

TEST(MathCoding, MatricesAreSixteenNumbersColumnByColumn) {
    // Each brace group is one column, so 1 to 4 are the first column, not the first row.
    Mat4 m({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
    EXPECT_EQ(JSONValue::encoding(m), JSONValue::parse("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]"));
    EXPECT_EQ(decoded<Mat4>("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]"), m);
    // Past the sixteenth, numbers are ignored; fifteen are not enough.
    EXPECT_EQ(decoded<Mat4>("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]"), m);
    EXPECT_NE(decodeFailure<Mat4>("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]"), "(decoded)");
    // The array has sixteen elements, but the null in fifteenth place is not taken as a number.
    EXPECT_NE(decodeFailure<Mat4>("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,null,16]"), "(decoded)");
    EXPECT_NE(decodeFailure<Mat4>("{\"c0\": [1, 0, 0, 0]}"), "(decoded)");
}
