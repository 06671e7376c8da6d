/*
 * Fixes how a script value of one kind reads as another, and how values print, compare, copy and
 * convert. The getter tests run over one shared list of twelve values, one per kind, with the
 * expected results listed by position, and extra rows cover the odd inputs. A value with no
 * reading as the wanted type gives a default there, such as 0, an identity rotation or an empty
 * container. Further tests check number parsing under several locales, shared storage of arrays
 * and maps, very deep nesting and hex colors.
 */
#include "EngineAssets/VisualScript/VisualScriptValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

using Value = VisualScriptValue;
using VT = VisualScriptType;
constexpr double scriptNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double scriptInf = std::numeric_limits<double>::infinity();

// One value of each of the twelve cases, in case order.
std::vector<Value> twelveCases() {
    // Order matters, as expected rows are matched by index. The map is given b before a, so its
    // text and its asArray result show that entries come out in key order.
    return {true,
            int64_t(-7),
            2.5,
            " 42 ",
            vec2(1.5f, -2),
            vec3(1, 0.5f, 0),
            vec4(0.25f, 0.5f, 0.75f, 1),
            Quat::identity,
            Entity(3, 1),
            VisualScriptArray{int64_t(1), "x"},
            VisualScriptMap({{"b", int64_t(2)}, {"a", "x"}}),
            Value()};
}

// Runs `getter` over the twelve cases and checks each against its row.
template <class Result, class Getter>
void expectOverCases(const std::vector<Result>& expected, Getter getter) {
    std::vector<Value> cases = twelveCases();
    // Stops before the loop, which would index past the end of a row that is too short.
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(getter(cases[i]), expected[i]) << "case " << i << ": " << cases[i].asString();
}

} // namespace

TEST(VisualScriptValue, KindsAndTypesFollowTheCaseOrder) {
    std::vector<Value> cases = twelveCases();
    // The index must equal the numeric value of the kind, so reordering either the enum or the
    // list breaks this. The empty value comes last and has the type any.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(std::size_t(cases[i].kind()), i);
    expectOverCases<VT>({VT::bool_, VT::int_, VT::float_, VT::string, VT::vec2, VT::vec3, VT::vec4, VT::quat,
                         VT::entity, VT::array, VT::map, VT::any},
                        [](const Value& v) { return v.type(); });
}

TEST(VisualScriptValue, AsBoolOverEveryCase) {
    expectOverCases<bool>({true, true, true, true, true, true, true, true, true, true, true, false},
                          [](const Value& v) { return v.asBool(); });
    struct Row {
        Value value;
        bool expected;
    };
    // Text is compared as written, not parsed: false and 0 are false, but False and 0.0 are true.
    // A number is false at zero of either sign, and NaN isn't zero. A vector counts as true even
    // with its lanes at 0.
    for (const Row& row : std::vector<Row>{{"False", true},
                                           {"", false},
                                           {"false", false},
                                           {"0", false},
                                           {"0.0", true},
                                           {int64_t(0), false},
                                           {-0.0, false},
                                           {scriptNaN, true},
                                           {vec2(0, 0), true},
                                           {Entity::invalid, false},
                                           {VisualScriptArray(), false},
                                           {VisualScriptMap(), false}})
        EXPECT_EQ(row.value.asBool(), row.expected) << row.value.asString();
}

