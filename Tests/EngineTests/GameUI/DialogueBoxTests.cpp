/*
 * Checks the dialogue box from its typewriter arithmetic up to the commands it draws. State
 * reaches the box in two ways: present() takes it from a runner, while show() is handed a state
 * directly, which lets the layout tests do without a runner. Drawing a frame moves the reveal on
 * by the time passed to it, and the tests then read glyph counts, widget state or dumped draw
 * commands. Input goes the other way, from keys or buttons through the box to the runner and the
 * callbacks.
 */
#include "Engine/GameUI/DialogueBox.h"
#include "EngineTests/GameUI/DialogueTestSupport.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Stack.h"
#include "Support/FakeTexture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;

namespace dialogue_box_test {

// The box is declared before the screen because members are initialised in that order and the
// screen is built from the box.
struct BoxOnScreen {
    std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
    test::DialogueScreen screen{box};

    // Counts glyphs at the top left of the text view's content, so the speaker's name and the hint
    // do not add to the number.
    std::size_t textGlyphs() const {
        const UIRect content = box->textView()->contentRect();
        return screen.glyphsDrawnAt({content.x, content.y});
    }
};

// The speaker and the id are separate because a line can name an id that has no speaker record
// behind it.
DialogueLine dialogueLineOf(std::optional<DialogueSpeaker> speaker, std::string id, std::string text = "Hi") {
    DialogueLine line;
    line.node = "n";
    line.speaker = std::move(speaker);
    line.speakerID = std::move(id);
    line.text = std::move(text);
    return line;
}

std::vector<std::string> dialogueChildNames(const Widget& w) {
    std::vector<std::string> names;
    for (const auto& c : w.children()) names.push_back(c->name());
    return names;
}

} // namespace dialogue_box_test

using namespace dialogue_box_test;

