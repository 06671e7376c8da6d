/*
 * Checks dialogues drawn through a layout, first at the presenter alone and then at the view that
 * chooses between presenters and the plain box. A runner holds the conversation's state; present()
 * shows that state, and frames drawn on a headless screen move the typing on. Keys and layout
 * events go back through the presenter, which moves the runner and calls its callbacks. After the
 * runner has moved, present() is called again to show the new state. The view tests follow how
 * layout paths are requested, loaded, kept and cleared, and which widget is visible after each
 * step.
 */
#include "Engine/GameUI/DialogueBox.h"
#include "Engine/GameUI/DialogueLayoutPresenter.h"
#include "Engine/GameUI/DialogueView.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/Dialogue/DialogueLayoutKeys.h"
#include "EngineTests/GameUI/DialogueTestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace dialogue_layout_test {

// The presenter must stay declared before the screen, because members are initialised in that
// order and the screen adds the presenter to its root.
struct PresenterOnScreen {
    std::shared_ptr<DialogueLayoutPresenter> presenter = DialogueLayoutPresenter::make(UIBuild::dialogue(), "talk");
    test::DialogueScreen screen{presenter};

    // "(none)" marks a value that is missing or not a string, so it can't be mistaken for a line
    // of which nothing is typed yet.
    std::string text() const {
        const JSONValue* value = presenter->view()->effectiveValue(std::string(DialogueLayoutKeys::text));
        return value && value->asString() ? *value->asString() : std::string("(none)");
    }
    // Sends an event as a widget of the layout would, without going through layout or hit testing.
    void send(const std::string& event) {
        UIBuildWidget spec;
        spec.id = event;
        spec.event = event;
        presenter->view()->send(spec, std::nullopt);
    }
};

/// The test project with the default dialogue layout at "UI/talk.ui".
struct TalkProject : test::GameUIProject {
    TalkProject() {
        write("UI/talk.ui", UIBuild::dialogue().fileData());
        db->refresh();
    }
};

} // namespace dialogue_layout_test

using namespace dialogue_layout_test;

TEST(DialogueLayoutPresenter, TypesTheLineThroughTheTextValueByCharacters) {
    PresenterOnScreen s;
    EXPECT_TRUE(s.presenter->isHidden());
    EXPECT_FALSE(s.presenter->acceptsFocus());
    std::shared_ptr<DialogueRunner> runner = test::startedTalk();
    s.presenter->present(runner);
    EXPECT_FALSE(s.presenter->isHidden());
    EXPECT_EQ(s.text(), "");
    s.screen.frame(1.0f);  // the clock starts at this first drawing
    // The full second before this doesn't count, or 45 more characters would show. Half a second
    // at 45 per second gives 22.5, cut down to 22 whole characters.
    s.screen.frame(0.5f);
    EXPECT_EQ(s.text(), test::dialogueLongLine.substr(0, 22));
    EXPECT_EQ(s.presenter->typedCount(), 22);

    // The same line again keeps typing; a copy of it at another node restarts.
    s.presenter->present(runner);
    EXPECT_EQ(s.presenter->typedCount(), 22);
    // The text is the same and only the node differs, so the node is part of what makes a line a
    // new one.
    DialogueLine moved = *runner->line();
    moved.node = "elsewhere";
    DialogueRunner::State state = moved;
    s.presenter->show(&state);
    EXPECT_EQ(s.presenter->typedCount(), 0);
    EXPECT_EQ(s.text(), "");

    s.screen.frame(0.1f);
    s.screen.ui.context->paintDirty = false;
    // 5 s × 45 = 225 characters, far more than the 60 of the line, so the count has to stop at the
    // end of the text.
    s.screen.frame(5.0f);
    EXPECT_TRUE(s.presenter->isTextComplete());
    EXPECT_EQ(s.text(), test::dialogueLongLine);
    // Cleared again so that only the next frame could set it: a fully typed line asks for no more
    // repaints.
    s.screen.ui.context->paintDirty = false;
    s.screen.frame(0.1f);
    EXPECT_FALSE(s.screen.ui.context->paintDirty);

    // Characters are grapheme clusters: an accent stays on its letter.
    DialogueLine accented;
    // Five code points but three characters. The 2.25 typed below show two of them, which are
    // three code points; counting code points would cut the text after the first accent.
    accented.text = "e\u0301te\u0301";
    state = accented;
    s.presenter->show(&state);
    s.screen.frame();
    s.screen.frame(0.05f);  // 45 × 0.05 = 2.25
    EXPECT_EQ(s.text(), "e\u0301t");

    // No speed: the whole text at once.
    s.presenter->charactersPerSecond = 0;
    runner->start();
    // No frame is drawn before the checks, so present() itself must complete the text.
    s.presenter->present(runner);
    EXPECT_TRUE(s.presenter->isTextComplete());
    EXPECT_EQ(s.text(), test::dialogueLongLine);
}

