/*
 * Checks the saved JSON form of a dock layout from text to a live dock space and back. Decoding is
 * tested first, both for the key at which bad input fails and for what is tolerated, then
 * encoding, then restoring into a DockRig whose space repairs the arrangement. Decoding judges
 * only the form of the data; unknown or repeated panel ids and stale actives pass it and are dealt
 * with by restoreLayout.
 */
#include "DockRig.h"

#include "EngineScene/JSON/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;
using namespace quarn::test;

namespace {

// path joins the keys and array indices with dots, as in "floating.0.frame". It is empty when the
// document itself is at fault.
struct LayoutFailure {
    std::string description, path;
};

// Turns a decoding exception into a value that a table can compare. It returns nullopt when the
// text decodes, and any other exception type passes through and fails the test.
std::optional<LayoutFailure> layoutFailureOf(std::string_view json) {
    try {
        DockLayout::decode(json);
    } catch (const DecodingError& e) {
        // Falls back to what() so that a failure printed by the table still has some text when the
        // error carries no description.
        return LayoutFailure{e.debugDescription.empty() ? e.what() : e.debugDescription, codingPathText(e.codingPath)};
    } catch (const JSONValueParser::ParseError& e) {
        // A syntax error comes before there are keys to point at, so it gets a fixed description
        // and an empty path.
        return LayoutFailure{"parse", ""};
    }
    return std::nullopt;
}

} // namespace

TEST(DockLayout, BadFilesFailAtTheirKey) {
    struct Case {
        const char* json;
        std::string description, path;
    };
    // An empty description means that only the path is checked. A number too large for its type is
    // reported at its own place: 1e39 exceeds what a float can hold, so the third frame entry
    // fails at "floating.0.frame.2". A missing key is reported at the object that lacks it, which
    // is why a split without children fails at "root".
    const std::vector<Case> cases = {
             {R"({"root": {"split": "Horizontal", "children": []}})", "split must be horizontal or vertical",
              "root.split"},
             {R"({"floating": [{"frame": [0, 0, 10], "tabs": []}]})", "frame needs [x, y, width, height]",
              "floating.0.frame"},
             {R"({"floating": [{"frame": [0, 0, 10, 10, 5], "tabs": []}]})", "frame needs [x, y, width, height]",
              "floating.0.frame"},
             {R"({"floating": [{"frame": [0, 0, 1e39, 10], "tabs": []}]})", "", "floating.0.frame.2"},
             {R"({"floating": [{"frame": [0, "nan", 10, 10], "tabs": []}]})", "", "floating.0.frame"},
             {R"({"root": {"split": "vertical", "fractions": [0.5, 1e39], "children": []}})", "", "root.fractions.1"},
             {R"({"version": 1.5})", "", "version"},
             {R"({"version": 1e20})", "", "version"},
             {R"({"root": {"split": "vertical", "fractions": [0.5]}})", "", "root"},
             {R"({"root": {"active": "A"}})", "", "root"},
             {R"({"floating": [{"frame": [0, 0, 10, 10]}]})", "", "floating.0"},
             {R"({"floating": [{"tabs": ["A"]}]})", "", "floating.0"},
             {R"({"root": {"tabs": "A"}})", "", "root.tabs"},
             {R"({"root": []})", "", "root"},
             {R"([1])", "", ""},
             {R"({"root": )", "parse", ""},
    };
    for (const Case& c : cases) {
        const std::optional<LayoutFailure> f = layoutFailureOf(c.json);
        // Stops the test here, because the checks below dereference f.
        ASSERT_TRUE(f) << c.json;
        if (!c.description.empty()) {
            EXPECT_EQ(f->description, c.description) << c.json;
        }
        EXPECT_EQ(f->path, c.path) << c.json << ": " << f->description;
    }
    // Nesting past the limit is an error, not a deep walk.
    std::string deep;
    // A round opens an object and an array, so 2000 rounds nest about 4000 levels deep.
    for (int i = 0; i < 2000; ++i) deep += R"({"split": "vertical", "children": [)";
    EXPECT_TRUE(layoutFailureOf(R"({"root": )" + deep));
}

TEST(DockLayout, WhatIsReadAndWhatIsIgnored) {
    EXPECT_EQ(DockLayout::decode("{}"), DockLayout());
    // A null value reads the same as an absent key, and a key the format does not know is skipped.
    EXPECT_EQ(DockLayout::decode(R"({"version": null, "root": null, "floating": null, "extra": [1]})"), DockLayout());
    // The null split makes this node a group of tabs, so its children entry is not looked at,
    // although 3 would be the wrong type for it.
    const DockLayout read = DockLayout::decode(
             R"({"version": 7, "root": {"split": null, "tabs": ["A"], "children": 3},
                 "floating": [{"frame": [1, 2, 300, 200], "tabs": ["B", "C"], "active": "C"}]})");
    EXPECT_EQ(read.version, 7);
    EXPECT_EQ(read.root, (DockLayout::Node{DockLayout::Tabs{{"A"}, std::nullopt}}));
    EXPECT_EQ(read.floating, (std::vector<DockLayout::Floating>{{{1, 2, 300, 200}, {"B", "C"}, "C"}}));
    // Ids come from the tree first and then from the floats, in the order they are written.
    EXPECT_EQ(read.panelIDs(), (Ids{"A", "B", "C"}));
}

