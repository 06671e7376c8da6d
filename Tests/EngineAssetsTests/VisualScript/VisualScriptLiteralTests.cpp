/*
 * Checks how VisualScriptValue converts to and from JSON and component fields. literal reads JSON
 * as a wanted type and gives nothing when that type refuses it, isLiteral answers only whether it
 * would be accepted, and fromJSON goes by the JSON's own shape. fieldValue and fromField do the
 * matching work for fields, tested both on a live world and on bare field kinds. Some conversions
 * lose something by design of the format: entity handles are written as null, and rotations pass
 * through Euler degrees.
 */
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using LValue = VisualScriptValue;
using LType = VisualScriptType;

// An empty expected value means the type refuses this JSON. The same row drives both literal and
// isLiteral.
struct LiteralRow {
    JSONValue json;
    LType type;
    std::optional<LValue> expected;
};

} // namespace

TEST(VisualScriptLiteral, TypedReadingTakesOnlyWhatTheTypeAccepts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Compared without a tolerance, which works as long as the reader also gets its result from
    // fromEulerDegrees with the same angles.
    Quat euler = Quat::fromEulerDegrees(vec3(0, 0, 90));
    // Short arrays are padded and long ones cut: [1] is (1, 0, 0) as vec3 but (1, 0, 0, 1) as
    // vec4, and [1, 2, 3, 4] is (1, 2) as vec2. A lone number fills every lane of a vec2 or vec3
    // and is refused by vec4, color and quat. For int, 9.2e18 lies just below the 64-bit limit of
    // about 9.22e18, while 1e19 lies above it.
    const std::vector<LiteralRow> rows{
        // int: a double is truncated, unless no 64-bit integer holds it.
        {7, LType::int_, int64_t(7)},
        {2.9, LType::int_, int64_t(2)},
        {-2.9, LType::int_, int64_t(-2)},
        {9.2e18, LType::int_, int64_t(9'200'000'000'000'000'000)},
        {1e19, LType::int_, std::nullopt},
        {-1e30, LType::int_, std::nullopt},
        {nan, LType::int_, std::nullopt},
        {std::numeric_limits<double>::infinity(), LType::int_, std::nullopt},
        {JSONValue::fromUnsigned(18'000'000'000'000'000'000u), LType::int_, std::nullopt},
        {"3", LType::int_, std::nullopt},
        // float, bool
        {3, LType::float_, 3.0},
        {2.5, LType::float_, 2.5},
        {"1", LType::float_, std::nullopt},
        {true, LType::bool_, true},
        {0, LType::bool_, false},
        {2.5, LType::bool_, true},
        {"true", LType::bool_, std::nullopt},
        // string and asset
        {"x", LType::string, "x"},
        {true, LType::string, "true"},
        {2.5, LType::string, "2.5"},
        {3.0, LType::string, "3"},
        {JSONArray{1}, LType::string, std::nullopt},
        {"Assets/door.png", LType::asset, "Assets/door.png"},
        {3, LType::asset, std::nullopt},
        // vectors
        {5, LType::vec3, vec3(5)},
        {5.5, LType::vec2, vec2(5.5f)},
        {JSONArray{1}, LType::vec3, vec3(1, 0, 0)},
        {JSONArray{1, 2, 3, 4}, LType::vec2, vec2(1, 2)},
        {JSONArray{1, "a"}, LType::vec2, std::nullopt},
        {JSONArray{}, LType::vec3, std::nullopt},
        {"1", LType::vec3, std::nullopt},
        {JSONArray{1}, LType::vec4, vec4(1, 0, 0, 1)},
        {5, LType::vec4, std::nullopt},
        {"#ff0000", LType::vec4, vec4(1, 0, 0, 1)},
        {"red", LType::vec4, std::nullopt},
        {"#ff000080", LType::color, vec4(1, 0, 0, 128.0f / 255)},
        {JSONArray{1, 0.5}, LType::color, vec4(1, 0.5f, 0, 1)},
        {1, LType::color, std::nullopt},
        // quat: four numbers are raw lanes, any other count Euler degrees
        {JSONArray{0, 0, 0, 1}, LType::quat, Quat(0, 0, 0, 1)},
        {JSONArray{0.5, 0.5, 0.5, 2}, LType::quat, Quat(0.5f, 0.5f, 0.5f, 2)},
        {JSONArray{0, 0, 90}, LType::quat, euler},
        {JSONArray{10}, LType::quat, Quat::fromEulerDegrees(vec3(10, 0, 0))},
        {JSONArray{0, 0, 90, 1, 2}, LType::quat, euler},
        {1, LType::quat, std::nullopt},
        // collections and any
        {JSONArray{1, "a"}, LType::array, VisualScriptArray{int64_t(1), "a"}},
        {JSONObject{}, LType::array, std::nullopt},
        {JSONObject{{"k", 1.5}}, LType::map, VisualScriptMap({{"k", 1.5}})},
        {JSONArray{}, LType::map, std::nullopt},
        {1, LType::any, int64_t(1)},
        {1.0, LType::any, 1.0},
        {JSONObject{{"k", JSONArray{}}}, LType::any, VisualScriptMap({{"k", VisualScriptArray()}})},
        {Entity(1, 2), LType::any, LValue(Entity(1, 2))},
        // exec takes nothing, entity only a handle (a scene's reference)
        {Entity(1, 2), LType::entity, LValue(Entity(1, 2))},
        {"self", LType::entity, std::nullopt},
        {JSONObject{{"$entity", JSONArray{1, 2}}}, LType::entity, std::nullopt},
        {1, LType::exec, std::nullopt},
    };
    for (const LiteralRow& row : rows) {
        // Names the JSON and the type in the failure message, as the rows carry no label.
        std::string what = AssetJSON::canonical(row.json) + " as " + std::string(EnumText<LType>::name(row.type));
        EXPECT_EQ(LValue::literal(row.json, row.type), row.expected) << what;
        // Both functions must agree on each row, or a check could accept a literal that then
        // yields no value.
        EXPECT_EQ(LValue::isLiteral(row.json, row.type), row.expected.has_value()) << what;
    }
    // Null is where the two part: it is accepted as a literal for every type, even exec, yet gives
    // no value.
    for (LType type : EnumText<LType>::allCases) {
        EXPECT_EQ(LValue::literal(JSONValue(), type), std::nullopt);
        EXPECT_TRUE(LValue::isLiteral(JSONValue(), type));
    }
    // The int literal keeps its kind: 3 read as float is a float.
    EXPECT_EQ(LValue::literal(3, LType::float_)->kind(), LValue::Kind::float_);
}