TEST(DialogueLayoutPresenter, ContinuesChoosesAndIgnoresWhatDoesNotApply) {
    PresenterOnScreen s;
    std::shared_ptr<DialogueRunner> runner = test::startedTalk();
    int advanced = 0;
    std::vector<int64_t> chosen;
    // These callbacks only record. The presenter moves the runner itself, as runner->choices()
    // shows after "continue".
    s.presenter->onAdvance = [&] { ++advanced; };
    s.presenter->onChoose = [&](int64_t i) { chosen.push_back(i); };
    s.presenter->present(runner);
    s.screen.frame();

    EXPECT_TRUE(s.presenter->handleEvent(UIKeyPress{KeyEvent{Key::enter, {}, false}}));
    EXPECT_TRUE(s.presenter->isTextComplete());
    EXPECT_EQ(s.text(), test::dialogueLongLine);
    EXPECT_EQ(advanced, 0);
    s.send("continue");
    EXPECT_EQ(advanced, 1);
    ASSERT_TRUE(runner->choices());
    // The runner has moved on to its choices, and the presenter shows them once it is presented
    // again.
    s.presenter->present(runner);
    EXPECT_TRUE(s.presenter->acceptsFocus());
    EXPECT_EQ(s.presenter->view()->value("choiceCount"), JSONValue(int64_t(3)));

    // False means the event was not used. Enter never picks an option, and key 4 is past the last
    // of the three.
    EXPECT_FALSE(s.presenter->handleEvent(UIKeyPress{KeyEvent{Key::enter, {}, false}}));
    EXPECT_FALSE(s.presenter->handleEvent(UIPointerDown{PointerEvent{}}));
    EXPECT_FALSE(s.presenter->handleEvent(UIKeyPress{KeyEvent{Key::num4, {}, false}}));
    s.presenter->choose(7);
    s.presenter->continueOrComplete();
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(advanced, 1);
    // Keys count from 1 and options from 0: key 2 reports index 1, "East", which leads to
    // "Bright."
    EXPECT_TRUE(s.presenter->handleEvent(UIKeyPress{KeyEvent{Key::num2, {}, false}}));
    EXPECT_EQ(chosen, std::vector<int64_t>{1});
    ASSERT_TRUE(runner->line());
    EXPECT_EQ(runner->line()->text, "Bright.");

    // Two options: the layout's choice-3 event does nothing, choice 2 picks 1.
    DialogueChoices two;
    two.options = {DialogueOption{.index = 0, .text = "A"}, DialogueOption{.index = 1, .text = "B"}};
    DialogueRunner::State state = two;
    // The runner already stands at "Bright.", yet choice2 still reports 1, so onChoose goes by the
    // options shown and not by the runner's state.
    s.presenter->show(&state);
    s.send("choice3");
    EXPECT_EQ(chosen, std::vector<int64_t>{1});
    s.send("choice2");
    EXPECT_EQ(chosen, (std::vector<int64_t>{1, 1}));

    // A gone presenter's handlers do nothing.
    std::shared_ptr<UIBuildView> view = s.presenter->view();
    // Both steps are needed: the first drops the widget tree's reference, the second the test's
    // own. The view is held separately, so it can still send choice1, which would otherwise add a
    // third entry.
    s.presenter->removeFromParent();
    s.presenter.reset();
    UIBuildWidget spec;
    spec.id = spec.event = "choice1";
    view->send(spec, std::nullopt);
    EXPECT_EQ(chosen.size(), 2u);
}

TEST(DialogueLayoutPresenter, MadeFromAnAssetOnlyWhenItReadsAsALayout) {
    TalkProject project;
    project.write("UI/broken.ui", "{ not a layout");
    project.db->refresh();
    // make() answers null for a missing file, for one that doesn't parse and for a null database,
    // so callers have to check its result.
    EXPECT_NE(DialogueLayoutPresenter::make(project.db, "UI/talk.ui", "p"), nullptr);
    EXPECT_EQ(DialogueLayoutPresenter::make(project.db, "UI/none.ui", "p"), nullptr);
    EXPECT_EQ(DialogueLayoutPresenter::make(project.db, "UI/broken.ui", "p"), nullptr);
    EXPECT_EQ(DialogueLayoutPresenter::make(nullptr, "UI/talk.ui", "p"), nullptr);
}

// MARK: The view

TEST(DialogueView, PlacesTheBoxAtTheBottomAndKeepsAWidthOfItsOwn) {
    std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
    std::shared_ptr<DialogueView> view = DialogueView::make({}, box, "view");
    EXPECT_EQ(box->style().width, 560);
    EXPECT_EQ(box->style().position, Positioning(AbsolutePosition{Anchors{std::nullopt, std::nullopt, std::nullopt, 16}}));
    EXPECT_FALSE(view->isHitTestable());

    std::shared_ptr<DialogueBox> wide = DialogueBox::make("wide");
    // The width is set before the view takes the box, and make() leaves it alone.
    wide->modifyStyle([](LayoutStyle& s) { s.width = 700; });
    DialogueView::make({}, wide, "view");
    EXPECT_EQ(wide->style().width, 700);

    // Without assets every dialogue shows in the box.
    std::shared_ptr<DialogueRunner> runner = test::startedTalk();
    view->present(runner, "UI/talk.ui");
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(view->activeLayout(), nullptr);
    // The requested path is kept even though no layout could be loaded for it, so
    // requestedLayout() and activeLayout() can disagree.
    EXPECT_EQ(view->requestedLayout(), "UI/talk.ui");
}

