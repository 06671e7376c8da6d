// The UI driven end to end: a real window on the private test display, SDL
// events through SDL's queue, the window's event pump into `Input`, then the
// context's update.
#include "ProbeWidget.h"

#include "EngineBackendsTests/WindowTestSupport.h"
#include "EngineCore/Input/Input.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Fields/TextField.h"

using namespace quarn;
using namespace quarn::test;

namespace {

// A probe that asks for text input, so focusing it should switch the platform's text input on.
class TextBox final : public Probe {
public:
    using Probe::Probe;
    bool wantsTextInput() const override { return true; }
};

/// The backend tests' window fixture with a context updated every frame.
class UIWindowTest : public WindowTest {
protected:
    // The in-memory clipboard keeps tests off the display's clipboard; a test that needs the real
    // one swaps it in itself.
    void SetUp() override {
        WindowTest::SetUp();
        context->setClipboard(std::make_shared<MemoryClipboard>());
    }

    // The base frame comes first so that the update sees events pushed since the last one. Time
    // step, size and scale are fixed, which lets tests use window coordinates as UI coordinates.
    void frame() {
        WindowTest::frame();
        context->update(input, 1.0f / 60, {640, 480}, 1);
    }
    // Press and release are queued together and handled in a single frame, so widgets must not
    // need an update between them. The warp makes the real pointer agree with the position in the
    // events.
    void click(int x, int y) {
        SDL_WarpMouseInWindow(window->sdlWindow(), x, y);
        for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
            SDL_Event e{};
            e.type = type;
            e.button.windowID = windowID();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            push(e);
        }
        frame();
    }
    // Sets just the left and top anchors; with the other two unset, the widget's own size decides
    // its extent.
    std::shared_ptr<Probe> place(std::shared_ptr<Probe> w, float x, float y) {
        w->setStyle(LayoutStyle{.position = AbsolutePosition{{x, y, std::nullopt, std::nullopt}}});
        context->root()->addChild(w);
        return w;
    }

    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
};

} // namespace

