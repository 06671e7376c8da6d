/*
 * Checks the name tables for keys and mouse buttons, the split of keys into modifiers and text
 * keys, the rule that routes a key press during text entry, and the set types for modifiers and
 * keys. The tests share no state. Names and totals are literal, so adding a key means updating 97,
 * and also 8 or 64 if it is a modifier or types text.
 */
#include "EngineCore/Input/Key.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(Key, NamesRoundTripAndAreExact) {
    ASSERT_EQ(allKeys().size(), 97u);
    for (Key k : allKeys()) EXPECT_EQ(keyFromName(name(k)), k) << name(k);
    EXPECT_EQ(name(Key::delete_), "delete");
    EXPECT_EQ(name(Key::rightSuper), "rightSuper");
    EXPECT_EQ(keyFromName("escape"), Key::escape);
    EXPECT_EQ(keyFromName("numpad5"), Key::numpad5);
    // Lookup is exact: case and surrounding spaces matter, and the enumerator spelling delete_ is
    // not a name, because that key is called "delete".
    for (const char* bad : {"Escape", " escape", "escape ", "", "delete_", "num10"})
        EXPECT_FALSE(keyFromName(bad)) << bad;
    EXPECT_EQ(mouseButtonFromName("middle"), MouseButton::middle);
    EXPECT_FALSE(mouseButtonFromName("Left"));
}

TEST(Key, ModifierAndTextPartition) {
    int modifiers = 0, typing = 0;
    for (Key k : allKeys()) {
        modifiers += isModifier(k);
        typing += producesText(k);
        EXPECT_FALSE(isModifier(k) && producesText(k)) << name(k);
    }
    // With no key in both groups, 97 - 8 - 64 leaves 25 keys in neither, such as enter and f1.
    EXPECT_EQ(modifiers, 8);
    // 26 letters, 10 digits, space, 11 punctuation keys, 16 keypad keys.
    EXPECT_EQ(typing, 64);
    for (Key k : {Key::grave, Key::slash, Key::numpadEqual, Key::space, Key::num9}) EXPECT_TRUE(producesText(k));
    for (Key k : {Key::enter, Key::escape, Key::tab, Key::backspace, Key::f1, Key::delete_, Key::down})
        EXPECT_FALSE(producesText(k)) << name(k);
}

TEST(KeyEvent, RoutingDuringTextEntry) {
    using M = KeyModifiers;
    // Control alone routes c as a key, but adding Alt cancels that, while Command still routes
    // with Alt held. Enter and f5 need no modifier, and leftShift is not routed even with Control
    // or Command.
    struct Case {
        Key key;
        KeyModifiers modifiers;
        bool routed;
    } cases[] = {
        {Key::c, M::control, true},
        {Key::c, {M::control, M::alt}, false},
        {Key::c, {M::command, M::alt}, true},
        {Key::c, M::shift, false},
        {Key::c, M::alt, false},
        {Key::c, M(), false},
        {Key::enter, M(), true},
        {Key::f5, M::shift, true},
        {Key::leftShift, M(), false},
        {Key::leftShift, M::control, false},
        {Key::leftShift, M::command, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyEvent::isRoutedAsKey(c.key, c.modifiers), c.routed)
            << name(c.key) << " " << int(c.modifiers.rawValue);
}

TEST(KeyModifiers, BitsAndSetAlgebra) {
    using M = KeyModifiers;
    // 9 is 8 + 1, so shift and command occupy bits 0 and 3 between them.
    EXPECT_EQ((M{M::shift, M::command}).rawValue, 9);
    // Menu shortcuts use Control on Linux.
    EXPECT_EQ(M::shortcut, M::control);
    M m{M::shift, M::alt};
    EXPECT_TRUE(m.contains(M::alt));
    EXPECT_FALSE(m.contains({M::alt, M::control}));
    EXPECT_TRUE(M(M::alt).isSubset(m));
    EXPECT_TRUE(m.isDisjoint(M::command));
    // alt is in both sets and cancels out, which leaves shift and control.
    EXPECT_EQ(m.symmetricDifference({M::alt, M::control}), (M{M::shift, M::control}));
    m.subtract(M::shift);
    EXPECT_EQ(m, M::alt);
    m.remove(M::alt);
    EXPECT_TRUE(m.isEmpty());
}

TEST(EnumSet, InsertEraseAndOrderedIteration) {
    KeySet keys{Key::rightSuper, Key::a, Key::f12};
    EXPECT_FALSE(keys.insert(Key::a));
    EXPECT_TRUE(keys.insert(Key::num0));
    std::vector<Key> seen(keys.begin(), keys.end());
    // Iteration follows the order of the keys, not of insertion: rightSuper went in first and
    // comes out last.
    EXPECT_EQ(seen, (std::vector<Key>{Key::a, Key::num0, Key::f12, Key::rightSuper}));
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_TRUE(keys.erase(Key::rightSuper));
    EXPECT_FALSE(keys.erase(Key::rightSuper));
    EXPECT_EQ(keys.minus(KeySet{Key::a}), (KeySet{Key::num0, Key::f12}));
    keys.clear();
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(keys.begin(), keys.end());
}
