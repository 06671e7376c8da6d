/*
 * Checks a label and a one-line text editor through a ControlRig, which supplies the theme, the
 * board that widgets are placed on and the context that routes pointer and key input. The label
 * half looks at when the widget takes the pointer and what it paints. The editor half runs on
 * EditorRig: input goes into the context, the inner field changes, and the commit callback appends
 * to a list that the tests compare. A click has to come before typed text, because it gives the
 * field the focus.
 */
#include "../Controls/ControlRig.h"

#include "EngineUI/Fields/FieldLabel.h"
#include "EngineUI/Fields/TextEditor.h"
#include "EngineUI/Fields/TextField.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

TEST(FieldLabel, TakesThePointerOnlyWithATooltipToShow) {
    ControlRig rig(UITheme::dark(), {800, 600}, 2);
    const std::string text = "Linear damping";
    const float width = rig.textWidth(text, rig.theme().fontSize);
    auto label = rig.place(std::make_shared<FieldLabel>(text), {10, 10, width + 0.25f, 26});
    EXPECT_EQ(label->name(), "label");
    EXPECT_FALSE(label->isHitTestable());
    EXPECT_EQ(label->measure(500.0f), (Widget::Size{40, rig.theme().controlHeight}));
    EXPECT_EQ(rig.context->hitTest({20, 20}), rig.board);
    EXPECT_EQ(label->tooltipAt({20, 20}), std::nullopt);

    // The rig runs at two pixels a point, so a device pixel is 0.5 wide and a frame 0.25 too
    // narrow still counts as fitting. Half the width does not, and the label then takes the
    // pointer.
    label->layout({10, 10, width - 0.25f, 26});
    EXPECT_EQ(label->hitTest({20, 20}), nullptr) << "over by less than a device pixel still fits";
    label->layout({10, 10, width / 2, 26});
    EXPECT_EQ(rig.context->hitTest({20, 20}), label);
    EXPECT_EQ(label->tooltipAt({20, 20}), text);
    EXPECT_EQ(label->hitTest({10 + width, 20}), nullptr) << "outside the frame";
    const std::vector<UIDrawCommand> texts = commandsOf(rig.paint(*label), UIDrawCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(textOf(texts[0]).find("\u2026"), std::string::npos);
    EXPECT_EQ(colorOf(texts[0]), rig.theme().secondaryTextColor);

    // "Mass" fits easily in 300, so here the explanation alone makes the label take the pointer.
    // Hiding the label turns that off again.
    auto explained = rig.place(std::make_shared<FieldLabel>("Mass", "In kilograms"), {10, 50, 300, 26});
    EXPECT_EQ(rig.context->hitTest({20, 60}), explained);
    EXPECT_EQ(explained->tooltipAt({20, 60}), "In kilograms");
    explained->setHidden(true);
    EXPECT_EQ(explained->hitTest({20, 60}), nullptr);
    explained->setHidden(false);
    explained->setEnabled(false);
    const std::vector<UIDrawCommand> grey = commandsOf(rig.paint(*explained), UIDrawCommand::Kind::text);
    ASSERT_EQ(grey.size(), 1u);
    EXPECT_EQ(colorOf(grey[0]), rig.theme().disabledTextColor);
}

namespace text_editor_test {

struct EditorRig {
    EditorRig() {
        editor = std::make_shared<TextEditor>("old", "title");
        // The callback keeps a pointer to this rig, so the rig must stay where it was built.
        editor->setOnCommit([this](const std::string& text) { commits.push_back(text); });
        rig.place(editor, {10, 10, 200, 26});
        editor->layout({10, 10, 200, 26});
        elsewhere = rig.place(std::make_shared<TextField>("", "", "elsewhere"), {10, 100, 200, 26});
    }
    /// Clicks into the field, selects everything and types over it.
    void typeOver(std::string_view text) {
        // Focus comes first, then a selection from 0 to the full count, so that the entered text
        // replaces the old text instead of joining it.
        rig.context->synthesizeClick({50, 20});
        const auto& field = editor->field();
        field->setSelection(int64_t(field->buffer().count()), 0);
        rig.context->textEntered(text);
    }
    void clickElsewhere() { rig.context->synthesizeClick({50, 110}); }

    ControlRig rig;
    std::shared_ptr<TextEditor> editor;
    std::shared_ptr<TextField> elsewhere;
    std::vector<std::string> commits;
};

} // namespace text_editor_test

using namespace text_editor_test;

TEST(TextEditor, CommitsChangedTextOnEnterOrFocusLossOnce) {
    EditorRig e;
    EXPECT_EQ(e.editor->field()->name(), "title.text");
    EXPECT_EQ(std::make_shared<TextEditor>("", "")->field()->name(), ".text");

    e.rig.context->synthesizeClick({50, 20});
    e.rig.context->keyPressed({Key::enter, {}, false});
    EXPECT_TRUE(e.commits.empty()) << "Enter without a change";

    // Enter makes "new" the committed text, so the focus loss that follows finds no difference and
    // adds no second entry.
    e.typeOver("new");
    e.rig.context->keyPressed({Key::enter, {}, false});
    EXPECT_EQ(e.rig.context->focusedWidget(), e.editor->field()) << "Enter keeps the focus";
    e.clickElsewhere();
    EXPECT_EQ(e.commits, (std::vector<std::string>{"new"}));

    e.typeOver("newer");
    e.clickElsewhere();
    EXPECT_EQ(e.commits, (std::vector<std::string>{"new", "newer"}));
    EXPECT_EQ(e.editor->committed(), "newer");
}

TEST(TextEditor, EscapeRestoresAndPushedTextWaitsForTheTyping) {
    EditorRig e;
    e.typeOver("typed");
    e.rig.context->keyPressed({Key::escape, {}, false});
    EXPECT_EQ(e.editor->field()->text(), "old");
    EXPECT_EQ(e.rig.context->focusedWidget(), nullptr);
    EXPECT_TRUE(e.commits.empty());
    EXPECT_FALSE(e.editor->handleEvent(UIKeyPress{{Key::escape, {}, false}})) << "only while its field has the focus";

    e.typeOver("typed");
    // Text pushed during typing is held back and becomes what Escape returns to: "from the model",
    // not "old".
    e.editor->setText("from the model");
    EXPECT_EQ(e.editor->field()->text(), "typed");
    e.rig.context->keyPressed({Key::escape, {}, false});
    EXPECT_EQ(e.editor->field()->text(), "from the model");
    EXPECT_TRUE(e.commits.empty());

    e.editor->setText("line one\nline two");
    EXPECT_EQ(e.editor->field()->text(), "line one line two") << "idle: shown at once, one line";
    EXPECT_EQ(e.editor->field()->buffer().caret(), 17);
    EXPECT_EQ(e.editor->field()->buffer().anchor(), 17);
}

TEST(TextEditor, ACommitThatDropsTheEditorFinishesCleanly) {
    EditorRig e;
    std::weak_ptr<TextEditor> weak = e.editor;
    int calls = 0;
    e.editor->setOnCommit([&](const std::string&) {
        ++calls;
        if (auto editor = weak.lock()) editor->removeFromParent();
    });
    e.typeOver("gone");
    // typeOver reads this pointer, so it can be let go only after the typing. The callback then
    // takes the editor off its parent in the middle of the commit, which is when the last
    // reference goes.
    e.editor.reset();
    e.rig.context->keyPressed({Key::enter, {}, false});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(weak.expired());
    e.clickElsewhere();
    EXPECT_EQ(calls, 1);
}
