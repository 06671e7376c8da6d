/*
 * Checks the text form of sprites, from single colours to whole documents. Text goes in through
 * read, or through failure when the message matters, and fileData writes it back, so many tests
 * compare both directions. Sizes out of range and missing or surplus cels are repaired in silence,
 * while wrong types, unknown names and documents past the size limits fail the whole read. Content
 * that loads but is doubtful, such as a tag beyond the last frame, is left to problems to report.
 */
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineScene/JSON/JSONValue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

using namespace quarn;

namespace sprite_document_test {

const std::filesystem::path fixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Sprites";

PixelSprite read(const std::string& text) { return PixelSprite::fromFileData(text); }

// The decoder's message for text that fails to read, or "read".
std::string failure(const std::string& text) {
    // The decoding handler comes first because it returns the description without the path that
    // what() adds. Any other exception type passes through and fails the calling test.
    try {
        (void)read(text);
        return "read";
    } catch (const DecodingError& error) {
        return error.debugDescription;
    } catch (const Error& error) {
        return error.what();
    }
}

// Has to match worked.sprite byte for byte, so a change to a size, colour or cel here needs the
// same change in that fixture.
PixelSprite workedExample() {
    PixelSprite sprite(2, 2, {PixelColor(0x000000), PixelColor(0xff0000)}, 1, {}, {0.5f, 0}, 16);
    sprite.layers[0].cels[0] = {2, 0, 1, 2};
    return sprite;
}

// The value at a path of keys and positions; null when it leads nowhere.
const JSONValue* at(const JSONValue& tree, std::initializer_list<std::variant<const char*, int>> path) {
    const JSONValue* value = &tree;
    // The null check at the head of the loop stops the walk after a step that found nothing; a
    // miss on the last step is returned as null directly.
    for (const auto& step : path) {
        if (!value) return nullptr;
        value = std::holds_alternative<int>(step) ? value->element(std::size_t(std::get<int>(step)))
                                                  : value->member(std::get<const char*>(step));
    }
    return value;
}

// The separator goes before each piece but the first, so a count of 3 gives "{},{},{}" with no
// trailing comma, which JSON would refuse.
std::string repeated(const std::string& piece, int count, const std::string& separator = ",") {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? separator : "") + piece;
    return text;
}


TEST(PixelColor, ParsesAndWritesItsTextForms) {
    struct Case {
        const char* text;
        std::optional<PixelColor> color;
        const char* written;
    };
    // Three digits are doubled one by one, and eight carry alpha, which is written back only when
    // it isn't 255. The leading # is optional. Spaces, a tab and the wide space U+3000 are trimmed
    // at the ends, but a line feed is not.
    const Case cases[] = {
        {"#abc", PixelColor(0xaa, 0xbb, 0xcc, 255), "#aabbcc"},
        {"#11223380", PixelColor(0x11, 0x22, 0x33, 0x80), "#11223380"},
        {"#AABBCC", PixelColor(0xaa, 0xbb, 0xcc, 255), "#aabbcc"},
        {" #abcdef ", PixelColor(0xab, 0xcd, 0xef, 255), "#abcdef"},
        {"\t\u3000abcdef", PixelColor(0xab, 0xcd, 0xef, 255), "#abcdef"},
        {"000000ff", PixelColor(0, 0, 0, 255), "#000000"},
        {"#abcd", std::nullopt, ""},
        {"#abcdefg", std::nullopt, ""},
        {"red", std::nullopt, ""},
        {"##abc", std::nullopt, ""},
        {"#abc\n", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PixelColor::fromHex(c.text), c.color);
        if (c.color) {
            EXPECT_EQ(c.color->description(), c.written);
        }
    }
    // The top byte of a 24-bit number plays no part.
    EXPECT_EQ(PixelColor(0xff123456u, 7), PixelColor(0x12, 0x34, 0x56, 7));
    // Only equal colours are compared by hash, since unequal ones may share a hash.
    EXPECT_EQ(std::hash<PixelColor>()(PixelColor(1, 2, 3, 4)), std::hash<PixelColor>()(PixelColor(1, 2, 3, 4)));
    EXPECT_NE(PixelColor(1, 2, 3, 4), PixelColor(1, 2, 3, 5));
}

