/*
 * Tests the coding layer that turns typed values into JSON trees and back. Small types defined
 * here encode themselves through keyed containers, and the tests compare the tree, its canonical
 * text and the decoded value, or the exact error when one place in a good document is spoiled.
 * Further tests cover number conversion at the limits of each type, trees coded as values, the
 * nesting limit, and a tree read through a decoder that is not the JSON one. The enum's text
 * mapping has to come before the types that code the enum.
 */
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;

namespace {

enum class Mode { walk, run };
} // namespace

// The unnamed namespace is closed around this because a specialization must be declared in a
// namespace that encloses its template; from here the qualified name reaches it.
template <>
struct quarn::EnumText<Mode> {
    static std::string_view name(Mode mode) { return mode == Mode::walk ? "walk" : "run"; }
    // Matches the whole name exactly. An empty result becomes a dataCorrupted error in the
    // decoder, as the "sideways" case below shows.
    static std::optional<Mode> fromName(std::string_view text) {
        if (text == "walk") return Mode::walk;
        if (text == "run") return Mode::run;
        return std::nullopt;
    }
};

namespace {

// A value with two cases, written as an object whose single key names the case. Only the fields of
// the chosen case are written, but equality compares all of them, so the unused ones must be 0 for
// a round trip to compare equal.
struct Shape {
    // Written as {"circle":{"radius":r}} or {"box":{"width":w,"height":h}}.
    bool isCircle = true;
    double radius = 0, width = 0, height = 0;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        if (isCircle) {
            c.nestedContainer("circle").encode(radius, "radius");
        } else {
            KeyedEncodingContainer box = c.nestedContainer("box");
            box.encode(width, "width");
            box.encode(height, "height");
        }
    }
    static Shape decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Shape shape;
        // Picks the case before anything inside it is read. Both keys together, or neither of
        // them, fail as a type mismatch at the shape's own path.
        if (oneCaseKey(c, {"circle", "box"}, typeName<Shape>()) == "circle") {
            shape.radius = c.nestedContainer("circle").decode<double>("radius");
        } else {
            KeyedDecodingContainer box = c.nestedContainer("box");
            // Filled in declaration order: not a circle, radius 0, then width and height.
            shape = {false, 0, box.decode<double>("width"), box.decode<double>("height")};
        }
        return shape;
    }
    bool operator==(const Shape&) const = default;
};

// Brings together the kinds of member the coder treats differently: a float, an optional, an enum,
// a list, a map, a nested type, integers of two widths and an entity.
struct Movement {
    float speed = 0;
    std::optional<std::string> label;
    Mode mode = Mode::walk;
    std::vector<float> path;
    std::map<std::string, int32_t> counts;
    Shape shape;
    uint8_t small = 0;
    uint64_t big = 0;
    Entity target;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(speed, "speed");
        // Writes no member at all when the label is empty, which is why the reader has to use
        // decodeIfPresent for the same key.
        c.encodeIfPresent(label, "label");
        c.encode(mode, "mode");
        c.encode(path, "path");
        c.encode(counts, "counts");
        c.encode(shape, "shape");
        c.encode(small, "small");
        c.encode(big, "big");
        c.encode(target, "target");
    }
    static Movement decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        Movement m;
        m.speed = c.decode<float>("speed");
        // An absent key gives an empty optional, but a value of the wrong type is still an error:
        // a label of 5 fails with "expected a string".
        m.label = c.decodeIfPresent<std::string>("label");
        m.mode = c.decode<Mode>("mode");
        m.path = c.decode<std::vector<float>>("path");
        m.counts = c.decode<std::map<std::string, int32_t>>("counts");
        m.shape = c.decode<Shape>("shape");
        m.small = c.decode<uint8_t>("small");
        m.big = c.decode<uint64_t>("big");
        m.target = c.decode<Entity>("target");
        return m;
    }
    bool operator==(const Movement&) const = default;
};

// Wraps the movement one level down, so that error paths have more than one part, such as
// 'movement.speed'.
struct Player {
    Movement movement;
    void encode(Encoder& encoder) const { encoder.container().encode(movement, "movement"); }
    static Player decode(Decoder& decoder) { return {decoder.container().decode<Movement>("movement")}; }
};

} // namespace


namespace {
// Uses values that show conversion faults: 0.1f has no exact binary form, 255 and UINT64_MAX are
// the largest their types hold, and the label is left empty. The shape is a box, which the error
// cases below rely on when they change its width.
Movement sample() {
    Movement m;
    m.speed = 0.1f;
    m.mode = Mode::run;
    m.path = {1.5f, 2, -0.25f};
    m.counts = {{"b", 2}, {"a", 1}};
    m.shape = {false, 0, 2, 3};
    m.small = 255;
    m.big = UINT64_MAX;
    m.target = Entity(3, 7);
    return m;
}
} // namespace

