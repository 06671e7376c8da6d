/*
 * Checks the plain values the UI passes around: input events, cursor shapes, accessibility roles
 * and accessibility items. No context or widget tree takes part; the tests build values, compare
 * them and look up names. Small case tables drive the cursor and key mappings, so another mapping
 * needs just another row.
 */
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineUI/UIAccessibility.h"
#include "EngineUI/UIEvent.h"

#include <gtest/gtest.h>

#include <set>

using namespace quarn;

// Equality needs the same variant case and the same payload. Down and up carry an identical
// PointerEvent here and still differ, while one changed field, such as a click count of 2 instead
// of 1, is enough to separate two downs.
TEST(UIEvent, EqualityComparesTheCaseAndTheWholePayload) {
    PointerEvent press{{10, 20}, MouseButton::left, KeyModifiers::shift, 1};
    PointerEvent second = press;
    second.clickCount = 2;
    EXPECT_NE(UIEvent(UIPointerDown{press}), UIEvent(UIPointerDown{second}));
    EXPECT_NE(UIEvent(UIPointerDown{press}), UIEvent(UIPointerUp{press}));
    EXPECT_EQ(UIEvent(UIPointerDrag{press}), UIEvent(UIPointerDrag{press}));
    EXPECT_NE(UIEvent(UIScroll{{0, 1}, {5, 5}}), UIEvent(UIScroll{{0, 1}, {6, 5}}));
    EXPECT_NE(UIEvent(UIKeyPress{{Key::a, {}, false}}), UIEvent(UIKeyPress{{Key::a, {}, true}}));
    EXPECT_EQ(UIEvent(UIText{"é"}), UIEvent(UIText{"é"}));
}

TEST(UICursor, MapsOntoTheWindowsShapes) {
    struct Case {
        UICursor cursor;
        CursorShape shape;
    } cases[] = {{UICursor::arrow, CursorShape::arrow},
                 {UICursor::pointingHand, CursorShape::pointingHand},
                 {UICursor::resizeLeftRight, CursorShape::resizeHorizontal},
                 {UICursor::resizeUpDown, CursorShape::resizeVertical},
                 {UICursor::resizeDiagonal, CursorShape::resizeDiagonal},
                 {UICursor::resizeAntiDiagonal, CursorShape::resizeAntiDiagonal},
                 {UICursor::move, CursorShape::move}};
    for (const Case& c : cases) EXPECT_EQ(cursorShape(c.cursor), c.shape) << int(c.cursor);
    // The entry at index 3 has the value 3, so the array order and the enum numbering agree there.
    EXPECT_EQ(int(allNavDirections[3]), 3);
}

TEST(UIAccessibility, RolesReadOnlyTheirCaseNamesAndFourteenAreInteractive) {
    EXPECT_EQ(accessibilityRoleFromName("checkbox"), UIAccessibilityRole::checkbox);
    for (const char* text : {"Checkbox", "check box", "", "images"})
        EXPECT_EQ(accessibilityRoleFromName(text), std::nullopt) << text;
    std::set<std::string_view> interactive;
    for (UIAccessibilityRole role : allAccessibilityRoles) {
        // The round trip through name() fails if two roles share a name or one lacks a reading.
        EXPECT_EQ(accessibilityRoleFromName(name(role)), role);
        if (isInteractive(role)) interactive.insert(name(role));
    }
    EXPECT_EQ(interactive, (std::set<std::string_view>{"button", "checkbox", "radioButton", "toggle", "slider",
                                                        "textField", "numberField", "dropdown", "menuItem",
                                                        "listItem", "treeItem", "tab", "header", "colorWell"}));
    EXPECT_EQ(name(allAccessibilityRoles.back()), "image");
    EXPECT_EQ(AssetJSON::decodeFile<UIAccessibilityRole>(AssetJSON::encode(UIAccessibilityRole::progressBar)),
              UIAccessibilityRole::progressBar);
}

TEST(UIAccessibility, ItemKindsAndEquality) {
    struct Case {
        const char* key;
        const char* kind;
    } cases[] = {{"row:12", "row"}, {"row:12:3", "row"}, {":tab", "tab"}, {"", ""}, {"::", "::"}, {"header", "header"}};
    // The kind is the first non-empty piece between colons: "row:12:3" gives "row" and ":tab"
    // gives "tab". A key with no such piece, like "::", is its own kind.
    for (const Case& c : cases) {
        UIAccessibilityItem item;
        item.key = c.key;
        EXPECT_EQ(item.kind(), c.kind) << c.key;
    }
    UIAccessibilityItem a;
    a.key = "tab:1";
    a.role = UIAccessibilityRole::tab;
    a.label = "Scene";
    UIAccessibilityItem b = a;
    b.tooltip = "Scene view";
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.isEnabled);
    EXPECT_EQ(a.value, std::nullopt);
}
