/*
 * Wraps a text field and reports its text once per real change. Submitting and ending the edit
 * both lead to commitTyped, which compares the field with the last committed text, while Escape
 * puts that text back.
 */
#include "EngineUI/Fields/TextEditor.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"

namespace quarn {

TextEditor::TextEditor(std::string text, std::string name)
    : Widget(name), field_(std::make_shared<TextField>(text, "", name + ".text")), committed_(std::move(text)) {
    addChild(field_);
    // Reaches the editor through the field's weak parent link, so neither
    // keeps the other alive.
    const std::weak_ptr<Widget> weakField = field_;
    auto commitStep = [weakField](const std::string&) {
        const std::shared_ptr<Widget> field = weakField.lock();
        if (auto editor = std::dynamic_pointer_cast<TextEditor>(field ? field->parent() : nullptr))
            editor->commitTyped();
    };
    field_->setOnSubmit(commitStep);
    field_->setOnEndEditing(commitStep);
}

// The new text is stored before the callback runs, so a second commit set off by the callback
// finds no difference. The local pointer keeps the editor alive meanwhile.
void TextEditor::commitTyped() {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const std::string typed = field_->text();
    if (typed == committed_) return;
    committed_ = typed;
    controls::callOut(onCommit_, typed);
}

bool TextEditor::fieldHasFocus() const {
    const UIContext* context = contextPointer();
    return context && context->focusedWidget() == field_;
}

void TextEditor::setText(std::string text) {
    if (text == committed_) return;
    committed_ = std::move(text);
    // Typing in progress is left alone, but Escape will now restore the new text.
    if (!fieldHasFocus()) field_->setText(committed_);
}

bool TextEditor::handleEvent(const UIEvent& event) {
    const auto* press = std::get_if<UIKeyPress>(&event);
    if (!press || press->key.key != Key::escape || !fieldHasFocus()) return false;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Restored before focus is dropped, so a commit on leaving finds nothing changed.
    field_->setText(committed_);
    if (const std::shared_ptr<UIContext> context = this->context()) context->focus(nullptr, false);
    return true;
}

} // namespace quarn
