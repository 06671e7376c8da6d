// What the JSON reader accepts it can give back: no nesting the coding layer
// cannot write, no text turned into a number behind a free-form value's
// back, no integer that silently becomes another, and no broken state when
// exit handlers still read and write JSON.
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace quarn;

namespace readback {

/// A document with a typed float and a free-form value.
struct Note {
    float speed = 0;
    JSONValue extra;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(speed, "speed");
        c.encode(extra, "extra");
    }
    static Note decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        return {c.decode<float>("speed"), c.decode<JSONValue>("extra")};
    }
};

/// `levels` arrays around one number.
std::string nested(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

} // namespace readback

// A free-form value is written back through the coding layer, which stops
// at `maxCodedNesting` levels: reading stops there too, with the value's
// place, instead of taking a value that could never be saved again.
TEST(JSONReadBack, FreeFormValuesReadNoDeeperThanTheyWriteBack) {
    auto note = [](std::size_t levels) { return R"({"speed": 1, "extra": )" + readback::nested(levels - 1) + "}"; };
    const readback::Note deepest = AssetJSON::decodeFile<readback::Note>(note(maxCodedNesting));
    const std::string written = AssetJSON::encode(deepest);
    EXPECT_EQ(AssetJSON::decodeFile<readback::Note>(written).extra, deepest.extra);
    for (const std::string& text : {note(maxCodedNesting + 1), note(100000)}) {
        try {
            (void)AssetJSON::decodeFile<readback::Note>(text);
            ADD_FAILURE() << "read " << text.size() << " bytes";
        } catch (const DecodingError& error) {
            EXPECT_EQ(std::string(error.what()).find("nesting deeper than 512 levels"), 0u) << error.what();
            EXPECT_EQ(error.codingPath.size(), 1u);
        }
    }
    EXPECT_THROW((void)AssetJSON::decodeFile<JSONValue>(readback::nested(maxCodedNesting)), DecodingError);
    EXPECT_NO_THROW((void)AssetJSON::decodeFile<JSONValue>(readback::nested(maxCodedNesting - 1)));
}

TEST(JSONReadBack, NonFiniteWordsInFreeFormValuesStayText) {
    // The engine writes a non-finite float as text: typed readers of a
    // float take it back, a free-form value keeps the text it holds.
    const readback::Note read = AssetJSON::decodeFile<readback::Note>(
        R"({"speed": "nan", "extra": {"label": "nan", "list": ["inf", "-inf", 2], "inf": "Infinity"}})");
    EXPECT_TRUE(std::isnan(read.speed));
    EXPECT_EQ(read.extra, (JSONObject{{"label", "nan"},
                                      {"list", JSONArray{"inf", "-inf", 2}},
                                      {"inf", "Infinity"}}));
    EXPECT_EQ(AssetJSON::decodeFile<std::string>(R"("inf")"), "inf");

    // Through a tree and through text alike: the texts stay texts.
    const readback::Note made{std::numeric_limits<float>::infinity(), JSONArray{"nan", "inf"}};
    const JSONValue tree = AssetJSON::value(made);
    EXPECT_EQ(*tree.asObject()->find("extra"), (JSONArray{"nan", "inf"}));
    const readback::Note back = AssetJSON::decodeFile<readback::Note>(AssetJSON::encode(made));
    EXPECT_EQ(back.speed, std::numeric_limits<float>::infinity());
    EXPECT_EQ(back.extra, made.extra);
    EXPECT_EQ(AssetJSON::decode<readback::Note>(tree).extra, made.extra);
}

TEST(JSONReadBack, IntegersOutsideTheSignedRangeFailInsteadOfChanging) {
    struct Case {
        const char* text;
        std::optional<int64_t> read; // none: does not fit
    } cases[] = {
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775809", std::nullopt},   // reads as the double -2^63
        {"-9223372036854776832", std::nullopt},
        {"-9.223372036854775808e18", std::nullopt},
        {"-99999999999999999999", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775807.0", std::nullopt}, // its double is -2^63: refused, not read as that
    };
    for (const Case& c : cases) {
        const std::string text = std::string(R"({"n": )") + c.text + "}";
        try {
            const int64_t value = AssetJSON::decodeFile<JSONValue>(text).asObject()->find("n")->decode<int64_t>();
            EXPECT_EQ(std::optional<int64_t>(value), c.read) << c.text;
        } catch (const DecodingError& error) {
            EXPECT_FALSE(c.read) << c.text << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find("does not fit in a 64-bit integer"), std::string::npos)
                << error.what();
        }
    }
}

namespace readback {

/// Reads and writes JSON, then more of it in an exit handler, and exits.
[[noreturn]] void exitAfterLateJSON() {
    for (int i = 0; i < 20; ++i) {
        const Note note{float(i), JSONObject{{"list", JSONArray{1, 2, "x"}}, {"n", i}}};
        const std::string text = AssetJSON::encode(note);
        if (AssetJSON::decodeFile<Note>(text).extra != note.extra || JSONWriter::compact(JSONValue::parse(text)).empty())
            std::abort();
    }
    std::atexit([] {
        std::vector<std::string> other;
        for (int i = 0; i < 4000; ++i) other.emplace_back(64, char('a' + i % 26));
        for (int i = 0; i < 300; ++i) {
            const Note note{1, JSONArray{i, "late"}};
            const std::string text = AssetJSON::encode(note);
            if (AssetJSON::decodeFile<Note>(text).extra != note.extra || JSONWriter::compact(JSONValue::parse(text)).empty())
                std::abort();
        }
        std::fputs("late JSON done\n", stderr);
    });
    std::exit(0);
}

} // namespace readback

// The per-thread scratch of the reader, the writer and the coding layer goes
// with the thread's other objects, before exit handlers run; a handler that
// still reads and writes JSON (building a registry late, saving on the way
// out) must find working storage, not freed blocks.
TEST(JSONReadBackDeathTest, ExitHandlersStillReadAndWriteJSON) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child starts afresh with the allocator's per-thread cache off, so
    // that a block used after its free stops it at once.
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    EXPECT_EXIT(readback::exitAfterLateJSON(), ::testing::ExitedWithCode(0), "late JSON done");
    ::unsetenv("GLIBC_TUNABLES");
}