TEST(VisualScriptValue, AsDoubleAndAsIntOverEveryCase) {
    // A vector gives its first lane and an array its length, 2 here, yet a map with two entries
    // gives 0, as do a rotation and an entity.
    expectOverCases<double>({1, -7, 2.5, 42, 1.5, 1, 0.25, 0, 0, 2, 0, 0}, [](const Value& v) { return v.asDouble(); });
    expectOverCases<int64_t>({1, -7, 2, 42, 1, 1, 0, 0, 0, 2, 0, 0}, [](const Value& v) { return v.asInt(); });
    // Fractions are cut toward zero. Finite values beyond the range stop at 9e18 either way,
    // inside the int64 limit of about 9.22e18, while infinities and NaN give 0. An int is returned
    // without passing through a double, so the largest int64 comes back exact.
    struct Row {
        Value value;
        int64_t expected;
    };
    // Every double reaching an integer is guarded: no cast of a value the
    // integer cannot hold.
    for (const Row& row : std::vector<Row>{{"3.9", 3},
                                           {"-3.9", -3},
                                           {"\t 42 ", 42},
                                           {"3 apples", 0},
                                           {"1e30", 9'000'000'000'000'000'000},
                                           {"-1e30", -9'000'000'000'000'000'000},
                                           {1e19, 9'000'000'000'000'000'000},
                                           {scriptNaN, 0},
                                           {scriptInf, 0},
                                           {-scriptInf, 0},
                                           {"nan", 0},
                                           {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
                                           {VisualScriptArray{1, 2, 3, 4, 5}, 5}})
        EXPECT_EQ(row.value.asInt(), row.expected) << row.value.asString();
    // A float narrows the double, so an int goes through the double first.
    EXPECT_EQ(Value(int64_t(16777217)).asFloat(), 16777216.0f);
}

TEST(VisualScriptValue, NumbersFromTextTrimOnlySpacesAndTabsAndIgnoreTheLocale) {
    struct Row {
        const char* text;
        std::optional<double> expected;
    };
    // Spaces and tabs are trimmed at both ends, but a newline isn't. Hex is read, so 0x10 is 16;
    // 1e400 overflows a double and counts as no number. The whole text has to be used up, which
    // rules out 3 apples and 1,5.
    const std::vector<Row> rows{{"1", 1},          {" 1", 1},         {"\t1\t", 1},     {"1\n", std::nullopt},
                                {"\n1", std::nullopt}, {"0x10", 16},   {"+1", 1},        {"-0.5", -0.5},
                                {"1e3", 1000},     {"inf", std::nullopt}, {"-Infinity", std::nullopt},
                                {"1e400", std::nullopt},
                                {"3 apples", std::nullopt}, {"", std::nullopt}, {" \t ", std::nullopt},
                                {"1,5", std::nullopt}};
    auto check = [&] {
        for (const Row& row : rows) EXPECT_EQ(parseScriptNumber(row.text), row.expected) << row.text;
        EXPECT_EQ(parseScriptNumber(" nan"), std::nullopt);
    };
    check();
    // Copied into a string, since a later setlocale call may overwrite what the returned pointer
    // refers to.
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // German and French write the decimal sign as a comma; a parser that followed the locale would
    // accept 1,5 and stop at the point in -0.5.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        // A locale that the machine doesn't have is skipped, so the test then covers less but
        // doesn't fail.
        if (!std::setlocale(LC_NUMERIC, name)) continue;
        check();
    }
    // The locale belongs to the whole process and would otherwise stay changed for later tests.
    // The EXPECT checks above don't return early, so a mismatch still reaches this line.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(VisualScriptValue, AsStringOverEveryCase) {
    // An entity prints its first number alone, so Entity(3, 1) is entity 3. Text inside a list or
    // map has no quotes.
    expectOverCases<std::string>({"true", "-7", "2.5", " 42 ", "(1.5, -2)", "(1, 0.5, 0)", "(0.25, 0.5, 0.75, 1)",
                                  "rotation(0, 0, 0)", "entity 3", "[1, x]", "{a: x, b: 2}", ""},
                                 [](const Value& v) { return v.asString(); });
    EXPECT_EQ(Value(Entity::invalid).asString(), "none");
    EXPECT_EQ(Value(VisualScriptArray()).asString(), "[]");
    EXPECT_EQ(Value(VisualScriptMap()).asString(), "{}");
    EXPECT_EQ(Value(VisualScriptArray{VisualScriptArray{1.0 / 3}, VisualScriptMap()}).description(), "[[0.3333], {}]");
}

TEST(VisualScriptValue, FormatPrintsFourDecimalsWithoutTrailingZeros) {
    struct Row {
        double value;
        const char* expected;
    };
    // Rounding comes before trimming: 0.123456 becomes 0.1235, and 2.00004 becomes 2.0000 and then
    // 2. Negative zero prints as 0, but -0.00001 rounds to -0.0000 and keeps its sign as -0. Large
    // values print in full, without an exponent.
    for (const Row& row : std::vector<Row>{{3.0, "3"},
                                           {-12.0, "-12"},
                                           {-0.0, "0"},
                                           {0.5, "0.5"},
                                           {0.25, "0.25"},
                                           {0.123456, "0.1235"},
                                           {1.0 / 3, "0.3333"},
                                           {2.00004, "2"},
                                           {-0.00001, "-0"},
                                           {1e15 - 1, "999999999999999"},
                                           {1e15 + 0.5, "1000000000000000.5"},
                                           {1e20, "100000000000000000000"},
                                           {scriptNaN, "nan"},
                                           {-scriptNaN, "nan"},
                                           {scriptInf, "inf"},
                                           {-scriptInf, "-inf"}})
        EXPECT_EQ(Value::format(row.value), row.expected) << row.value;
    // The largest double fits the buffer in full.
    std::string largest = Value::format(std::numeric_limits<double>::max());
    // The largest double is about 1.797e308, which takes 309 digits before the point.
    EXPECT_EQ(largest.size(), 309u);
    EXPECT_EQ(largest.substr(0, 6), "179769");
}

