/*
 * Checks the text component from its stored JSON form to the vertices built from it. Decoding
 * starts from the defaults and replaces the keys present, and field hints and registration are
 * checked beside it. TextMeshGeometry expands typed line breaks, lays the text out, takes glyph
 * entries from the atlas and writes six vertices a glyph into lists split by atlas page. Layout y
 * grows downward and the text plane's y upward, so the geometry tests watch that flip closely.
 */
#include "EngineText/TextMesh.h"

#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// One font object is shared by the tests, so a test's own atlas lookup asks for the same font that
// the geometry used.
const std::shared_ptr<const Font>& inter() {
    static std::shared_ptr<const Font> font = Font::bundledUI();
    return font;
}

// Gives the decoder's message, or a fixed text that contains none of the tested keys, so an
// unexpected success fails the search for the key. Exceptions of other types pass through and fail
// the test.
std::string decodeFailure(const std::string& json) {
    try {
        AssetJSON::decodeFile<TextMesh>(json);
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "(decoded)";
}

} // namespace

TEST(TextMesh, JSONRoundTripsAllFieldsAndReadsDefaultsFromEmpty) {
    TextMesh defaults = AssetJSON::decodeFile<TextMesh>("{}");
    EXPECT_EQ(defaults, TextMesh{});
    EXPECT_EQ(defaults.text, "Text");
    EXPECT_EQ(defaults.alignment, TextAlignment::center);
    EXPECT_EQ(defaults.verticalAlignment, TextVerticalAlignment::middle);
    EXPECT_EQ(defaults.emissiveColor, vec3(1, 1, 1));
    EXPECT_EQ(defaults.outlineColor, vec3(0, 0, 0));
    EXPECT_EQ(defaults.glowStrength, 1);
    EXPECT_TRUE(defaults.isVisible);

    TextMesh m;
    // The text holds a backslash and the letter n, not a line feed, and must come back from JSON
    // as those two characters.
    m.text = "Open\\nthe gate";
    m.font = "asset:1234";
    m.size = 0.25f;
    m.alignment = TextAlignment::right;
    m.verticalAlignment = TextVerticalAlignment::bottom;
    m.lineSpacing = 1.5f;
    m.maxWidth = 3;
    m.color = {0.5f, 0.25f, 1};
    m.emissiveColor = {1, 0, 0};
    m.emissiveStrength = 4;
    m.opacity = 0.75f;
    m.outlineWidth = 0.05f;
    m.outlineColor = {0, 0, 1};
    m.glowSize = 0.1f;
    m.glowStrength = 2;
    m.doubleSided = true;
    m.billboard = true;
    m.isVisible = false;
    JSONValue tree = AssetJSON::value(m);
    ASSERT_TRUE(tree.isObject());
    // One key for each of the 18 fields set above. A field added to the component changes this
    // number and needs a value here, or the round trip does not cover it.
    EXPECT_EQ(tree.asObject()->size(), 18u);
    EXPECT_EQ(AssetJSON::decodeFile<TextMesh>(AssetJSON::encode(m)), m);
    // Present keys replace only their own field.
    TextMesh partial = AssetJSON::decodeFile<TextMesh>(R"({"size": 2, "alignment": "left"})");
    EXPECT_EQ(partial.size, 2);
    EXPECT_EQ(partial.alignment, TextAlignment::left);
    EXPECT_EQ(partial.text, "Text");
}

TEST(TextMesh, DecodingErrorsNameTheKey) {
    // The names are crossed on purpose: middle exists for vertical alignment alone and center for
    // horizontal alone. The others have a wrong type or too few components.
    for (const char* json : {R"({"size": "big"})", R"({"alignment": "middle"})", R"({"verticalAlignment": "center"})",
                             R"({"color": [1, 1]})", R"({"billboard": 1})"}) {
        std::string failure = decodeFailure(json);
        std::string key = std::string(json).substr(3, std::string(json).find('"', 3) - 3);
        EXPECT_NE(failure.find(key), std::string::npos) << json << ": " << failure;
    }
}

TEST(TextMesh, HintsAndRegistration) {
    FieldHintTable hints = TextMesh::fieldHints();
    // The 18 fields less the three on the next line, which have no hint. The size is checked
    // before the lookups with square brackets, because those insert an empty hint when a key is
    // missing.
    EXPECT_EQ(hints.size(), 15u);
    EXPECT_EQ(hints.count("alignment") + hints.count("verticalAlignment") + hints.count("isVisible"), 0u);
    EXPECT_EQ(hints["text"].tooltip, "Use \\n for a new line");
    // The upper bound passes through a float, and a plain double 0.12 would not compare equal to
    // it.
    EXPECT_EQ(hints["outlineWidth"].range, (std::pair<double, double>{0, double(0.12f)}));
    EXPECT_EQ(hints["size"].step, 0.01);
    EXPECT_TRUE(hints["outlineColor"].color);
    EXPECT_FALSE(hints["outlineColor"].srgb);
    TextMeshComponents::registerComponents();
    // The second call checks that registering twice is harmless.
    TextMeshComponents::registerComponents();
    const ComponentType* type = ComponentRegistry::type("TextMesh");
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->isCodable());
}

