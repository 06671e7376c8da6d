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

} // namespace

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
        {R"({"key":5,"frames":[],"extra":1,"small":1})", "expected String at 'key'"},
        {R"({"key":"k","frames":[1,"2"],"extra":1,"small":1})", "expected Int32 at 'frames.1'"},
        {R"({"key":"k","frames":[],"extra":1,"small":300})", "Parsed JSON number <300> does not fit in UInt8. at 'small'"},
        {R"({"key":"k","frames":[1.5],"extra":1,"small":1})", "Parsed JSON number <1.5> does not fit in Int32. at 'frames.0'"},
        {"[1]", "expected Dictionary<String, Any>"},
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