TEST(VisualScriptValue, VectorGettersOverEveryCase) {
    // A number or bool fills both lanes, a longer vector loses its extra lanes, and an array gives
    // its items in turn, with 0 for x, which isn't a number.
    expectOverCases<vec2>({vec2(1), vec2(-7), vec2(2.5f), vec2(), vec2(1.5f, -2), vec2(1, 0.5f), vec2(0.25f, 0.5f),
                           vec2(), vec2(), vec2(1, 0), vec2(), vec2()},
                          [](const Value& v) { return v.asVec2(); });
    // A rotation reads as Euler degrees here, so identity gives zeros; vec2 above has no such
    // reading.
    expectOverCases<vec3>({vec3(1), vec3(-7), vec3(2.5f), vec3(), vec3(1.5f, -2, 0), vec3(1, 0.5f, 0),
                           vec3(0.25f, 0.5f, 0.75f), vec3(), vec3(), vec3(1, 0, 0), vec3(), vec3()},
                          [](const Value& v) { return v.asVec3(); });
    // Missing lanes become 0, but a missing w becomes 1: vec2(1.5, -2) gives (1.5, -2, 0, 1). Text
    // is read as a color, with white when it isn't one. A rotation gives its raw lanes instead of
    // angles.
    expectOverCases<vec4>({vec4(1), vec4(-7), vec4(2.5f), vec4(1), vec4(1.5f, -2, 0, 1), vec4(1, 0.5f, 0, 1),
                           vec4(0.25f, 0.5f, 0.75f, 1), vec4(0, 0, 0, 1), vec4(), vec4(1, 0, 0, 1), vec4(), vec4()},
                          [](const Value& v) { return v.asVec4(); });

    EXPECT_EQ(Value(VisualScriptArray{3}).asVec2(), vec2(3, 0));
    EXPECT_EQ(Value(VisualScriptArray{1, 2, 3, 4, 5}).asVec3(), vec3(1, 2, 3));
    EXPECT_EQ(Value(VisualScriptArray()).asVec4(), vec4(0, 0, 0, 1));
    EXPECT_EQ(Value(VisualScriptArray{1, 2}).asVec4(), vec4(1, 2, 0, 1));
    EXPECT_EQ(Value("#ffffff80").asVec4(), vec4(1, 1, 1, 128.0f / 255));
    EXPECT_EQ(Value("red").asVec4(), vec4(1));
    EXPECT_EQ(Value(vec3(1, 2, 3)).asVec4(), vec4(1, 2, 3, 1));
    vec3 turned = Value(Quat::fromEulerDegrees(vec3(0, 0, 90))).asVec3();
    // Going through a quaternion and back picks up rounding, hence the tolerance.
    EXPECT_NEAR(turned.z, 90, 1e-3);
}