TEST(DockLayout, WritingSortsKeysAndRefusesNumbersItCannotWrite) {
    DockLayout empty;
    const std::string text = empty.jsonData();
    // A layout without a tree leaves the key out rather than writing null.
    EXPECT_EQ(text.find("\"root\""), std::string::npos);
    EXPECT_LT(text.find("\"floating\""), text.find("\"version\""));

    // Covers a nested split, a group without an active panel, and a float with a negative,
    // fractional origin. The fractions and coordinates are exact in binary, so the round trip can
    // be compared with plain equality.
    DockLayout layout(DockLayout::Node{DockLayout::Split{
                               Axis::horizontal,
                               {0.25f, 0.75f},
                               {DockLayout::Node{DockLayout::Tabs{{"A", "B"}, "B"}},
                                DockLayout::Node{DockLayout::Split{Axis::vertical,
                                                                   {0.5f, 0.5f},
                                                                   {DockLayout::Node{DockLayout::Tabs{{"C"}, "C"}},
                                                                    DockLayout::Node{DockLayout::Tabs{{"D"}, {}}}}}}}}},
                      {{{-5.5f, 3, 320, 240}, {"E"}, "E"}});
    const std::string full = layout.jsonData();
    const size_t floating = full.find("\"floating\""), root = full.find("\"root\""), version = full.find("\"version\"");
    EXPECT_LT(floating, root);
    EXPECT_LT(root, version);
    EXPECT_EQ(DockLayout::decode(full), layout);

    DockLayout bad = layout;
    // JSON has no notation for NaN or infinity, so writing has to throw instead of producing text
    // that could not be read back.
    std::get<DockLayout::Split>(bad.root->value).fractions[0] = std::nanf("");
    EXPECT_THROW(bad.jsonData(), DockLayoutError);
    // Starts again from the good layout, so the infinite width is the only reason left to throw.
    bad = layout;
    bad.floating[0].frame.width = INFINITY;
    EXPECT_THROW(bad.jsonData(), DockLayoutError);
}

TEST(DockLayout, RestoringKeepsRegisteredIdsOnceAndRepairsActives) {
    struct Case {
        const char* what;
        const char* json;
        std::string shape;
    };
    // Restoring keeps the first place that names an id. In the twice-named case B stays in the
    // left group, the right group loses its active panel and falls back to C, and the float keeps
    // only D. Fractions are scaled to a sum of one, so [1, 1] becomes 0.5 and 0.5. Groups left
    // empty vanish, and a split left with one child is replaced by that child, which keeps its own
    // axis and fractions.
    const std::vector<Case> cases = {
             {"nothing", "{}", "-"},
             {"no fractions", R"({"root": {"split": "vertical", "children": [{"tabs": ["A"]}, {"tabs": ["B"]}, {"tabs": ["C"]}]}})",
              "v(0.333333 [A*] | 0.333333 [B*] | 0.333333 [C*])"},
             {"only unknown ids", R"({"root": {"tabs": ["X", "Y"]}})", "-"},
             {"a split left with one child", R"({"root": {"split": "horizontal", "fractions": [0.2, 0.8],
                 "children": [{"tabs": ["X"]}, {"split": "vertical", "fractions": [0.5, 0.5],
                 "children": [{"tabs": ["A"]}, {"tabs": ["B"]}]}]}})",
              "v(0.5 [A*] | 0.5 [B*])"},
             {"an id named twice", R"({"root": {"split": "horizontal", "fractions": [1, 1],
                 "children": [{"tabs": ["A", "B"], "active": "B"}, {"tabs": ["B", "C"], "active": "B"}]},
                 "floating": [{"frame": [0, 0, 9, 9], "tabs": ["C", "A", "D"], "active": "A"}]})",
              "h(0.5 [A B*] | 0.5 [C*]) / [D*]"},
             {"an empty float", R"({"floating": [{"frame": [0, 0, 9, 9], "tabs": []}, {"frame": [1, 1, 9, 9], "tabs": ["E"]}]})",
              "- / [E*]"},
    };
    for (const Case& c : cases) {
        DockRig r;
        // Opens two panels first, so that cases which do not name them also show that restoring
        // closes what was open.
        r.space->dock("A", DockPositions::Edge{DockEdge::left, 0.5f});
        r.space->dock("D", DockPositions::Floating{{1, 1, 200, 200}});
        r.told.clear();
        r.space->restoreLayout(DockLayout::decode(c.json));
        EXPECT_EQ(dockShape(*r.space), c.shape) << c.what;
        // Restoring is the host's own act and is not reported back to it.
        EXPECT_TRUE(r.told.empty()) << c.what;
        EXPECT_EQ(r.space->activeNode(), nullptr) << c.what;
        // Panels that the layout leaves out are closed but stay registered.
        EXPECT_EQ(r.space->panels().size(), 5u) << c.what;
        // The repaired arrangement has to survive another trip through text unchanged, including
        // thirds that are not exact in binary.
        const DockLayout again = DockLayout::decode(r.space->currentLayout().jsonData());
        EXPECT_EQ(again, r.space->currentLayout()) << c.what;
        EXPECT_EQ(r.space->openPanelIDs(), again.panelIDs()) << c.what;
    }
}