TEST(DialogueTypewriter, TruncatesTheFloatProductAndRefusesWhatDoesNotFit) {
    // The product is cut down, not rounded: 45 * 0.5 is 22.5 and gives 22, and 10 * 0.299 is 2.99
    // and gives 2.
    EXPECT_EQ(DialogueTypewriter::revealed(45, 0.5), 22);
    EXPECT_EQ(DialogueTypewriter::revealed(45, 0), 0);
    EXPECT_EQ(DialogueTypewriter::revealed(10, 0.299), 2);
    // Products beyond the integer range are refused instead of converted, because such a
    // conversion is undefined in C++. Infinity times zero is NaN, which is refused too.
    EXPECT_EQ(DialogueTypewriter::revealed(std::numeric_limits<float>::max(), 1e10), std::nullopt);
    EXPECT_EQ(DialogueTypewriter::revealed(1e30f, 1), std::nullopt);
    EXPECT_EQ(DialogueTypewriter::revealed(std::numeric_limits<float>::infinity(), 0), std::nullopt);
    EXPECT_EQ(DialogueTypewriter::revealed(45, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(DialogueBox, BuildsItsFixedTreeHiddenAndStaysHiddenWhileIdle) {
    std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
    EXPECT_TRUE(box->isHidden());
    // The names and their order are pinned here, and other tests reach the rows through accessors,
    // so a change to the tree should show up first in this test.
    EXPECT_EQ(dialogueChildNames(*box), std::vector<std::string>{"dialogueRow"});
    EXPECT_EQ(dialogueChildNames(*box->children()[0]), (std::vector<std::string>{"dialoguePortrait", "dialogueColumn"}));
    EXPECT_EQ(dialogueChildNames(*box->children()[0]->children()[1]),
              (std::vector<std::string>{"dialogueSpeaker", "dialogueText", "dialogueOptions", "dialogueHint"}));
    EXPECT_EQ(box->portrait()->size(), 64);
    EXPECT_EQ(box->style().minWidth, 320);
    EXPECT_EQ(box->padding(), EdgeInsets(12, 14, 12, 14));

    box->present(nullptr);
    EXPECT_TRUE(box->isHidden());
    auto runner = std::make_shared<DialogueRunner>(test::dialogueTalk());
    // A runner that has not started counts as idle, just like having no runner.
    box->present(runner);  // idle
    EXPECT_TRUE(box->isHidden());
    runner->start();
    box->present(runner);
    EXPECT_FALSE(box->isHidden());
    runner->stop();
    // With this off, an idle runner leaves the box visible but empty, so old text and the hint
    // must be cleared and not merely hidden with the box.
    box->hidesWhenIdle = false;
    box->present(runner);
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(box->textView()->text(), "");
    EXPECT_TRUE(box->hintLabel()->isHidden());
}

// The reveal starts at the first drawing and counts glyphs of one layout.
TEST(DialogueBox, RevealsTheLineFromItsFirstDrawing) {
    BoxOnScreen s;
    std::shared_ptr<DialogueRunner> runner = test::startedTalk();
    s.screen.frame(1.0f);  // time passing before the line must not count
    s.box->present(runner);
    // This first frame after present() sets the start of the reveal, so it draws no glyphs.
    s.screen.frame();
    EXPECT_EQ(s.textGlyphs(), 0u);
    // Taken before the reveal advances. The same count at the end shows that the growing text
    // reuses one layout instead of laying out each prefix again.
    const int64_t made = s.box->textView()->layoutsMade();
    // Cleared by hand so that the flag seen afterwards comes from the next frame alone. An
    // unfinished reveal has to ask for another paint, and a finished one must not, or a still box
    // would repaint without end.
    s.screen.ui.context->paintDirty = false;
    s.screen.frame(0.5f);
    // Half a second gives the same 22 as revealed(45, 0.5); the full second that passed earlier
    // adds nothing.
    EXPECT_EQ(s.textGlyphs(), 22u);
    EXPECT_TRUE(s.screen.ui.context->paintDirty);
    EXPECT_FALSE(s.box->textView()->isComplete());
    s.screen.frame(2.0f);
    EXPECT_TRUE(s.box->textView()->isComplete());
    s.screen.ui.context->paintDirty = false;
    s.screen.frame(0.1f);
    EXPECT_FALSE(s.screen.ui.context->paintDirty);
    EXPECT_EQ(s.box->textView()->layoutsMade(), made);

    // No speed: all at once.
    s.box->charactersPerSecond = 0;
    runner->start();
    s.box->present(runner);
    // Complete straight after present(), before any frame is drawn.
    EXPECT_TRUE(s.box->textView()->isComplete());
    s.screen.frame();
    EXPECT_GT(s.textGlyphs(), 50u);
}

TEST(DialogueBox, EnterCompletesThenAdvancesAndChoicesTakeNumberKeys) {
    BoxOnScreen s;
    std::shared_ptr<DialogueRunner> runner = test::startedTalk();
    int advanced = 0;
    std::vector<int64_t> chosen;
    s.box->onAdvance = [&] { ++advanced; };
    s.box->onChoose = [&](int64_t i) { chosen.push_back(i); };
    s.box->present(runner);
    s.screen.frame();
    s.screen.ui.context->focus(s.box, false);
    // Long enough to start the reveal but not to finish it, so the first Enter below has something
    // to complete.
    s.screen.frame(0.2f);

    EXPECT_TRUE(s.box->handleEvent(UIKeyPress{KeyEvent{Key::enter, {}, false}}));
    EXPECT_TRUE(s.box->textView()->isComplete());
    // The first Enter only fills in the text: the runner stays on its line and the callback is not
    // called. The second finds the text complete and moves on.
    EXPECT_TRUE(runner->line());
    EXPECT_EQ(advanced, 0);
    EXPECT_TRUE(s.box->handleEvent(UIKeyPress{KeyEvent{Key::enter, {}, false}}));
    EXPECT_EQ(advanced, 1);
    ASSERT_TRUE(runner->choices());
    // The runner has moved on to its choices, and presenting it again builds the buttons read
    // below.
    s.box->present(runner);

    std::vector<std::string> titles;
    // Titles count from one to match the number keys, while widget names carry the option's index
    // from zero.
    for (const auto& b : s.box->optionButtons()) titles.push_back(b->title() + "|" + b->name());
    EXPECT_EQ(titles, (std::vector<std::string>{"1. North|dialogueOption.0", "2. East|dialogueOption.1",
                                                "3. South|dialogueOption.2"}));
    EXPECT_TRUE(s.box->hintLabel()->isHidden());
    EXPECT_EQ(s.box->textView()->text(), "Which way?");

    // Enter and a click are used and change nothing while buttons show.
    EXPECT_TRUE(s.box->handleEvent(UIKeyPress{KeyEvent{Key::enter, {}, false}}));
    EXPECT_TRUE(s.box->handleEvent(UIPointerDown{PointerEvent{}}));
    EXPECT_EQ(advanced, 1);
    EXPECT_TRUE(runner->choices());
    // There are three options, so key 4 has no button and is reported as unused, which leaves it
    // free for other handlers.
    EXPECT_FALSE(s.box->handleEvent(UIKeyPress{KeyEvent{Key::num4, {}, false}}));
    EXPECT_FALSE(s.box->handleEvent(UIKeyPress{KeyEvent{Key::a, {}, false}}));
    // Indexes outside the options are ignored: three options allow 0 to 2.
    s.box->choose(3);
    s.box->choose(-1);
    EXPECT_TRUE(chosen.empty());
    // Key 3 picks index 2. The callback receives that index and the runner moves on to the chosen
    // option's line.
    s.screen.key(Key::num3);
    EXPECT_EQ(chosen, std::vector<int64_t>{2});
    ASSERT_TRUE(runner->line());
    EXPECT_EQ(runner->line()->text, "Warm.");
}

// Once the runner is gone the callbacks still run, and a button outliving
// its box does nothing.
TEST(DialogueBox, AGoneRunnerOrBoxIsSimplyNotCalled) {
    std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
    int advanced = 0;
    box->onAdvance = [&] { ++advanced; };
    {
        std::shared_ptr<DialogueRunner> runner = test::startedTalk();
        // With no reveal speed the text is complete at once, so the later call goes straight to
        // advancing.
        box->charactersPerSecond = 0;
        box->present(runner);
    }
    // The block above released the last owner of the runner, so the box must not keep it alive or
    // call into it.
    box->continueOrComplete();
    EXPECT_EQ(advanced, 1);

    auto runner = std::make_shared<DialogueRunner>(test::dialogueTalk());
    runner->start("ask");
    box->present(runner);
    // Holding its own pointer keeps the button alive after the box is reset. The runner still
    // being at its choices shows that activating it chose nothing.
    std::shared_ptr<Button> button = box->optionButtons()[1];
    box.reset();
    button->activate();
    EXPECT_TRUE(runner->choices());
}

TEST(DialogueBox, TitlesNumberTheFirstNineOptionsOnly) {
    std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
    DialogueChoices choices;
    // The number comes from the option's index and not its place in the list, so index 8 in second
    // place is titled "9.". Index 9 would need a tenth digit key and gets no number.
    choices.options = {DialogueOption{.index = 0, .text = "Zero"}, DialogueOption{.index = 8, .text = "Eight"},
                       DialogueOption{.index = 9, .text = "Nine"}};
    DialogueRunner::State state = choices;
    box->show(&state);
    ASSERT_EQ(box->optionButtons().size(), 3u);
    EXPECT_EQ(box->optionButtons()[0]->title(), "1. Zero");
    EXPECT_EQ(box->optionButtons()[1]->title(), "9. Eight");
    EXPECT_EQ(box->optionButtons()[2]->title(), "Nine");
    EXPECT_EQ(box->optionButtons()[2]->name(), "dialogueOption.9");
    EXPECT_TRUE(box->textView()->isHidden());  // no prompt
}

TEST(DialogueBox, SpeakerNameColourAndLetteredPortrait) {
    struct Case {
        std::optional<DialogueSpeaker> speaker;
        std::string id;
        std::string name;
        bool portraitShown;
        std::optional<UIColor> color;
    };
    const vec4 parsed = *DialogueSpeaker::parseHex("#FF000080");
    const UIColor halfRed(parsed.x, parsed.y, parsed.z, parsed.w);
    // Makes sure the alpha was read: hex 80 is 128 of 255, about 0.5. The opaque accent checked
    // further down would mean little if this colour were already opaque.
    ASSERT_LT(halfRed.a, 0.6f);
    // An empty speaker name falls back to the id, and so does an id with no speaker record.
    // Without either, both the name and the portrait are hidden. A speaker without a colour leaves
    // the label's colour unset.
    const std::vector<Case> cases{
        {DialogueSpeaker{"ann", "Ann", "", "#FF000080"}, "ann", "Ann", true, halfRed},
        {DialogueSpeaker{"bo", "", "", ""}, "bo", "bo", true, std::nullopt},
        {std::nullopt, "stranger", "stranger", true, std::nullopt},
        {std::nullopt, "", "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
        DialogueRunner::State state = dialogueLineOf(c.speaker, c.id);
        box->show(&state);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(box->nameLabel()->text(), c.name);
        EXPECT_EQ(box->nameLabel()->isHidden(), c.name.empty());
        EXPECT_EQ(box->nameLabel()->color(), c.color);
        EXPECT_EQ(box->portrait()->isHidden(), !c.portraitShown);
        if (c.portraitShown) {
            // Holds for "stranger" as well, so the portrait gets a speaker made from the bare id.
            EXPECT_EQ(box->portrait()->speaker()->id, c.id);
        }
    }

    // The lettered circle: the accent made opaque, filled at 0.85, the
    // initial upper-cased in white.
    BoxOnScreen s;
    // The name is lower-case so that the "A" found below proves the upper-casing.
    DialogueRunner::State state = dialogueLineOf(DialogueSpeaker{"ann", "ann", "", "#FF000080"}, "ann");
    s.box->show(&state);
    s.screen.frame();
    const UITheme& theme = s.box->theme();
    EXPECT_EQ(s.box->portrait()->accentColor(theme), UIColor(1, 0, 0, 1));
    const UIRect square(s.box->portrait()->frame().x, s.box->portrait()->frame().y, 64, 64);
    std::vector<std::string> lines = test::dumpLines(s.screen.drawn);
    // Opacity 0.85 of 255 is about 217, which is D9 in hex, and a radius of 32 on a 64 square
    // makes the circle.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "fill " + test::dumpRect(square) + " #FF0000D9 r 32 clip (0, 0, 1280, 720)"),
              lines.end())
        << test::dump(s.screen.drawn);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("#FFFFFFFF \"A\"") != std::string::npos; }));
}