TEST(PixelColor, ABadPaletteEntryFailsTheFileWithItsTextAsFound) {
    // The entry with spaces shows that the message quotes the text untrimmed.
    for (std::string text : {"#abcd", "#abcdefg", "red", " #12 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(failure(R"({"palette": ["#000", ")" + text + "\"]}"), "'" + text + "' isn't a #rrggbb color");
    }
    // The path is missing from what failure returns, so it is checked here. Positions count from
    // 0, which makes the second entry 'palette.1'.
    try {
        read(R"({"palette": ["#000", "#abcd"]})");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(std::string(error.what()), "'#abcd' isn't a #rrggbb color at 'palette.1'");
    }
}

TEST(PixelPalette, PresetsHoldTheirOpaqueColoursInOrder) {
    const std::pair<PixelPalette, std::vector<std::string>> ends[] = {
        {PixelPalette::pico8, {"#000000", "#ffccaa"}},   {PixelPalette::db16, {"#140c1c", "#deeed6"}},
        {PixelPalette::db32, {"#000000", "#8a6f30"}},    {PixelPalette::gameboy, {"#0f380f", "#9bbc0f"}},
        {PixelPalette::grayscale, {"#000000", "#ffffff"}},
    };
    // Runs parallel to the table above: the same index must mean the same palette in both, and the
    // loop's bound must grow with them.
    const std::size_t counts[] = {16, 16, 32, 4, 8};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& [palette, expected] = ends[i];
        SCOPED_TRACE(std::string(palette.name()));
        EXPECT_EQ(PixelPalette::fromName(palette.name()), palette);
        const std::vector<PixelColor>& colors = palette.colors();
        ASSERT_EQ(colors.size(), counts[i]);
        EXPECT_EQ(colors.front().description(), expected[0]);
        EXPECT_EQ(colors.back().description(), expected[1]);
        for (const PixelColor& c : colors) EXPECT_EQ(c.a, 255);
    }
    // The first and last colours cannot show a slip in between, so one inner entry is pinned too.
    EXPECT_EQ(PixelPalette(PixelPalette::db32).colors()[21].description(), "#ffffff");
    EXPECT_EQ(PixelPalette::fromName("Pico8"), std::nullopt);
}

TEST(PixelSprite, RowCharactersMapBothWays) {
    // The alphabet is 10 digits, 26 small and 26 capital letters. Together with "." for 0 it
    // covers the values 0...62.
    EXPECT_EQ(PixelSprite::maxColors, 62);
    // Holds both ends of each run of characters: digits are 1...10, small letters 11...36,
    // capitals 37...62. From 63 on every value shares "?".
    const std::pair<uint8_t, char> table[] = {{0, '.'}, {1, '0'}, {10, '9'}, {11, 'a'}, {36, 'z'},
                                              {37, 'A'}, {62, 'Z'}, {63, '?'}, {255, '?'}};
    for (auto [value, character] : table) {
        EXPECT_EQ(PixelSprite::character(value), character) << int(value);
        std::optional<uint8_t> back = PixelSprite::value(std::string(1, character));
        // "?" is written but never read: it stands for many values, so it cannot name one.
        EXPECT_EQ(back, value > 62 ? std::nullopt : std::optional<uint8_t>(value)) << character;
    }
    for (std::string_view other : {"?", " ", "", "00", "\u00e9", "-"})
        EXPECT_EQ(PixelSprite::value(other), std::nullopt) << other;
}

TEST(PixelSprite, DecodesRowsByUserPerceivedCharacters) {
    // "e" with a combining accent is one character that gives no value, so
    // the "1" after it lands in column 1; CR LF is one character too.
    PixelSprite::Cel cel = PixelSprite::decodeRows({"e\u03011", "1\r\n1", "0123456", "9", "z"}, 4, 4);
    // Row by row: the accented letter takes column 0 as transparent and "1" gives 2; the CR LF
    // pair fills one column between two 2s; "0123456" is cut to four values; "9" gives 10 and is
    // padded. The fifth row, "z", is past the height and dropped.
    EXPECT_EQ(cel, (PixelSprite::Cel{0, 2, 0, 0, 2, 0, 2, 0, 1, 2, 3, 4, 10, 0, 0, 0}));
    // A long row is split no further than the width needs.
    std::string wide(1000000, '1');
    EXPECT_EQ(PixelSprite::decodeRows({"\u00e9" + wide}, 3, 1), (PixelSprite::Cel{0, 2, 2}));
    // The two bytes are not valid UTF-8, and each takes a column of its own, so the first "1"
    // lands in column 2.
    EXPECT_EQ(PixelSprite::decodeRows({"\xff\xfe" + wide}, 3, 1), (PixelSprite::Cel{0, 0, 2}));
    EXPECT_EQ(PixelSprite::decodeRows(std::vector<std::string>{}, 2, 1), (PixelSprite::Cel{0, 0}));
}

TEST(PixelSprite, WritesTheWorkedExampleByteForByte) {
    PixelSprite sprite = workedExample();
    const std::string file = test::readText(fixtures / "worked.sprite");
    // Compares the raw text, so spacing, line breaks and key order count as part of the format.
    EXPECT_EQ(sprite.fileData(), file);
    EXPECT_EQ(read(file), sprite);
    // A character spells the value less one, so 2 is written "1" and 1 is written "0".
    EXPECT_EQ(sprite.rows(sprite.layers[0].cels[0]), (std::vector<std::string>{"1.", "01"}));
    // A blank cel has no rows and reads back blank; one value gives every row.
    sprite.layers[0].cels[0] = {0, 0, 0, 0};
    EXPECT_TRUE(sprite.rows(sprite.layers[0].cels[0]).empty());
    EXPECT_EQ(read(sprite.fileData()), sprite);
    sprite.layers[0].cels[0] = {0, 0, 0, 70};
    EXPECT_EQ(sprite.rows(sprite.layers[0].cels[0]), (std::vector<std::string>{"..", ".?"}));
    // Past the alphabet a value writes "?" and reads back transparent.
    EXPECT_EQ(read(sprite.fileData()).layers[0].cels[0], (PixelSprite::Cel{0, 0, 0, 0}));
}

TEST(PixelSprite, AnEmptyObjectReadsAsTheDefaultDocument) {
    PixelSprite sprite = read("{}");
    EXPECT_EQ(sprite.width, 16);
    EXPECT_EQ(sprite.height, 16);
    EXPECT_EQ(sprite.palette, PixelPalette(PixelPalette::pico8).colors());
    EXPECT_EQ(sprite.frames, std::vector<PixelSprite::Frame>{{100}});
    ASSERT_EQ(sprite.layers.size(), 1u);
    EXPECT_EQ(sprite.layers[0].name, "Layer 1");
    EXPECT_TRUE(sprite.layers[0].visible);
    EXPECT_EQ(sprite.layers[0].opacity, 1);
    EXPECT_EQ(sprite.layers[0].blend, PixelSprite::BlendMode::normal);
    // The blank cel still has its full 16 x 16 = 256 values.
    EXPECT_EQ(sprite.layers[0].cels, std::vector<PixelSprite::Cel>{PixelSprite::Cel(256, 0)});
    EXPECT_TRUE(sprite.tags.empty());
    EXPECT_EQ(sprite.pivot, vec2(0.5f, 0));
    EXPECT_EQ(sprite.pixelsPerUnit, 16);
    EXPECT_TRUE(sprite.problems().empty());
    // Null keys count as absent, unknown keys are ignored.
    EXPECT_EQ(read(R"({"width": null, "palette": null, "pivot": null, "layers": null, "format": "x"})"), sprite);
    // So does the constructor's document, with the palette given.
    EXPECT_EQ(PixelSprite(16, 16, PixelPalette(PixelPalette::pico8).colors(), 0, {}, {0.5f, 0}, 16), sprite);
}

TEST(PixelSprite, ReadingRepairsSizesAndCels) {
    // Each side is clamped to 1...256 on its own, and a missing side falls back to 16.
    const std::tuple<const char*, int64_t, int64_t> sizes[] = {
        {R"({"width": 0, "height": 1000})", 1, 256},
        {R"({"width": -5, "height": 256})", 1, 256},
        {R"({"width": 1000, "height": 1})", 256, 1},
        {R"({"height": 3})", 16, 3},
    };
    for (const auto& [text, width, height] : sizes) {
        PixelSprite sprite = read(text);
        EXPECT_EQ(sprite.width, width) << text;
        EXPECT_EQ(sprite.height, height) << text;
        // The cel must be sized from the repaired width and height, not from the numbers in the
        // text.
        EXPECT_EQ(sprite.layers[0].cels[0].size(), std::size_t(width * height)) << text;
    }

    // Frames are inferred only when the key is missing altogether.
    const std::string layer = R"("layers": [{"cels": [["1"], ["2"], ["3"]]}, {"cels": [[".0"]]}])";
    PixelSprite inferred = read(R"({"width": 2, "height": 1, )" + layer + "}");
    // The layer with the most cels decides: three against one gives three frames, and the shorter
    // layer is padded with blank cels.
    EXPECT_EQ(inferred.frames, std::vector<PixelSprite::Frame>(3, {100}));
    EXPECT_EQ(inferred.layers[0].cels, (std::vector<PixelSprite::Cel>{{2, 0}, {3, 0}, {4, 0}}));
    EXPECT_EQ(inferred.layers[1].cels, (std::vector<PixelSprite::Cel>{{0, 1}, {0, 0}, {0, 0}}));
    // An empty list and null both count as the key being there. The result is one default frame,
    // and the second and third cels are dropped.
    for (const char* frames : {R"("frames": [], )", R"("frames": null, )"}) {
        PixelSprite listed = read(std::string(R"({"width": 2, "height": 1, )") + frames + layer + "}");
        EXPECT_EQ(listed.frames, std::vector<PixelSprite::Frame>{{100}}) << frames;
        EXPECT_EQ(listed.layers[0].cels, (std::vector<PixelSprite::Cel>{{2, 0}})) << frames;
    }
    PixelSprite two = read(R"({"width": 2, "height": 1, "frames": [{"duration": 40}, {}], )" + layer + "}");
    EXPECT_EQ(two.frames, (std::vector<PixelSprite::Frame>{{40}, {100}}));
    EXPECT_EQ(two.layers[0].cels.size(), 2u);

    // Surplus rows and characters are ignored, missing ones are transparent.
    PixelSprite rows = read(R"({"width": 3, "height": 2, "layers": [{"cels": [["0123", "1", "222"]]}]})");
    // "0123" loses its last character, "1" is padded to 2, 0, 0, and the third row is past the
    // height.
    EXPECT_EQ(rows.layers[0].cels[0], (PixelSprite::Cel{1, 2, 3, 2, 0, 0}));
    // Rows that spell a non-finite number are rows like any other.
    PixelSprite words = read(R"({"width": 4, "height": 2, "layers": [{"cels": [["nan", "-inf"]]}]})");
    EXPECT_EQ(words.layers[0].cels[0], PixelSprite::decodeRows(std::vector<std::string>{"nan", "-inf"}, 4, 2));
    // "a" is 11 and "n" comes 13 letters later, hence 24. A reader that took "nan" for a number
    // would lose the row.
    EXPECT_EQ(words.layers[0].cels[0][0], 24);
}

TEST(PixelSprite, LayerAndTagDefaultsFollowTheirPlaces) {
    PixelSprite sprite = read(R"({"width": 1, "height": 1, "frames": [{}, {}, {}],
        "layers": [{"name": "ink"}, {"visible": false, "opacity": 0.25, "blend": "screen"}, {}],
        "tags": [{"from": 2}, {"name": "walk", "from": 0, "to": 1, "mode": "pingPong",
                  "events": [{"frame": 1, "name": "step"}]}, {"to": null, "events": null}]})");
    ASSERT_EQ(sprite.layers.size(), 3u);
    EXPECT_EQ(sprite.layers[0].name, "ink");
    // The default name comes from the layer's place counted from 1, not from how many unnamed
    // layers came before.
    EXPECT_EQ(sprite.layers[1].name, "Layer 2");
    EXPECT_FALSE(sprite.layers[1].visible);
    EXPECT_EQ(sprite.layers[1].opacity, 0.25f);
    EXPECT_EQ(sprite.layers[1].blend, PixelSprite::BlendMode::screen);
    EXPECT_EQ(sprite.layers[2].name, "Layer 3");
    ASSERT_EQ(sprite.tags.size(), 3u);
    // A missing "to" takes the value of "from", so this tag covers frame 2 alone; a missing "from"
    // is 0, as in the third tag.
    EXPECT_EQ(sprite.tags[0], (PixelSprite::Tag{"clip", 2, 2, PixelSprite::TagMode::loop, {}}));
    EXPECT_EQ(sprite.tags[1], (PixelSprite::Tag{"walk", 0, 1, PixelSprite::TagMode::pingPong, {{1, "step"}}}));
    EXPECT_EQ(sprite.tags[2], (PixelSprite::Tag{"clip", 0, 0, PixelSprite::TagMode::loop, {}}));

    // "blend" only when not normal, "events" only when there are some.
    JSONValue tree = JSONValue::parse(sprite.fileData());
    EXPECT_EQ(at(tree, {"layers", 0, "blend"}), nullptr);
    // Asserted rather than expected because the next line dereferences the same result.
    ASSERT_NE(at(tree, {"layers", 1, "blend"}), nullptr);
    EXPECT_EQ(*at(tree, {"layers", 1, "blend"}), JSONValue("screen"));
    EXPECT_EQ(at(tree, {"tags", 0, "events"}), nullptr);
    ASSERT_NE(at(tree, {"tags", 1, "events"}), nullptr);
    EXPECT_EQ(*at(tree, {"tags", 1, "events"}), JSONValue(JSONArray{JSONObject{{"frame", 1}, {"name", "step"}}}));
    EXPECT_EQ(read(sprite.fileData()), sprite);
}

TEST(PixelSprite, NonFiniteFloatsRoundTripAsText) {
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float value : values) {
        // The value goes into three separate fields, while pivot.y stays finite to show that one
        // array can mix text and numbers.
        PixelSprite sprite(1, 1, {}, 1, {}, {value, 0.25f}, value);
        sprite.layers[0].opacity = value;
        std::string file = sprite.fileData();
        const std::string text = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        EXPECT_NE(file.find("\"opacity\" : \"" + text + "\""), std::string::npos) << file;
        EXPECT_NE(file.find("\"pivot\" : [\n    \"" + text + "\",\n    0.25\n  ]"), std::string::npos) << file;
        PixelSprite back = read(file);
        for (float f : {back.layers[0].opacity, back.pivot.x, back.pixelsPerUnit}) {
            // NaN is unequal to itself, so comparing values, or whole sprites, would fail even
            // after a perfect round trip.
            if (std::isnan(value)) {
                EXPECT_TRUE(std::isnan(f));
            } else {
                EXPECT_EQ(f, value);
            }
        }
        EXPECT_EQ(back.pivot.y, 0.25f);
    }
}