TEST(VisualScriptValue, OtherGettersOverEveryCase) {
    Quat fromLanes(0.25f, 0.5f, 0.75f, 1);
    Quat fromEuler = Quat::fromEulerDegrees(vec3(1, 0.5f, 0));
    Quat id = Quat::identity;
    // A vec3 is read as Euler degrees and a vec4 as the four lanes. The array of two items gives
    // identity, while three numbers, as in the next check, are read as Euler degrees.
    expectOverCases<Quat>({id, id, id, id, id, fromEuler, fromLanes, id, id, id, id, id},
                          [](const Value& v) { return v.asQuat(); });
    EXPECT_EQ(Value(VisualScriptArray{0, 0, 90}).asQuat(), Quat::fromEulerDegrees(vec3(0, 0, 90)));

    Entity none = Entity::invalid;
    expectOverCases<Entity>({none, none, none, none, none, none, none, none, Entity(3, 1), none, none, none},
                            [](const Value& v) { return v.asEntity(); });

    std::vector<Value> cases = twelveCases();
    std::vector<VisualScriptArray> arrays;
    // A single value becomes an array holding just itself; array, map and the empty value behave
    // differently and are replaced below.
    for (std::size_t i = 0; i < cases.size(); ++i) arrays.push_back(VisualScriptArray{cases[i]});
    arrays[9] = VisualScriptArray{int64_t(1), "x"};
    arrays[10] = VisualScriptArray{"x", int64_t(2)}; // values in key order
    arrays[11] = VisualScriptArray();
    expectOverCases<VisualScriptArray>(arrays, [](const Value& v) { return v.asArray(); });

    // Nothing but a map reads as a map; the other eleven kinds give an empty one.
    std::vector<VisualScriptMap> maps(12);
    maps[10] = VisualScriptMap({{"a", "x"}, {"b", int64_t(2)}});
    expectOverCases<VisualScriptMap>(maps, [](const Value& v) { return v.asMap(); });
}

TEST(VisualScriptValue, ConvertedAndZeroGiveTheKindOfEachType) {
    struct Row {
        VT type;
        Value zero;
        Value converted; // of the text "0.5"
    };
    // The text 0.5 becomes the int 0 by cutting, and true as a bool because it is neither false
    // nor 0. It isn't a color, so vec4 and color both give white. The zero of color is white too,
    // unlike that of vec4. exec and any leave the value as it is.
    const std::vector<Row> rows{
        {VT::exec, Value(), "0.5"},
        {VT::any, Value(), "0.5"},
        {VT::bool_, false, true},
        {VT::int_, int64_t(0), int64_t(0)},
        {VT::float_, 0.0, 0.5},
        {VT::string, "", "0.5"},
        {VT::vec2, vec2(), vec2()},
        {VT::vec3, vec3(), vec3()},
        {VT::vec4, vec4(), vec4(1)},
        {VT::color, vec4(1), vec4(1)},
        {VT::quat, Quat::identity, Quat::identity},
        {VT::entity, Entity::invalid, Entity::invalid},
        {VT::asset, "", "0.5"},
        {VT::array, VisualScriptArray(), VisualScriptArray{"0.5"}},
        {VT::map, VisualScriptMap(), VisualScriptMap()},
    };
    // A type added to the enum without a row here makes the sizes differ and stops the test.
    ASSERT_EQ(rows.size(), EnumText<VT>::allCases.size());
    for (const Row& row : rows) {
        std::string name(EnumText<VT>::name(row.type));
        EXPECT_EQ(Value::zero(row.type), row.zero) << name;
        EXPECT_EQ(Value("0.5").converted(row.type), row.converted) << name;
    }
    // Int 3 and float 3 aren't equal values, so the conversion has to change the kind and not just
    // keep the number.
    EXPECT_EQ(Value(int64_t(3)).converted(VT::float_).kind(), Value::Kind::float_);
}

TEST(VisualScriptValue, EqualityComparesCasesAndNumbers) {
    EXPECT_NE(Value(scriptNaN), Value(scriptNaN));
    EXPECT_EQ(Value(0.0), Value(-0.0));
    EXPECT_EQ(Value(vec3(0, -0.0f, 1)), Value(vec3(-0.0f, 0, 1)));
    EXPECT_NE(Value(vec2(float(scriptNaN), 0)), Value(vec2(float(scriptNaN), 0)));
    // The kind is part of the comparison, so int 1, float 1 and the text 1 are three different
    // values.
    EXPECT_NE(Value(int64_t(1)), Value(1.0));
    EXPECT_NE(Value("1"), Value(int64_t(1)));
    EXPECT_EQ(Value(), Value());
    EXPECT_EQ(Value(Entity(1, 2)), Value(Entity(1, 2)));
    EXPECT_NE(Value(Entity(1, 2)), Value(Entity(1, 3)));
    // A NaN makes the value that holds it unequal to itself. Both sides of the next check come
    // from one array with shared storage, so equality can't treat the same storage as proof.
    VisualScriptArray holdsNaN{scriptNaN};
    EXPECT_NE(Value(holdsNaN), Value(holdsNaN));
    EXPECT_NE(Value(VisualScriptArray{1, 2}), Value(VisualScriptArray{1}));
    EXPECT_EQ(Value(VisualScriptMap({{"a", 1}})), Value(VisualScriptMap({{"a", 1}})));
    EXPECT_NE(Value(VisualScriptMap({{"a", 1}})), Value(VisualScriptMap({{"b", 1}})));
}

