#include "EngineMCP/JSONCoding.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

struct Step {
    std::string key;
    std::optional<double> duration;
    std::vector<int32_t> frames;
    JSON extra;
    uint8_t small = 0;

    void encode(Encoder& e) const {
        auto c = e.container();
        c.encode(key, "key");
        c.encodeIfPresent(duration, "duration");
        c.encode(frames, "frames");
        c.encode(extra, "extra");
        c.encode(small, "small");
    }
    static Step decode(Decoder& d) {
        auto c = d.container();
        Step s;
        s.key = c.decode<std::string>("key");
        s.duration = c.decodeIfPresent<double>("duration");
        s.frames = c.decode<std::vector<int32_t>>("frames");
        s.extra = c.decode<JSON>("extra");
        s.small = c.decode<uint8_t>("small");
        return s;
    }
};

// Objects `depth` deep written without a call per level, as a tree of
// prefab nodes writes itself.
struct Nest {
    std::size_t depth;
    void encode(Encoder& e) const {
        std::vector<KeyedEncodingContainer> open;
        open.push_back(e.container());
        for (std::size_t i = 1; i < depth; ++i) open.push_back(open.back().nestedContainer("k"));
        open.back().encode(1, "leaf");
    }
};

} // namespace

TEST(JSONCoding, ValuesNestedPastTheLimitFailAsTheyAreWritten) {
    // As deep as the reader takes, a result writes and reads back; deeper,
    // it fails before a tree is built that writing and freeing would walk
    // with a call per level.
    JSON deepest = jsonEncoding(Nest{maxCodedNesting});
    std::size_t levels = 0;
    for (const JSON* at = &deepest; at && at->isObject(); at = at->find("k")) ++levels;
    EXPECT_EQ(levels, maxCodedNesting);
    for (std::size_t depth : {maxCodedNesting + 1, std::size_t(100'000)}) {
        try {
            jsonEncoding(Nest{depth});
            ADD_FAILURE() << depth;
        } catch (const EncodingError& e) {
            EXPECT_EQ(e.debugDescription, "nesting deeper than 512 levels") << depth;
            EXPECT_EQ(e.codingPath.size(), maxCodedNesting);
        }
    }
    // A JSON value read from or written to another format is coded level by
    // level: as deep as the reader takes, and no deeper.
    JSON deep = 1;
    for (std::size_t i = 0; i < maxCodedNesting; ++i) deep = JSON::array({deep});
    EXPECT_EQ(jsonDecode<JSON>(deep), deep);
    const JSON tooDeep = JSON::array({deep});
    try {
        jsonDecode<JSON>(tooDeep);
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.debugDescription, "nesting deeper than 512 levels");
    }
    MCPJSONEncoder encoder;
    EXPECT_THROW(Coding<JSON>::encode(tooDeep, encoder), EncodingError);
}

TEST(JSONCoding, ValuesRoundTripWithJSONInsideAndAbsentOptionalsLeftOut) {
    Step step{"a/b", std::nullopt, {1, 2}, JSON::object({{"n", JSON::array({1, 2.5, "x", nullptr, true})}}), 7};
    JSON j = jsonEncoding(step);
    EXPECT_EQ(j.text(), R"({"extra":{"n":[1,2.5,"x",null,true]},"frames":[1,2],"key":"a/b","small":7})");
    Step back = jsonDecode<Step>(j);
    EXPECT_EQ(back.key, "a/b");
    EXPECT_FALSE(back.duration);
    EXPECT_EQ(back.frames, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(back.extra, step.extra);
    EXPECT_EQ((*back.extra.find("n")->arrayValue())[0].kind(), JSON::Kind::integer);
    EXPECT_EQ((*back.extra.find("n")->arrayValue())[1].kind(), JSON::Kind::real);
}

TEST(JSONCoding, DecodingErrorsNameTheFieldAndTheProblem) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"frames":[],"extra":1,"small":1})", "missing field 'key'"},
        {R"({"key":5,"frames":[],"extra":1,"small":1})", "expected a string at 'key'"},
        {R"({"key":"k","frames":[1,"2"],"extra":1,"small":1})", "expected an integer at 'frames.1'"},
        {R"({"key":"k","frames":[],"extra":1,"small":300})", "Parsed JSON number <300> does not fit in an 8-bit unsigned integer. at 'small'"},
        {R"({"key":"k","frames":[1.5],"extra":1,"small":1})", "Parsed JSON number <1.5> does not fit in a 32-bit integer. at 'frames.0'"},
        {"[1]", "expected a JSON object"},
    };
    for (const auto& c : cases) {
        try {
            jsonDecode<Step>(JSON::parse(c.text));
            ADD_FAILURE() << c.text;
        } catch (const DecodingError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
    }
    EXPECT_EQ(jsonDecode<double>(JSON(3)), 3.0);
    EXPECT_EQ(jsonDecode<int64_t>(JSON(3.0)), 3);
}

TEST(JSONCoding, NonFiniteNumbersCannotBeEncoded) {
    EXPECT_THROW(jsonEncoding(std::vector<double>{1, NAN}), EncodingError);
    EXPECT_THROW(jsonEncoding(JSON(INFINITY)), EncodingError);
    EXPECT_EQ(jsonEncoding(JSON(INFINITY).finite()).text(), "null");
}