TEST(JSONValueCoder, TypedValueRoundTripsThroughTreeAndText) {
    Movement m = sample();
    JSONValue tree = JSONValue::encoding(m);
    // Keys come out sorted and not in the order encode writes them. The float appears as 0.1, its
    // shortest text, rather than with the digits it would show as a double.
    EXPECT_EQ(AssetJSON::canonical(tree),
              R"({"big":18446744073709551615,"counts":{"a":1,"b":2},"mode":"run","path":[1.5,2,-0.25],)"
              R"("shape":{"box":{"height":3,"width":2}},"small":255,"speed":0.1,"target":{"$entity":[3,7]}})");
    // The tree holds an entity here, not an object with a "$entity" member; that form belongs to
    // the text.
    EXPECT_TRUE(tree.member("target")->isEntity());
    EXPECT_FALSE(tree.member("label")); // absent optionals are left out
    EXPECT_EQ(tree.decode<Movement>(), m);

    // The second pass takes the branches the sample leaves out: a label that is present, and the
    // circle case.
    m.label = "fast";
    m.shape = {true, 0.5, 0, 0};
    std::string text = AssetJSON::encode(m);
    EXPECT_EQ(AssetJSON::decodeFile<Movement>(text), m);
    EXPECT_EQ(JSONValue::parse(text), JSONValue::encoding(m));
}

TEST(JSONValueCoder, DecodingErrorsCarryKindPathAndSummary) {
    using Kind = DecodingError::Kind;
    using Path = std::vector<std::string>;
    // One change to a good document and the error it must cause. The summary is the message
    // followed by the path, and a missing field is reported at its parent: removing
    // 'movement.speed' gives "missing field 'speed' at 'movement'".
    struct Case {
        // An array element is addressed by its index as text, such as "1" for the second one.
        Path path;     // where the good document is changed
        JSONValue to;  // the new value there; absent means removed
        // Needed apart from the new value, because a null that is present gives valueNotFound
        // while a removed key gives keyNotFound.
        bool remove;
        Kind kind;
        std::string summary;
    } cases[] = {
        {{"movement", "speed"}, "fast", false, Kind::typeMismatch, "expected a number at 'movement.speed'"},
        {{"movement", "speed"}, nullptr, false, Kind::valueNotFound, "missing a number value at 'movement.speed'"},
        {{"movement", "speed"}, {}, true, Kind::keyNotFound, "missing field 'speed' at 'movement'"},
        {{"movement"}, {}, true, Kind::keyNotFound, "missing field 'movement'"},
        {{"movement", "label"}, 5, false, Kind::typeMismatch, "expected a string at 'movement.label'"},
        {{"movement", "mode"}, "sideways", false, Kind::dataCorrupted,
         "Cannot initialize Mode from invalid string value sideways at 'movement.mode'"},
        {{"movement", "path", "1"}, "x", false, Kind::typeMismatch, "expected a number at 'movement.path.1'"},
        {{"movement", "path"}, JSONObject{}, false, Kind::typeMismatch, "expected a JSON array at 'movement.path'"},
        {{"movement", "counts", "a"}, 1.5, false, Kind::dataCorrupted,
         "Parsed JSON number <1.5> does not fit in a 32-bit integer. at 'movement.counts.a'"},
        {{"movement", "small"}, 300, false, Kind::dataCorrupted,
         "Parsed JSON number <300> does not fit in an 8-bit unsigned integer. at 'movement.small'"},
        {{"movement", "small"}, -1, false, Kind::dataCorrupted,
         "Parsed JSON number <-1> does not fit in an 8-bit unsigned integer. at 'movement.small'"},
        {{"movement", "big"}, JSONValue::parse("18446744073709551616"), false, Kind::dataCorrupted,
         "Parsed JSON number <1.8446744073709552e+19> does not fit in a 64-bit unsigned integer. at 'movement.big'"},
        {{"movement", "speed"}, 1e300, false, Kind::dataCorrupted,
         "Parsed JSON number <1e+300> does not fit in a 32-bit float. at 'movement.speed'"},
        {{"movement", "shape"}, JSONObject{{"circle", JSONObject{}}, {"box", JSONObject{}}}, false, Kind::typeMismatch,
         "expected Shape at 'movement.shape'"},
        {{"movement", "shape"}, JSONObject{{"other", 1}}, false, Kind::typeMismatch, "expected Shape at 'movement.shape'"},
        // Inside a nested container, which outlives the container it came from.
        {{"movement", "shape", "box", "width"}, "x", false, Kind::typeMismatch,
         "expected a number at 'movement.shape.box.width'"},
        {{"movement", "target"}, JSONObject{{"$entity", JSONArray{1}}}, false, Kind::valueNotFound,
         "missing an integer value at 'movement.target.$entity.1'"},
    };
    JSONValue good = JSONObject{{"movement", JSONValue::encoding(sample())}};
    // If the unchanged document did not decode, the cases would fail for a reason other than their
    // own change, so the test stops here.
    ASSERT_NO_THROW(good.decode<Player>());
    for (const Case& c : cases) {
        // Starts again from the good document, so changes do not add up from case to case.
        JSONValue doc = good;
        if (c.remove) {
            // Gives the changed document as a result, unlike replace, which changes the document
            // in place and reports whether it could.
            doc = *doc.removing(c.path);
        } else {
            ASSERT_TRUE(doc.replace(c.path, c.to));
        }
        try {
            doc.decode<Player>();
            ADD_FAILURE() << c.summary << ": decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, c.kind) << c.summary;
            EXPECT_EQ(error.what(), c.summary);
            if (c.summary.starts_with("expected Shape")) {
                // The summary names only the expected type; the actual reason is kept in the
                // description.
                EXPECT_EQ(error.debugDescription, "Invalid number of keys found, expected one.");
            }
        }
    }
}

