#include "WindowTestSupport.h"

using namespace quarn;
using namespace quarn::test;

namespace {

class TextInputTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        input.startTextInput({10, 20, 2, 16});
        frame();
        ASSERT_TRUE(SDL_IsTextInputActive());
    }
};

} // namespace

TEST_F(TextInputTest, TypedTextCommitsAndEditingKeysArriveAsKeys) {
    key(SDL_SCANCODE_H, true);
    text("h");
    key(SDL_SCANCODE_I, true);
    text("i");
    key(SDL_SCANCODE_BACKSPACE, true);
    text("é!");
    frame();
    ASSERT_EQ(input.textEvents().size(), 3u);
    EXPECT_EQ(input.textEvents()[0], TextInputEvent::text("hi"));
    EXPECT_EQ(input.textEvents()[1], TextInputEvent::key({Key::backspace, KeyModifiers(), false}));
    EXPECT_EQ(input.textEvents()[2], TextInputEvent::text("é!"));
    // Typing keys are not held while text is entered.
    EXPECT_FALSE(input.isDown(Key::h));
}

TEST_F(TextInputTest, ChordsRouteAsKeysOrTypeNothing) {
    struct Case {
        Uint16 mod;
        bool keyEvent;
        bool typed;
    };
    const Case cases[] = {
        {KMOD_NONE, false, true},
        {KMOD_LSHIFT, false, true},
        {KMOD_LALT, false, true},              // the input method types what alt makes
        {KMOD_LCTRL, true, false},
        {KMOD_LGUI, true, false},
        {KMOD_LCTRL | KMOD_LALT, false, false}, // neither a key nor text
    };
    for (const auto& c : cases) {
        key(SDL_SCANCODE_A, true, c.mod);
        text("a");
        key(SDL_SCANCODE_A, false, c.mod);
        frame();
        EXPECT_EQ(input.keyEvents().size(), c.keyEvent ? 1u : 0u) << "mod " << c.mod;
        EXPECT_EQ(input.committedText(), c.typed ? "a" : "") << "mod " << c.mod;
    }
}

TEST_F(TextInputTest, CompositionSelectionBecomesCharacterOffsets) {
    struct Case {
        std::string marked;
        int start, length;
        IndexRange selection;
    };
    const Case cases[] = {
        {"にほんご", 1, 2, {1, 3}},
        {"😀a", 1, 0, {1, 1}},  // code point 1 is UTF-16 offset 2
        {"😀a", 0, 1, {0, 1}},
        {"ab", 5, 3, {2, 2}},   // past the end: clamped
        {"ab", -1, 0, {2, 2}},  // no selection: caret at the end
    };
    for (const auto& c : cases) {
        editing(c.marked, c.start, c.length);
        frame();
        ASSERT_TRUE(input.composition()) << c.marked;
        EXPECT_EQ(*input.composition(), (Composition{c.marked, c.selection})) << c.marked << " " << c.start;
    }

    // During a composition every key goes to the input method.
    key(SDL_SCANCODE_RETURN, true);
    key(SDL_SCANCODE_A, true, KMOD_LCTRL);
    frame();
    EXPECT_TRUE(input.keyEvents().empty());

    text("日本語");
    frame();
    EXPECT_FALSE(input.composition());
    EXPECT_EQ(input.committedText(), "日本語");

    // An empty composition cancels it.
    editing("か", 1, 0);
    editing("", 0, 0);
    frame();
    EXPECT_FALSE(input.composition());
    EXPECT_TRUE(input.textEvents().empty());
}

TEST_F(TextInputTest, LongCompositionsArriveWhole) {
    std::string marked;
    for (int i = 0; i < 20; ++i) marked += "漢";
    SDL_Event e{};
    e.type = SDL_TEXTEDITING_EXT;
    e.editExt.windowID = windowID();
    e.editExt.text = SDL_strdup(marked.c_str());
    e.editExt.start = 20;
    push(e);
    frame();
    ASSERT_TRUE(input.composition());
    EXPECT_EQ(input.composition()->text, marked);
    EXPECT_EQ(input.composition()->selection, (IndexRange{20, 20}));
}

TEST_F(TextInputTest, StoppingTextInputTurnsOffSdlText) {
    editing("か", 1, 0);
    frame();
    input.stopTextInput();
    frame();
    EXPECT_FALSE(SDL_IsTextInputActive());
    text("x");
    frame();
    EXPECT_TRUE(input.textEvents().empty());
    // Keys are game keys again.
    key(SDL_SCANCODE_X, true);
    frame();
    EXPECT_TRUE(input.isDown(Key::x));
}