TEST_F(UIWindowTest, AClickReachesAButtonAndEmptySpaceGoesToTheGame) {
    std::vector<std::string> got;
    auto button = place(probe("button", {100, 40}), 20, 20);
    button->onEvent = [&](Probe&, const UIEvent& e) {
        if (std::holds_alternative<UIPointerDown>(e)) got.push_back("down");
        if (std::holds_alternative<UIPointerUp>(e)) got.push_back("up");
        return !std::holds_alternative<UIPointerMove>(e);
    };
    // Inside the button, which covers x from 20 to 120 and y from 20 to 60.
    click(50, 30);
    EXPECT_EQ(got, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(context->wantsPointer());
    EXPECT_EQ(context->hoveredWidget(), button);

    SDL_WarpMouseInWindow(window->sdlWindow(), 400, 300);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = windowID();
    press.button.button = SDL_BUTTON_LEFT;
    press.button.state = SDL_PRESSED;
    push(press);
    frame();
    EXPECT_TRUE(context->gameOwnsPointer());
    EXPECT_FALSE(context->wantsPointer());
    // Still the two events of the first click, so the press on empty space never reached the
    // button.
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(UIWindowTest, AFocusedTextWidgetStartsTextInputAndReceivesTypedAndComposedText) {
    std::vector<std::string> typed;
    auto box = std::make_shared<TextBox>("box", Widget::Size{200, 30});
    box->focusable = true;
    box->onEvent = [&](Probe&, const UIEvent& e) {
        if (const auto* t = std::get_if<UIText>(&e)) typed.push_back(t->text);
        return std::holds_alternative<UIText>(e) || std::holds_alternative<UIPointerDown>(e);
    };
    place(box, 40, 60);
    // At scale 1 the box's layout rectangle and the text input rectangle have the same numbers,
    // which the comparison below relies on.
    context->setUiScale(1);
    click(60, 70);
    ASSERT_EQ(context->focusedWidget(), box);
    EXPECT_TRUE(input.isTextInputActive());
    EXPECT_EQ(input.textInputRect(), (TextInputRect{40, 60, 200, 30}));
    // The update only records the request in Input. SDL's own state is checked after one more
    // frame, because the window's part of a frame runs before the update.
    frame();
    EXPECT_TRUE(SDL_IsTextInputActive());

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = windowID();
    // A two-byte UTF-8 character, to show that text passes through whole.
    SDL_strlcpy(text.text.text, "h\xc3\xa9", sizeof text.text.text);
    push(text);
    SDL_Event editing{};
    editing.type = SDL_TEXTEDITING;
    editing.edit.windowID = windowID();
    SDL_strlcpy(editing.edit.text, "ka", sizeof editing.edit.text);
    editing.edit.start = 2;
    editing.edit.length = 0;
    push(editing);
    frame();
    // The composed "ka" is kept by the context and is not delivered as typed text.
    EXPECT_EQ(typed, (std::vector<std::string>{"h\xc3\xa9"}));
    ASSERT_TRUE(context->composition());
    EXPECT_EQ(context->composition()->text, "ka");

    // Needs two frames: the first update withdraws the request, and the next frame passes that on
    // to SDL.
    context->focus(nullptr, false);
    frame();
    frame();
    EXPECT_FALSE(input.isTextInputActive());
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_EQ(context->composition(), std::nullopt);
}

TEST_F(UIWindowTest, NumLockDoesNotStopSpaceFromActivatingAFocusedButton) {
    int actions = 0;
    auto button = std::make_shared<Button>("Play", Button::Role::normal, "play", [&] { ++actions; });
    button->setStyle(LayoutStyle{.position = AbsolutePosition{{20, 20, std::nullopt, std::nullopt}}});
    context->root()->addChild(button);
    frame();
    context->focus(button, true);
    ASSERT_EQ(context->focusedWidget(), button);
    // Num Lock and Caps Lock are locks, not held modifiers, so the press must count as a bare
    // Space.
    key(SDL_SCANCODE_SPACE, true, KMOD_NUM | KMOD_CAPS);
    key(SDL_SCANCODE_SPACE, false, KMOD_NUM | KMOD_CAPS);
    frame();
    EXPECT_EQ(actions, 1);
    // Shift held, or an auto-repeat, does not activate it.
    key(SDL_SCANCODE_SPACE, true, KMOD_NUM | KMOD_LSHIFT);
    // The count checked at the end is still 1, covering both this Shift press and the repeated
    // Return.
    key(SDL_SCANCODE_SPACE, false, KMOD_NUM | KMOD_LSHIFT);
    frame();
    key(SDL_SCANCODE_RETURN, true, KMOD_NUM, true);
    frame();
    EXPECT_EQ(actions, 1);
}

TEST_F(UIWindowTest, ATextFieldTypesComposesAndUsesTheSystemClipboard) {
    // Replaces the in-memory clipboard from SetUp, since this test reads and writes through SDL
    // directly.
    context->setClipboard(std::make_shared<SystemClipboard>());
    std::vector<std::string> changes;
    auto field = std::make_shared<TextField>("", "", "field", [&](const std::string& t) { changes.push_back(t); });
    // "hello world" has 11 characters, so the field keeps the first 8, "hello wo", and reports the
    // text already cut.
    field->setMaxLength(8);
    field->setStyle(LayoutStyle{.position = AbsolutePosition{{40, 60, std::nullopt, std::nullopt}}});
    context->root()->addChild(field);
    click(60, 70);
    ASSERT_EQ(context->focusedWidget(), field);
    frame();
    EXPECT_TRUE(SDL_IsTextInputActive());

    text("hello world");
    frame();
    EXPECT_EQ(field->text(), "hello wo");
    EXPECT_EQ(changes, std::vector<std::string>{"hello wo"});
    // The input method sits at the caret, after the text.
    const UIRect caret = field->textInputCaretRect();
    EXPECT_EQ(input.textInputRect().x, caret.x);
    // The field starts at x = 40, so a caret beyond 48 has moved along with the text.
    EXPECT_GT(caret.x, 48);

    // Home puts the caret before the text, so the composition below must appear in front of it.
    key(SDL_SCANCODE_HOME, true);
    key(SDL_SCANCODE_HOME, false);
    frame();
    editing("ka", 0, 2);
    frame();
    ASSERT_TRUE(context->composition());
    // Marked text shows in the display string only; the field's text stays as it was until the
    // input method commits.
    EXPECT_EQ(field->display().text, "kahello wo");
    EXPECT_EQ(field->text(), "hello wo");
    // The input method gives its marked text up; keys reach the field again.
    editing("", 0, 0);
    frame();
    EXPECT_FALSE(context->composition());

    // Both shortcuts are queued for one frame, so they must be handled in order: the copy depends
    // on the selection made just before.
    key(SDL_SCANCODE_A, true, KMOD_LCTRL);
    key(SDL_SCANCODE_A, false, KMOD_LCTRL);
    key(SDL_SCANCODE_C, true, KMOD_LCTRL);
    key(SDL_SCANCODE_C, false, KMOD_LCTRL);
    frame();
    char* raw = SDL_GetClipboardText();
    EXPECT_STREQ(raw, "hello wo");
    // SDL allocates the returned string, and the caller must free it with SDL_free.
    SDL_free(raw);

    // The selection from Ctrl+A still stands, so the paste replaces everything. The line break
    // becomes a space and the limit of 8 applies: "pasted line" is cut to "pasted l".
    ASSERT_EQ(SDL_SetClipboardText("pasted\nline"), 0);
    key(SDL_SCANCODE_V, true, KMOD_LCTRL);
    key(SDL_SCANCODE_V, false, KMOD_LCTRL);
    frame();
    EXPECT_EQ(field->text(), "pasted l");
    EXPECT_EQ(changes.back(), "pasted l");
    SDL_SetClipboardText("");
}