TEST(PixelSprite, BadValuesFailTheWholeRead) {
    // The second text only has to occur somewhere in the message. An empty one matches any
    // message, so those rows check no more than that the read fails.
    const std::pair<const char*, const char*> cases[] = {
        {"[]", "JSON object"},
        {R"({"width": "16"})", "integer"},
        {R"({"width": 1.5})", ""},
        {R"({"frames": {}})", "array"},
        {R"({"frames": [{"duration": "x"}]})", "integer"},
        {R"({"tags": [{"mode": "bounce"}]})", "bounce"},
        {R"({"tags": [{"events": [{"frame": 1}]}]})", "name"},
        {R"({"tags": [{"events": [{"name": "x"}]}]})", "frame"},
        {R"({"layers": [{"blend": "darken"}]})", "darken"},
        {R"({"layers": [{"cels": [["1", 2]]}]})", "string"},
        {R"({"layers": [{"cels": [null]}]})", ""},
        {R"({"pivot": [1]})", "2 elements"},
        {R"({"pixelsPerUnit": "many"})", "number"},
    };
    for (const auto& [text, part] : cases) {
        std::string message = failure(text);
        // Needed beside the search below, because an empty part would also be found in "read", the
        // answer for text that loads.
        EXPECT_NE(message, "read") << text;
        EXPECT_NE(message.find(part), std::string::npos) << text << ": " << message;
    }
    // Cels past the listed frames are dropped, yet still checked.
    EXPECT_NE(failure(R"({"frames": [{}], "layers": [{"cels": [[], [7]]}]})"), "read");
    // Here the text is not even JSON, so only the error type is checked and no wording.
    EXPECT_THROW(read("{"), Error);
}