TEST(VisualScriptLiteral, JSONFormOfEveryCase) {
    EXPECT_EQ(LValue(true).json(), JSONValue(true));
    EXPECT_EQ(LValue(int64_t(-3)).json(), JSONValue(-3));
    EXPECT_EQ(LValue(2.0).json(), JSONValue(2.0));
    EXPECT_EQ(LValue("t").json(), JSONValue("t"));
    // Plain 0.1 is expected, although the float 0.1f widened to a double is about 0.10000000149.
    EXPECT_EQ(LValue(vec2(0.1f, 2)).json(), (JSONValue(JSONArray{0.1, 2.0})));
    EXPECT_EQ(LValue(vec4(1, 2, 3, 4)).json(), (JSONValue(JSONArray{1.0, 2.0, 3.0, 4.0})));
    // An entity and an empty value both become null, so the JSON can't tell them apart.
    EXPECT_EQ(LValue(Entity(1, 2)).json(), JSONValue());
    EXPECT_EQ(LValue().json(), JSONValue());
    // The empty value inside the array is written as null and not skipped, so the array keeps its
    // length and the whole value reads back equal.
    LValue nested(VisualScriptMap({{"b", VisualScriptArray{int64_t(1), "x", LValue()}}, {"a", false}}));
    EXPECT_EQ(nested.json(), JSONValue::parse(R"({"a": false, "b": [1, "x", null]})"));
    EXPECT_EQ(LValue::fromJSON(nested.json()), nested);
    // A handle held directly in a JSONValue is kept; it is lost only when json() writes it.
    EXPECT_EQ(LValue::fromJSON(JSONValue(Entity(4, 5))), LValue(Entity(4, 5)));
    EXPECT_EQ(LValue(JSONValue("open")).json(), JSONValue("open"));

    // An entity handle does not survive writing.
    EXPECT_EQ(LValue::fromJSON(LValue(Entity(4, 5)).json()), LValue());
    // A quat is written as Euler degrees and read back through them.
    Quat turn = Quat::fromEulerDegrees(vec3(30, 45, 60));
    JSONValue written = LValue(turn).json();
    // Three numbers matter here, because four would be read back as raw lanes and not as angles.
    ASSERT_EQ(written.asArray()->size(), 3u);
    std::optional<LValue> back = LValue::literal(written, LType::quat);
    ASSERT_TRUE(back);
    Quat read = back->asQuat();
    // A quaternion and its negative describe the same rotation, so the sign of the dot product is
    // dropped. For unit quaternions a result of 1 means equal rotations, and the tolerance covers
    // the rounding on the way through degrees.
    EXPECT_NEAR(std::abs(read.x() * turn.x() + read.y() * turn.y() + read.z() * turn.z() + read.w() * turn.w()), 1,
                1e-5);
}