TEST(DialogueBox, PortraitTexturesAreCroppedToTheirCentredSquare) {
    // A 200 by 100 texture has a centred 100 pixel square, which is half the width starting a
    // quarter of the way in.
    EXPECT_EQ(DialoguePortraitView::squareCrop(UIRect::unit, 200, 100), UIRect(0.25f, 0, 0.5f, 1));
    EXPECT_EQ(DialoguePortraitView::squareCrop(UIRect::unit, 100, 200), UIRect(0, 0.25f, 1, 0.5f));
    EXPECT_EQ(DialoguePortraitView::squareCrop(UIRect::unit, 100, 100), UIRect::unit);
    // A rect that is already part of a texture comes back unchanged, although this one covers 100
    // by 50 pixels. A zero size also returns the rect as it was.
    EXPECT_EQ(DialoguePortraitView::squareCrop(UIRect(0, 0, 0.5f, 0.5f), 200, 100), UIRect(0, 0, 0.5f, 0.5f));
    EXPECT_EQ(DialoguePortraitView::squareCrop(UIRect::unit, 0, 100), UIRect::unit);

    // Drawn from the speaker's portrait through the box's textures; a path
    // with no texture falls back to the circle.
    BoxOnScreen s;
    auto wide = std::make_shared<test::FakeTexture>(200, 100);
    std::vector<std::string> asked;
    s.box->setPortraitTextures([&](const std::string& path) -> std::shared_ptr<GPUTexture> {
        asked.push_back(path);
        return path == "Faces/ann.png" ? wide : nullptr;
    });
    DialogueRunner::State state = dialogueLineOf(DialogueSpeaker{"ann", "Ann", "Faces/ann.png", ""}, "ann");
    s.box->show(&state);
    s.screen.frame();
    auto image = std::find_if(s.screen.drawn.begin(), s.screen.drawn.end(),
                              [](const UIDrawCommand& c) { return c.kind == UIDrawCommand::Kind::image; });
    ASSERT_NE(image, s.screen.drawn.end());
    EXPECT_EQ(image->texture, wide);
    EXPECT_EQ(image->rect.width, 64);
    // Looking at the first request alone leaves the box free to ask again on later draws.
    EXPECT_EQ(asked.front(), "Faces/ann.png");

    state = dialogueLineOf(DialogueSpeaker{"bo", "Bo", "Faces/none.png", ""}, "bo");
    s.box->show(&state);
    s.screen.frame();
    // The earlier frame did contain an image, so this also relies on each frame replacing the
    // drawn commands.
    EXPECT_TRUE(std::none_of(s.screen.drawn.begin(), s.screen.drawn.end(),
                             [](const UIDrawCommand& c) { return c.kind == UIDrawCommand::Kind::image; }));
}