namespace {
// Reads its number through a container of a super decoder that is gone by then.
struct ThroughSuper {
    int32_t n = 0;
    void encode(Encoder& encoder) const { encoder.container().nestedContainer("inner").encode(n, "n"); }
    static ThroughSuper decode(Decoder& decoder) {
        // The super decoder is a temporary that is destroyed at the end of this statement, yet the
        // container is used in the next one. It must therefore not depend on that decoder for its
        // value or its path.
        KeyedDecodingContainer inner = decoder.container().superDecoder("inner")->container();
        return {inner.decode<int32_t>("n")};
    }
};
} // namespace

TEST(JSONValueCoder, ContainersKeepTheirPlaceAfterTheDecoderThatMadeThem) {
    using Holder = std::map<std::string, ThroughSuper>;
    JSONValue doc = JSONObject{{"w", JSONObject{{"inner", JSONObject{{"n", 4}}}}}};
    EXPECT_EQ((doc.decode<Holder>()["w"].n), 4);
    doc = JSONObject{{"w", JSONObject{{"inner", JSONObject{{"n", "x"}}}}}};
    try {
        doc.decode<Holder>();
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        // The path has to name the map key and "inner" too, although the decoders for those levels
        // no longer exist when the error is made.
        EXPECT_STREQ(error.what(), "expected an integer at 'w.inner.n'");
    }
}

TEST(JSONValueCoder, NumbersFollowTheTextRules) {
    // Integral doubles are integers, floats take their shortest text, and
    // non-finite numbers stay doubles in the tree and come back.
    EXPECT_EQ(JSONValue::encoding(2.0), JSONValue(2));
    EXPECT_EQ(JSONValue::encoding(0.1f), JSONValue(0.1));
    // 1e20 is integral but larger than any 64-bit integer, so it remains a double.
    EXPECT_EQ(JSONValue::encoding(1e20), JSONValue(1e20));
    // 2^63 is one more than the largest signed value, so it must be kept as an unsigned number to
    // equal the parsed text.
    EXPECT_EQ(JSONValue::encoding(uint64_t(1) << 63), JSONValue::parse("9223372036854775808"));
    JSONValue inf = JSONValue::encoding(std::numeric_limits<float>::infinity());
    ASSERT_TRUE(inf.isDouble());
    EXPECT_EQ(inf.decode<float>(), std::numeric_limits<float>::infinity());
    // Text is taken as a number only when a floating-point type is asked for; a string with such a
    // word, as below, stays a string.
    EXPECT_TRUE(std::isnan(JSONValue("nan").decode<double>()));
    EXPECT_EQ(JSONValue(3).decode<double>(), 3.0);
    EXPECT_EQ(JSONValue(3.0).decode<int>(), 3);
    EXPECT_EQ(JSONValue::encoding(std::string("inf")).decode<std::string>(), "inf");
    EXPECT_EQ(JSONValue::encoding(std::string("inf")), JSONValue::parse("\"inf\""));
    // Covers both sides of the signed limit and the top of the range. UINT64_MAX - 1 and
    // UINT64_MAX would become the same value in a double, so passing through one would show up
    // here.
    for (uint64_t u : {uint64_t(0), uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1, UINT64_MAX - 1, UINT64_MAX})
        EXPECT_EQ(JSONValue::parse(AssetJSON::encode(u)).decode<uint64_t>(), u) << u;
    EXPECT_THROW(JSONValue::fromUnsigned(UINT64_MAX).decode<int64_t>(), DecodingError);
}

