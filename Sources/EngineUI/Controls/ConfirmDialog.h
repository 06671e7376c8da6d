#pragma once
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Stack.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <string>

namespace quarn {

class UIContext;

/// A modal question: an overlay over the whole area that dims it and shows
/// a card with a heading, a wrapped message and the buttons "Cancel" and the
/// confirming one. It answers exactly once: by either button, by Escape, or
/// as a cancel when the context dismisses it; later answers do nothing.
class ConfirmDialog : public Widget {
public:
    using Callback = std::function<void()>;

    ConfirmDialog(std::string title, std::string message, std::string confirmTitle, std::string name);
    std::string_view className() const override { return "ConfirmDialog"; }

    void setOnConfirm(Callback callback) { onConfirm_ = std::move(callback); }
    void setOnCancel(Callback callback) { onCancel_ = std::move(callback); }
    const std::shared_ptr<Button>& confirmButton() const { return confirmButton_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }
    bool isResolved() const { return resolved_; }

    /// Shows the dialog on top and focuses the confirming button without a
    /// visible ring, so Enter or Space confirms at once.
    void present(UIContext& context);
    /// Leaves the screen first, then calls the answer's callback; nothing
    /// once answered.
    void resolve(bool confirmed);

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::dialog; }
    /// The title.
    std::optional<std::string> accessibilityText() const override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    UIRect overlayFrame(const UIRect& bounds) override { return bounds; }
    void overlayDismissed() override;

private:
    Callback onConfirm_, onCancel_;
    std::shared_ptr<Button> confirmButton_, cancelButton_;
    std::shared_ptr<VStack> card_;
    std::shared_ptr<HStack> buttons_;
    bool resolved_ = false;
    // Reached weakly by the buttons' actions, which are set before a shared
    // owner exists; gone with the dialog.
    std::shared_ptr<ConfirmDialog*> self_ = std::make_shared<ConfirmDialog*>(this);
};

} // namespace quarn