TEST(DialogueBox, DrawsItsPanelAndAnEmptyHintHidesTheHintLine) {
    BoxOnScreen s;
    s.box->continueHint = "";
    DialogueRunner::State state = dialogueLineOf(std::nullopt, "", "Hi");
    s.box->show(&state);
    EXPECT_TRUE(s.box->hintLabel()->isHidden());
    s.screen.frame();
    const UITheme& theme = s.box->theme();
    // Fatal on failure, because the two commands are read by index. The panel's fill must come
    // first and its border second, so that the content is painted over them.
    ASSERT_GE(s.screen.drawn.size(), 2u);
    EXPECT_EQ(test::dumpLine(s.screen.drawn[0]),
              "fill " + test::dumpRect(s.box->frame()) + " " + test::dumpColor(theme.panelBackground.withAlpha(0.94f)) +
                  " r 10 clip (0, 0, 1280, 720)");
    EXPECT_EQ(s.screen.drawn[1].kind, UIDrawCommand::Kind::stroke);
    EXPECT_EQ(s.screen.drawn[1].width, 1);

    s.box->continueHint = "Go on";
    // The new hint is picked up when the state is shown again.
    s.box->show(&state);
    EXPECT_FALSE(s.box->hintLabel()->isHidden());
    EXPECT_EQ(s.box->hintLabel()->text(), "Go on");
}