TEST(PixelSprite, FilesPastTheSizeLimitsFailToRead) {
    const std::string frameLimit = "a sprite has at most 4096 frames; this one has 4097";
    // The limit equals 256 x 256 x 256, so a document of the largest size has room for 256 cels,
    // counted over frames times layers.
    const std::string pixelLimit =
        "a sprite holds at most 16777216 pixel values (frames x layers x width x height)";
    // Listed frames, and frames inferred from a layer's cels.
    EXPECT_EQ(failure(R"({"width": 1, "height": 1, "frames": [)" + repeated("{}", 4097) + "]}"), frameLimit);
    // The limit itself is still allowed; only the frame after it is refused.
    EXPECT_EQ(read(R"({"width": 1, "height": 1, "frames": [)" + repeated("{}", 4096) + "]}").frames.size(), 4096u);
    EXPECT_EQ(failure(R"({"width": 1, "height": 1, "layers": [{"cels": [)" + repeated("[]", 4097) + "]}]}"),
              frameLimit);
    // Layers times full-size cels: 256 fit, 257 do not.
    const std::string big = R"({"width": 256, "height": 256, "frames": [{}], "layers": [)";
    // 256 layers of 65536 values come to exactly 16777216, and one more layer goes over.
    EXPECT_EQ(read(big + repeated("{}", 256) + "]}").layers.size(), 256u);
    EXPECT_EQ(failure(big + repeated("{}", 257) + "]}"), pixelLimit);
    // Inferred frames count against every layer read so far, and later ones.
    const std::string inferred = R"({"width": 256, "height": 256, "layers": [)";
    // 200 layers of one frame would fit, but the last layer raises the count to two frames for all
    // 201 layers, which makes 402 cels.
    EXPECT_EQ(failure(inferred + repeated("{}", 200) + R"(, {"cels": [[], []]}]})"), pixelLimit);
    // Two frames are known from the first layer on, so 129 layers need 258 cels and fail, while
    // 128 layers need 256 and fit.
    EXPECT_EQ(failure(inferred + R"({"cels": [[], []]}, )" + repeated("{}", 128) + "]}"), pixelLimit);
    EXPECT_EQ(read(inferred + R"({"cels": [[], []]}, )" + repeated("{}", 127) + "]}").frames.size(), 2u);
    // Surplus cels past listed frames cost nothing.
    EXPECT_EQ(read(big + R"({"cels": [)" + repeated("[]", 300) + "]}]}").layers[0].cels.size(), 1u);
}