TEST(VisualScriptValue, ArraysAndMapsAreCopiedOnlyWhenChanged) {
    VisualScriptArray items{1, 2};
    VisualScriptArray copy = items;
    // Equal begin pointers show that the copy shares its storage with the source until one of them
    // is edited.
    EXPECT_EQ(copy.begin(), items.begin());
    copy.edit().push_back(3);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(copy.size(), 3u);
    VisualScriptMap entries({{"a", 1}});
    VisualScriptMap other = entries;
    other.edit()["b"] = 2;
    EXPECT_EQ(entries.size(), 1u);
    // find gives null for an absent key, so a lost entry fails the check with 0 instead of
    // crashing the test.
    EXPECT_EQ(other.find("b") ? other.find("b")->asInt() : 0, 2);
}

// Values nested a million deep, arrays and maps in turn, as a script loop can
// build them: printing, comparing, converting, writing and releasing them
// walk on a stack of their own.
TEST(VisualScriptValue, DeeplyNestedValuesPrintCompareAndReleaseWithoutRecursing) {
    constexpr int depth = 1000000;
    // The number is first wrapped in an array, as i starts at 0, and the outermost level is a map,
    // as the last i is odd. The checks on the text below depend on both.
    const auto nested = [](int64_t bottom) {
        Value v = bottom;
        for (int i = 0; i < depth; ++i)
            v = i % 2 ? Value(VisualScriptMap({{"k", v}})) : Value(VisualScriptArray({v}));
        return v;
    };
    const Value a = nested(1), same = nested(1), other = nested(2);
    const std::string text = a.asString();
    // Two levels add five characters in front and two behind, and the number adds one: 500,000 * 7
    // + 1 = 3,500,001. The digit therefore sits at index 2,500,000, after the opening parts.
    ASSERT_EQ(text.size(), std::size_t(depth / 2) * (2 + 5) + 1);
    EXPECT_EQ(text.substr(0, 9), "{k: [{k: ");
    const std::size_t one = text.find('1');
    ASSERT_EQ(one, std::size_t(depth / 2) * 5);
    EXPECT_EQ(text.substr(one - 5, 10), "{k: [1]}]}");
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a == other);
    EXPECT_EQ(a.converted(VT::string).asString(), text);
    EXPECT_TRUE(a.converted(VT::map) == a);
    // Written as JSON as deep as it is read back, null below.
    Value back = Value::fromJSON(a.json());
    int levels = 0;
    // Steps into the one child of each level until a value is neither array nor map. The null
    // written at the cut ends the walk, so levels is the depth that survived.
    for (const Value* v = &back; v->ifArray() || v->ifMap(); ++levels)
        v = v->ifArray() ? &(*v->ifArray())[0] : v->ifMap()->find("k");
    EXPECT_EQ(levels, 512);
    // A part shared with another value outlives the one released.
    Value inner = nested(3);
    {
        // outer holds inner twice, once directly and once a level deeper. Its release at the end
        // of the block must not take apart the storage that inner still uses.
        Value outer = VisualScriptArray({inner, VisualScriptArray({inner})});
    }
    EXPECT_EQ(inner.asString().size(), text.size());
}

TEST(VisualScriptValue, ColorFromHexText) {
    struct Row {
        const char* text;
        std::optional<vec4> expected;
    };
    // After trimming spaces and tabs, the text must be # and six or eight hex digits. Six digits
    // give alpha 1, and a last pair of 40 gives 64/255. #+f0000 has the right length, but a sign
    // isn't a digit, although common number parsers accept one.
    for (const Row& row : std::vector<Row>{{"#ff8000", vec4(1, 128.0f / 255, 0, 1)},
                                           {" \t#FF800040\t", vec4(1, 128.0f / 255, 0, 64.0f / 255)},
                                           {"ff8000", std::nullopt},
                                           {"#fff", std::nullopt},
                                           {"#ff80000", std::nullopt},
                                           {"#gg0000", std::nullopt},
                                           {"#+f0000", std::nullopt},
                                           {"#ff8000 x", std::nullopt},
                                           {"#ff8000\n", std::nullopt},
                                           {"", std::nullopt}})
        EXPECT_EQ(Value::color(row.text), row.expected) << row.text;
}