TEST(DialogueView, PicksOnePresenterPerTrimmedPathAndFallsBackToTheBox) {
    TalkProject project;
    std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
    std::shared_ptr<DialogueView> view = DialogueView::make(project.assets(), box, "view");
    test::DialogueScreen screen(view);
    int configured = 0, inputs = 0;
    view->configureLayout = [&](DialogueLayoutPresenter&) { ++configured; };
    view->onInput = [&] { ++inputs; };

    std::shared_ptr<DialogueRunner> runner = test::startedTalk();
    view->present(runner, " \tUI/talk.ui  ");
    EXPECT_EQ(view->requestedLayout(), "UI/talk.ui");
    std::shared_ptr<DialogueLayoutPresenter> talk = view->activeLayout();
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->name(), "dialogueViewLayout");
    EXPECT_EQ(view->children().front(), talk);
    EXPECT_EQ(view->children().back(), box);
    EXPECT_FALSE(talk->isHidden());
    EXPECT_TRUE(box->isHidden());

    // Another runner on the same path uses the same presenter, configured once.
    std::shared_ptr<DialogueRunner> second = test::startedTalk();
    // Without a path argument the last requested path stays in force. An empty path, used further
    // down, asks for the box instead.
    view->present(second);
    EXPECT_EQ(view->activeLayout(), talk);
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(view->layouts().size(), 1u);

    // Presenters report input to the view.
    talk->completeText();
    talk->continueOrComplete();
    EXPECT_EQ(inputs, 1);
    EXPECT_TRUE(second->choices());

    // No runner hides everything and keeps the requested path.
    view->present(nullptr, "");
    EXPECT_TRUE(talk->isHidden());
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(view->requestedLayout(), "UI/talk.ui");

    // A dialogue without a layout: the box, and the presenter goes quiet.
    view->present(runner, "");
    EXPECT_EQ(view->activeLayout(), nullptr);
    EXPECT_TRUE(talk->isHidden());
    // The presenter lets go of its runner as well as hiding, so it can't move a conversation that
    // the box now shows.
    EXPECT_EQ(talk->runner.lock(), nullptr);
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(box->runner.lock(), runner);
    box->charactersPerSecond = 0;
    box->textView()->complete();
    box->continueOrComplete();
    EXPECT_EQ(inputs, 2);

    // A path that does not load yet shows the box, and is tried again.
    view->present(runner, "UI/later.ui");
    EXPECT_EQ(view->activeLayout(), nullptr);
    EXPECT_FALSE(box->isHidden());
    project.write("UI/later.ui", UIBuild::dialogue().fileData());
    project.db->refresh();
    // The same call that failed before now succeeds, so a failed load is not remembered. The new
    // presenter is the second one configured.
    view->present(runner, "UI/later.ui");
    ASSERT_NE(view->activeLayout(), nullptr);
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(configured, 2);

    // Clearing removes every presenter; nothing shows until the next call.
    std::shared_ptr<DialogueLayoutPresenter> later = view->activeLayout();
    view->clearLayouts();
    EXPECT_EQ(view->activeLayout(), nullptr);
    EXPECT_TRUE(view->layouts().empty());
    EXPECT_EQ(later->parentPointer(), nullptr);
    EXPECT_EQ(view->children().size(), 1u);
    EXPECT_TRUE(box->isHidden());
    // The cleared presenter is not reused: the path is loaded afresh, which configures a third
    // one.
    view->present(runner, "UI/later.ui");
    EXPECT_EQ(configured, 3);
}

TEST(DialogueView, ImagesReachTheBoxPortraitAndEveryPresenter) {
    TalkProject project;
    std::shared_ptr<DialogueBox> box = DialogueBox::make("box");
    std::shared_ptr<DialogueView> view = DialogueView::make(project.assets(), box, "view");
    // Makes the presenter without presenting a runner, so it exists before the images are set.
    std::shared_ptr<DialogueLayoutPresenter> talk = view->layoutPresenter("UI/talk.ui");
    ASSERT_NE(talk, nullptr);
    int asked = 0;
    view->setImages([&](const std::string&) -> std::shared_ptr<GPUTexture> {
        ++asked;
        return nullptr;
    });
    // Asserted before the calls below, since calling an empty std::function throws.
    ASSERT_TRUE(box->portraitTextures());
    ASSERT_TRUE(talk->view()->images());
    box->portraitTextures()("a");
    talk->view()->images()("b");
    EXPECT_EQ(asked, 2);
    // A presenter made later gets them too.
    project.write("UI/other.ui", UIBuild::dialogue().fileData());
    project.db->refresh();
    ASSERT_TRUE(view->layoutPresenter("UI/other.ui")->view()->images());

    // Callbacks outliving the view do nothing.
    std::function<void()> advance = box->onAdvance;
    view.reset();
    advance();
}