// A new document never holds more frames than its file can be read back
// with: at most 4096, and no more than the pixel-value limit allows one layer.
TEST(PixelSprite, NewDocumentsHoldOnlyFramesTheirFileReadsBackWith) {
    // The count is brought into 1...4096 and then under the pixel limit. For 100 x 100 that is
    // 16777216 / 10000 = 1677.7, so 1677 frames; for 16 x 16 the quotient is 65536 and the cap of
    // 4096 decides. Zero and negative counts give one frame, and the extreme 64-bit counts must
    // not overflow on the way.
    const struct {
        int64_t width, height, frameCount;
        std::size_t frames;
    } cases[] = {
        {1, 1, 4096, 4096},     {1, 1, 4097, 4096}, {16, 16, 1'000'000'000, 4096},
        {256, 256, 256, 256},   {256, 256, 257, 256}, {256, 256, INT64_MAX, 256},
        {100, 100, 2000, 1677}, {8, 8, 0, 1},       {8, 8, INT64_MIN, 1},
    };
    for (const auto& c : cases) {
        const PixelSprite sprite(c.width, c.height, {}, c.frameCount, {}, {0.5f, 0}, 16);
        EXPECT_EQ(sprite.frames.size(), c.frames) << c.width << "x" << c.height << " " << c.frameCount;
        // Reads the written text back, which ties the constructor's cap to the reader's own
        // limits: if one moved without the other, this would fail.
        EXPECT_EQ(read(sprite.fileData()).frames.size(), c.frames) << c.width << "x" << c.height;
    }
}

TEST(PixelSprite, NormalizingCutsAndPadsFlatCels) {
    PixelSprite sprite;
    // Sets the fields directly, past the constructor, so the sizes stay out of range until
    // normalize runs.
    sprite.width = 0;
    sprite.height = 300;
    PixelSprite::Layer layer;
    layer.cels = {{1, 2, 3}};
    sprite.layers = {layer, layer};
    sprite.frames = {{50}, {60}};
    sprite.normalize();
    EXPECT_EQ(sprite.width, 1);
    EXPECT_EQ(sprite.height, 256);
    for (const PixelSprite::Layer& l : sprite.layers) {
        ASSERT_EQ(l.cels.size(), 2u);
        EXPECT_EQ(l.cels[0].size(), 256u);
        // The short cel keeps its values at the front and is filled up with zeros; the second
        // frame, which had no cel, gets a blank one.
        EXPECT_EQ(l.cels[0][2], 3);
        EXPECT_EQ(l.cels[1], PixelSprite::Cel(256, 0));
    }
    sprite.width = 2;
    sprite.height = 1;
    sprite.frames = {{1}};
    sprite.normalize();
    // Cels are cut as flat lists, not row by row. The value 2 was at (0, 1) while the width was 1
    // and is at (1, 0) now that it is 2. The cel of the removed second frame is gone.
    EXPECT_EQ(sprite.layers[0].cels, (std::vector<PixelSprite::Cel>{{1, 2}}));
    PixelSprite empty;
    empty.normalize();
    EXPECT_EQ(empty.frames.size(), 1u);
    ASSERT_EQ(empty.layers.size(), 1u);
    EXPECT_EQ(empty.layers[0].name, "Layer 1");
}

TEST(PixelSprite, ProblemsComeInTheirFixedOrder) {
    // One more colour than a row character can name, which is enough for the first message.
    std::vector<PixelColor> palette(63, PixelColor(0x808080));
    PixelSprite sprite(1, 1, palette, 3, {}, {0.5f, 0}, 16);
    sprite.frames = {{100}, {0}, {-5}};
    sprite.layers[0].name = "a";
    sprite.layers[0].opacity = 2;
    // Copied after the name and opacity are set, so it repeats the name "a" and already has a cel
    // for each of the three frames.
    PixelSprite::Layer second = sprite.layers[0];
    second.opacity = -0.25f;
    // Value 70 means palette entry 69, the number the message uses, since entries count from 0.
    second.cels[1] = {70};
    // This layer must add no message. NaN opacity is not reported, and value 63 points to entry
    // 62, which exists in a palette of 63 colours although no row character can spell it.
    PixelSprite::Layer unsaid = sprite.layers[0];
    unsaid.name = "n";
    unsaid.opacity = std::numeric_limits<float>::quiet_NaN();
    unsaid.cels[0] = {63};
    sprite.layers.push_back(second);
    sprite.layers.push_back(unsaid);
    using Mode = PixelSprite::TagMode;
    // Each tag trips a different check: no name, a repeated name, a range past the end, events
    // outside the range or unnamed, a range that runs backwards, and a start below 0. The "ok"
    // event shows that a sound one stays silent.
    sprite.tags = {
        {"", 0, 0, Mode::loop, {}},
        {"", 0, 0, Mode::loop, {}},
        {"run", 2, 5, Mode::loop, {}},
        {"run", 0, 1, Mode::once, {}},
        {"jump", 1, 2, Mode::loop, {{5, "land"}, {2, ""}, {1, "ok"}, {0, "early"}}},
        {"back", 2, 1, Mode::loop, {}},
        {"low", -1, 0, Mode::loop, {}},
    };
    // Palette comes first, then layers, frames and tags, each in list order. Within a layer or tag
    // a repeated name is reported at its second holder, before the opacity and value checks of
    // that layer. Events follow their own order in the tag, not their frame numbers.
    EXPECT_EQ(sprite.problems(), (std::vector<std::string>{
                                     "the palette has 63 colors; only the first 62 can be used in cel rows",
                                     "layer 'a' opacity 2.0 is outside 0...1",
                                     "two layers are named 'a'",
                                     "layer 'a' opacity -0.25 is outside 0...1",
                                     "layer 'a' uses palette entry 69 but the palette has 63 colors (drawn transparent)",
                                     "frame 1 has duration 0 ms; it needs to be positive",
                                     "frame 2 has duration -5 ms; it needs to be positive",
                                     "a tag has no name",
                                     "a tag has no name",
                                     "two tags are named ''",
                                     "tag 'run' covers frames 2...5 but the sprite has frames 0...2",
                                     "two tags are named 'run'",
                                     "tag 'jump' event 'land' is on frame 5, outside the tag's frames 1...2 (it never fires)",
                                     "tag 'jump' has an event without a name",
                                     "tag 'jump' event 'early' is on frame 0, outside the tag's frames 1...2 (it never fires)",
                                     "tag 'back' covers frames 2...1 but the sprite has frames 0...2",
                                     "tag 'low' covers frames -1...0 but the sprite has frames 0...2",
                                 }));

    // With no colours at all, even the lowest value is past the palette, so the general message
    // and the layer's own both appear.
    PixelSprite bare(1, 1, {}, 1, {}, {0.5f, 0}, 16);
    bare.layers[0].cels[0] = {1};
    EXPECT_EQ(bare.problems(), (std::vector<std::string>{
                                   "the palette is empty: nothing can be drawn",
                                   "layer 'Layer 1' uses palette entry 0 but the palette has 0 colors (drawn transparent)",
                               }));
}

} // namespace sprite_document_test