TEST(TextMeshGeometry, BoxesFollowAlignmentAndLinesStackDownward) {
    GlyphAtlas atlas(512);
    // A backslash followed by n becomes a line feed wherever it stands. With two backslashes
    // before the n, the first stays and the second joins the n, so doubling does not escape it. A
    // lone backslash at the end is kept.
    EXPECT_EQ(TextMeshGeometry::expandedText("a\\nb\\\\nc\\"), "a\nb\\\nc\\");

    TextMesh one;
    one.text = "Gate";
    // Size 1 matches the component's default, so layout units equal plane units and offsets need
    // no scaling below.
    TextLayout layout("Gate", inter(), 1);
    TextMeshGeometry g(one, inter(), atlas);
    EXPECT_FLOAT_EQ(g.boxMin[0], -layout.width() / 2);
    EXPECT_FLOAT_EQ(g.boxMax[0], layout.width() / 2);
    EXPECT_FLOAT_EQ(g.boxMin[1], -layout.height() / 2);
    EXPECT_FLOAT_EQ(g.boxMax[1], layout.height() / 2);
    EXPECT_EQ(g.glyphCount, 4);
    ASSERT_EQ(g.vertices.size(), 1u);
    EXPECT_EQ(g.vertices[0].size(), 24u);
    // The first glyph's quad: y flips into the plane, corners clockwise from the top left.
    auto info = atlas.info(layout.glyphs()[0].glyph, inter());
    const WorldTextVertex& topLeft = g.vertices[0][0];
    EXPECT_FLOAT_EQ(topLeft.position[0], g.boxMin[0] + info->offset[0]);
    // The glyph's distance down from the top of the layout is subtracted from the top of the box,
    // which turns downward y into upward y.
    EXPECT_FLOAT_EQ(topLeft.position[1], g.boxMax[1] - (layout.glyphs()[0].y + info->offset[1]));
    EXPECT_EQ(topLeft.uv, info->uvMin);
    EXPECT_FLOAT_EQ(g.vertices[0][2].position[1], topLeft.position[1] - info->extent[1]);
    EXPECT_EQ(g.vertices[0][3], topLeft);

    // Backslash-n and a real line feed both make two lines, the second below the first.
    for (const char* text : {"Hello\\nWorld", "Hello\nWorld"}) {
        TextMesh two;
        two.text = text;
        // Top alignment hangs the box below the origin, so its upper edge is 0 and the lines have
        // negative y.
        two.verticalAlignment = TextVerticalAlignment::top;
        TextMeshGeometry lines(two, inter(), atlas);
        EXPECT_FLOAT_EQ(lines.boxSize()[1], 2 * inter()->lineHeight()) << text;
        EXPECT_EQ(lines.boxMax[1], 0);
        EXPECT_EQ(lines.glyphCount, 10);
        // Vertex 30 is the first corner of the sixth glyph, the W, after five glyphs of six
        // vertices.
        EXPECT_LT(lines.vertices[0][30].position[1], lines.vertices[0][0].position[1]);
    }

    // A wrap width fixes the box whatever the lines; right alignment ends at 0.
    TextMesh wrapped;
    wrapped.text = "a few short words";
    wrapped.maxWidth = 3;
    wrapped.alignment = TextAlignment::right;
    wrapped.size = 0.5f;
    TextMeshGeometry box(wrapped, inter(), atlas);
    // The box is the full wrap width of 3, not scaled by the size of 0.5, and runs from -3 to 0.
    EXPECT_EQ(box.boxMin[0], -3);
    EXPECT_EQ(box.boxMax[0], 0);

    // Spaces only: no quads, one line of height; size 0 lays out at 0.0001.
    TextMesh spaces;
    spaces.text = "   ";
    spaces.verticalAlignment = TextVerticalAlignment::bottom;
    TextMeshGeometry blank(spaces, inter(), atlas);
    EXPECT_EQ(blank.glyphCount, 0);
    EXPECT_TRUE(blank.vertices.empty());
    // The line keeps its height although its trailing spaces are dropped, so the box of blank text
    // does not collapse.
    EXPECT_FLOAT_EQ(blank.boxSize()[1], inter()->lineHeight());
    EXPECT_EQ(blank.boxMin[1], 0);
    TextMesh tiny;
    tiny.size = 0;
    EXPECT_FLOAT_EQ(TextMeshGeometry(tiny, inter(), atlas).boxSize()[1], 0.0001f * inter()->lineHeight());
}

TEST(TextMeshGeometry, GlyphsOnTwoPagesGiveTwoListsOfWholeQuads) {
    GlyphAtlas atlas(64);  // one glyph per page
    TextMesh m;
    m.text = "AB";
    TextMeshGeometry g(m, inter(), atlas);
    ASSERT_EQ(g.vertices.size(), 2u);
    // A glyph's six vertices must stay in one list, since their texture coordinates refer to a
    // single page.
    for (const auto& list : g.vertices) EXPECT_EQ(list.size() % 6, 0u);
    EXPECT_EQ(g.vertices[0].size() + g.vertices[1].size(), 12u);
    EXPECT_EQ(g.glyphCount, 2);
}