TEST(VisualScriptLiteral, DeepJSONReadsWithoutExhaustingTheStack) {
    // Far deeper than one stack frame per level could be relied on to handle, so reading has to
    // stop descending at some depth.
    constexpr int depth = 200000;
    std::string text(depth, '[');
    text += std::string(depth, ']');
    JSONValue deep = JSONValue::parse(text);
    LValue value = LValue::fromJSON(deep);
    int levels = 0;
    // Follows the first element down until it meets an empty array or something that is no array.
    // The limit checked is only an upper bound, so the exact cut-off may change.
    for (const LValue* at = &value; at->ifArray() && !at->ifArray()->empty(); at = &(*at->ifArray())[0]) ++levels;
    EXPECT_LT(levels, 1000);
    EXPECT_EQ(LValue::literal(deep, LType::any)->kind(), LValue::Kind::array);
}

TEST(VisualScriptLiteral, FieldBridgeOnARealWorld) {
    World world;
    Entity door = world.spawn(Transform(), Name("door"));

    // Asks the world again on each call and returns a copy, so the descriptor's value is the one
    // at that moment. An unknown path records a failure and returns a blank descriptor.
    auto field = [&](std::string_view component, std::string_view path) {
        std::optional<std::vector<FieldDescriptor>> fields = world.fields(component, door);
        for (const FieldDescriptor& f : fields.value_or(std::vector<FieldDescriptor>{}))
            if (f.path == path) return f;
        ADD_FAILURE() << "no field " << path;
        return FieldDescriptor();
    };
    // The field's kind decides the conversion, so it is looked up first. After the write the field
    // is looked up again, since f still holds the old value.
    auto write = [&](std::string_view component, std::string_view path, const LValue& value) {
        FieldDescriptor f = field(component, path);
        world.setField(path, component, door, value.fieldValue(f.kind));
        return LValue::fromField(*field(component, path).value);
    };
    // Fields follow the padding rules of literals: [1, 2] becomes (1, 2, 0), and the single 2 in
    // the next line fills all three lanes.
    EXPECT_EQ(write("Transform", "position", VisualScriptArray{1, 2}), LValue(vec3(1, 2, 0)));
    EXPECT_EQ(write("Transform", "scale", int64_t(2)), LValue(vec3(2)));
    EXPECT_EQ(write("Transform", "rotation", Quat(0, 0, 0, 1)), LValue(Quat(0, 0, 0, 1)));
    EXPECT_EQ(write("Name", "value", 2.5), LValue("2.5"));
    // Reads the component itself, to show that the writes reached the world and not just the
    // descriptors.
    EXPECT_EQ(world.get<Name>(door)->value, "2.5");
    EXPECT_EQ(world.get<Transform>(door)->position, vec3(1, 2, 0));

    // The second argument asks for a color. It changes the answer for vec3 and vec4, while vec2
    // and enumerations keep their usual type.
    EXPECT_EQ(LValue::typeForField(field("Transform", "position").kind, false), LType::vec3);
    EXPECT_EQ(LValue::typeForField(field("Transform", "position").kind, true), LType::color);
    EXPECT_EQ(LValue::typeForField(field("Name", "value").kind, false), LType::string);

    using C = FieldKind::Case;
    FieldKind mood = FieldKind::enumeration({"calm", "angry"});
    // The number becomes the case name "3" though mood has no such case, so names aren't checked
    // against the list here.
    EXPECT_EQ(LValue(int64_t(3)).fieldValue(mood), FieldValue::enumCase("3"));
    // The text "False", spelled with a capital, counts as true.
    EXPECT_EQ(LValue("False").fieldValue(FieldKind::simple(C::bool_)), FieldValue(true));
    // Fields are more lenient than literals: text is read as a number and truncated, so "7.9"
    // gives 7, while literal refuses "3" as an int.
    EXPECT_EQ(LValue("7.9").fieldValue(FieldKind::simple(C::int_)), FieldValue(int64_t(7)));
    EXPECT_EQ(LValue(int64_t(7)).fieldValue(FieldKind::simple(C::float_)), FieldValue(7.0));
    EXPECT_EQ(LValue(Entity(2, 1)).fieldValue(FieldKind::simple(C::entity)), FieldValue(Entity(2, 1)));
    EXPECT_EQ(LValue().fieldValue(FieldKind::structure("Inner")), FieldValue::null());
    EXPECT_EQ(LValue(true).fieldValue(FieldKind::simple(C::array)), FieldValue("true"));
    EXPECT_EQ(LValue::fromField(FieldValue::enumCase("angry")), LValue("angry"));
    EXPECT_EQ(LValue::fromField(FieldValue::null()), LValue());
    EXPECT_EQ(LValue::fromField(FieldValue(int64_t(4))), LValue(int64_t(4)));
    EXPECT_EQ(LValue::typeForField(mood, true), LType::string);
    EXPECT_EQ(LValue::typeForField(FieldKind::simple(C::vec4), true), LType::color);
    EXPECT_EQ(LValue::typeForField(FieldKind::simple(C::vec2), true), LType::vec2);
    // These kinds have no matching script type, so callers must handle an empty result.
    for (C kind : {C::structure, C::array, C::unknown})
        EXPECT_EQ(LValue::typeForField(FieldKind::simple(kind), false), std::nullopt);
}
