#pragma once
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <string>

namespace quarn {

class TextField;

/// The editor of a string value: one text field whose typing becomes a
/// commit on Enter or on the loss of focus, when the text changed. Escape
/// throws the typing away. A text pushed while the user types becomes what
/// Escape restores and leaves the typed text alone.
class TextEditor : public Widget {
public:
    using CommitCallback = std::function<void(const std::string&)>;

    TextEditor(std::string text, std::string name);
    std::string_view className() const override { return "TextEditor"; }

    const std::shared_ptr<TextField>& field() const { return field_; }
    const std::string& committed() const { return committed_; }
    void setText(std::string text);
    void setOnCommit(CommitCallback callback) { onCommit_ = std::move(callback); }

    bool handleEvent(const UIEvent& event) override;

private:
    void commitTyped();
    bool fieldHasFocus() const;

    std::shared_ptr<TextField> field_;
    std::string committed_;
    CommitCallback onCommit_;
};

} // namespace quarn