// Encoding takes shortcuts for floats on a coarse binary grid and for
// integral doubles; each must give the value the number's text reads as.
TEST(JSONValueCoder, EncodedNumbersAreWhatTheirShortestTextReads) {
    // The reference for the shortcuts: to_chars without a precision writes the shortest text that
    // reads back as the same value, and the parser turns that into a tree value. The lambda
    // returns a value, so it can use EXPECT but not ASSERT.
    auto shortest = [](auto value) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        EXPECT_EQ(ec, std::errc());
        return JSONValue::parse(std::string_view(buffer, size_t(end - buffer)));
    };
    std::vector<float> floats;
    // The counter is 64 bits wide because a 32-bit one could never exceed UINT32_MAX, and the loop
    // would not end. The step visits 65552 bit patterns spread over signs, exponents and
    // fractions.
    for (uint64_t bits = 0; bits <= UINT32_MAX; bits += 65521) {
        float f;
        uint32_t b = uint32_t(bits);
        // Copies the bits unchanged; a conversion would turn the pattern into a number of that
        // size.
        std::memcpy(&f, &b, sizeof f);
        // Infinities and NaN have no JSON number text to compare with, and NaN would not equal
        // itself.
        if (std::isfinite(f)) floats.push_back(f);
    }
    for (int k = 0; k <= 24; ++k)
        for (int m = -5000; m <= 5000; m += 7) floats.push_back(std::ldexp(float(m), -k));
    for (float near : {8388608.0f, 16777216.0f, 33554432.0f, 1073741824.0f, 1.0f, 0.0009765625f})
        for (int step = -3; step <= 3; ++step) floats.push_back(std::nextafter(near, step < 0 ? 0.0f : INFINITY) * float(step != 0));
    floats.push_back(-0.0f);
    // ASSERT stops at the first mismatch; with about 100,000 values, one broken rule could
    // otherwise report thousands of failures.
    for (float f : floats) ASSERT_EQ(JSONValue::encoding(f), shortest(f)) << f;

    // The values lie around 2^53 = 9007199254740992, above which doubles are 2 apart and odd
    // integers are lost, and close to the lower end of the signed 64-bit range.
    std::vector<double> doubles = {-0.0, 9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 1e16, 1e18,
                                   -9223372036854774784.0, 123456789012345680.0};
    // From e = 53 on, adding 1 is lost in rounding and the plain power remains. The negative
    // values leave the signed range only at the last step, where 3 * 2^62 is larger than 2^63.
    for (int e = 0; e < 63; ++e) doubles.push_back(std::ldexp(1.0, e) + 1), doubles.push_back(-std::ldexp(3.0, e));
    for (double d : doubles) ASSERT_EQ(JSONValue::encoding(d), shortest(d)) << d;
}

TEST(JSONValueCoder, TreesEncodeAndDecodeAsThemselves) {
    JSONValue tree = JSONValue::parse(
        R"({"a":[1,2.5,"x",null,true],"e":{"$entity":[1,2]},"big":18446744073709551615,"o":{"inf":"inf"}})");
    EXPECT_EQ(JSONValue::encoding(tree), tree);
    EXPECT_EQ(tree.decode<JSONValue>(), tree);
    // A raw "$entity" object read as a tree is read by the entity's coding.
    JSONValue raw = JSONValueParser::parse(R"({"list":[{"$entity":[4,5]}]})", {.entityReferences = false});
    EXPECT_EQ(raw.decode<JSONValue>(), JSONValue(JSONObject{{"list", JSONArray{Entity(4, 5)}}}));
    // An object with "$entity" as its only key has to hold a valid entity; it is not accepted as
    // an ordinary object when it does not.
    EXPECT_THROW(JSONValue(JSONObject{{"$entity", "x"}}).decode<JSONValue>(), DecodingError);
}

TEST(JSONValueCoder, TreesCodedLevelByLevelStopAtTheirDepthLimit) {
    // Trees held whole inside typed values are written, and read when they
    // hold "$entity" objects, one call per level: past 512 levels they fail
    // with an error instead of running out of stack. What cannot be written
    // back is not read either, plain trees among them.
    auto nested = [](std::size_t levels, std::string_view leaf) {
        // The leaf counts as one level, so 512 levels are 511 arrays around it.
        return std::string(levels - 1, '[') + std::string(leaf) + std::string(levels - 1, ']');
    };
    const JSONValueParser::Options raw{.entityReferences = false};
    for (std::size_t levels : {512u, 513u}) {
        // `levels` values, the innermost a number or an "$entity" object.
        JSONValue plain = JSONValue::parse(nested(levels, "1"));
        // The entity counts as a single level although its text holds an array: with 511 arrays
        // around it, it is still read.
        JSONValue entity = JSONValueParser::parse(nested(levels, R"({"$entity":[4,5]})"), raw);
        if (levels == 512) {
            EXPECT_EQ(plain.decode<JSONValue>(), plain);
            EXPECT_EQ(JSONValue::encoding(plain), plain);
            EXPECT_NO_THROW(entity.decode<JSONValue>());
        } else {
            EXPECT_THROW(plain.decode<JSONValue>(), DecodingError);
            EXPECT_THROW(JSONValue::encoding(plain), EncodingError);
            EXPECT_THROW(entity.decode<JSONValue>(), DecodingError);
        }
    }
    // The parser itself takes this depth; it is the decoding that must refuse it, and with an
    // error rather than a stack overflow.
    JSONValue deep = JSONValue::parse(nested(100000, "[1]"));
    EXPECT_THROW(deep.decode<JSONValue>(), DecodingError);
}

TEST(JSONValueCoder, ValueThatWritesNothingFails) {
    struct Nothing {
        void encode(Encoder&) const {}
    };
    // At the top there is no value to return when encode asks for no container, so this is an
    // error. As a member of an object, the same type leaves an empty object under its key.
    EXPECT_THROW(JSONValue::encoding(Nothing()), EncodingError);
    struct Holder {
        void encode(Encoder& e) const { e.container().encode(Nothing(), "n"); }
    };
    EXPECT_EQ(JSONValue::encoding(Holder()), JSONValue(JSONObject{{"n", JSONObject{}}}));
}

namespace {
// A decoder of another format, as the tree reading sees it: it only forwards.
class ForwardingDecoder : public Decoder {
public:
    explicit ForwardingDecoder(std::unique_ptr<Decoder> inner) : inner_(std::move(inner)) {}
    // The path and the user info are references obtained from the inner decoder, so they should
    // not be kept beyond this object's life.
    const CodingPath& codingPath() const override { return inner_->codingPath(); }
    const CodingUserInfo& userInfo() const override { return inner_->userInfo(); }
    std::unique_ptr<KeyedDecodingContainerProtocol> makeKeyedContainer() override { return inner_->makeKeyedContainer(); }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> makeUnkeyedContainer() override {
        return inner_->makeUnkeyedContainer();
    }
    std::unique_ptr<SingleValueDecodingContainerProtocol> makeSingleValueContainer() override {
        return inner_->makeSingleValueContainer();
    }

private:
    std::unique_ptr<Decoder> inner_;
};
} // namespace

TEST(JSONValueCoder, TreesReadFromOtherDecodersTryEachShapeInTurn) {
    // One member for each shape a tree can have: null, boolean, signed and unsigned integer,
    // fraction, text, array, entity and object. The unsigned value is above the signed range, so
    // trying only int64_t would not be enough.
    JSONValue source = JSONValueParser::parse(
        R"({"n":null,"b":false,"i":-3,"u":18446744073709551615,"d":2.5,"s":"x","a":[1,[]],"e":{"$entity":[1,2]},"o":{"k":{}}})",
        {.entityReferences = false});
    CodingUserInfo info;
    ForwardingDecoder decoder(std::make_unique<JSONTreeDecoder>(source, CodingPath{}, info));
    // Members below the top are read through the tree decoder again, so the
    // shapes are checked one level down as well.
    JSONValue read = Coding<JSONValue>::decode(decoder);
    // Compared with the source's text parsed again, not with the source itself: the source holds
    // the raw "$entity" object, while reading has turned it into an entity.
    EXPECT_EQ(read, JSONValue::parse(JSONWriter::compact(source)));
    EXPECT_TRUE(read.member("e")->isEntity());
    // The first read sent only the outer object through the forwarding decoder. Here each member
    // becomes the top value in turn, so its shape has to be found through the wrapper as well.
    for (const JSONMember& m : *source.asObject()) {
        ForwardingDecoder one(std::make_unique<JSONTreeDecoder>(m.value, CodingPath{}, info));
        EXPECT_EQ(Coding<JSONValue>::decode(one), *read.member(m.key)) << m.key;
    }
}
