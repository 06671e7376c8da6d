/*
 * Builds a modal card of title, message and two buttons and turns every way of leaving it into one
 * answer. The buttons and Escape go through `resolve`, which takes the dialog off the screen and
 * then calls back; a dismissal from outside arrives in `overlayDismissed` and counts as a cancel.
 * Both paths test and set `resolved_` first, and that shared flag keeps the answer single.
 */
#include "EngineUI/Controls/ConfirmDialog.h"

#include "EngineCore/Math/Rounding.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>

namespace quarn {

ConfirmDialog::ConfirmDialog(std::string title, std::string message, std::string confirmTitle, std::string name)
    : Widget(std::move(name)) {
    confirmButton_ = std::make_shared<Button>(std::move(confirmTitle), Button::Role::primary, "confirm");
    cancelButton_ = std::make_shared<Button>("Cancel", Button::Role::normal, "cancel");
    auto titleLabel = std::make_shared<Label>(std::move(title), LabelRole::heading, "confirmTitle");
    auto messageLabel = std::make_shared<Label>(std::move(message), LabelRole::body, "confirmMessage");
    messageLabel->setWraps(true);
    // The leading spacer is there to take up the free width and push both buttons to the right
    // end.
    buttons_ = std::make_shared<HStack>(8, CrossAlignment::center, EdgeInsets::zero, "confirmButtons",
                                        std::vector<std::shared_ptr<Widget>>{std::make_shared<Spacer>(1, 0),
                                                                             cancelButton_, confirmButton_});
    card_ = std::make_shared<VStack>(12, CrossAlignment::stretch, EdgeInsets(18), "confirmCard",
                                     std::vector<std::shared_ptr<Widget>>{titleLabel, messageLabel, buttons_});
    // The card stays unpainted because `draw` fills its background, border and shadow itself.
    card_->setBackground(UIColor::clear);
    addChild(card_);
    const std::weak_ptr<ConfirmDialog*> self = self_;
    confirmButton_->setAction([self] {
        if (auto dialog = self.lock()) (*dialog)->resolve(true);
    });
    cancelButton_->setAction([self] {
        if (auto dialog = self.lock()) (*dialog)->resolve(false);
    });
}

void ConfirmDialog::present(UIContext& context) {
    // The dialog must already be owned by a shared pointer; otherwise this throws
    // `std::bad_weak_ptr`.
    std::shared_ptr<Widget> self = shared_from_this();
    context.presentOverlay(self);
    context.focus(confirmButton_, false);
}

void ConfirmDialog::resolve(bool confirmed) {
    if (resolved_) return;
    // Set before dismissing, because the dismissal can come back through `overlayDismissed`, which
    // would otherwise report a cancel even for a confirmed dialog.
    resolved_ = true;
    // Held to the end: leaving the overlays may drop the last other owner.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (std::shared_ptr<UIContext> context = this->context(); context && keep) context->dismissOverlay(keep);
    controls::callOut(confirmed ? onConfirm_ : onCancel_);
}

void ConfirmDialog::overlayDismissed() {
    if (resolved_) return;
    // Set before the callback, so a handler that calls `resolve` cannot produce a second answer.
    resolved_ = true;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    controls::callOut(onCancel_);
}

std::optional<std::string> ConfirmDialog::accessibilityText() const {
    if (card_->children().empty()) return std::nullopt;
    // Relies on the constructor putting the title label first in the card; another order would
    // read out the wrong text.
    if (const auto* label = dynamic_cast<const Label*>(card_->children().front().get())) return label->text();
    return std::nullopt;
}

void ConfirmDialog::layoutChildren() {
    const UITheme& theme = this->theme();
    // The theme's lengths replace the constructor's on each layout, and must be in place before
    // the card is measured below.
    card_->setSpacing(theme.dialogSpacing);
    card_->setPadding(EdgeInsets(theme.dialogPadding));
    buttons_->setSpacing(theme.buttonSpacing);
    const UIRect f = frame();
    // The 120 floor first, then the theme's maximum, which wins; NaN fails
    // the comparisons and keeps the floor.
    float width = f.width - 32;
    if (!(width > 120)) width = 120;
    // With a maximum of 420, a frame 800 wide gives 768 and then 420; a frame 100 wide gives 68,
    // raised to 120.
    if (theme.dialogMaxWidth < width) width = std::max(0.0f, theme.dialogMaxWidth);
    // The message wraps, so the height depends on the width and can only be measured once that is
    // settled.
    const float height = card_->measure(width)[1];
    const float x = roundHalfAway(f.x + (f.width - width) * 0.5f);
    // Dividing by 2.4 instead of 2 sets the card a little above the middle: 200 high in 600, it
    // starts at 167 rather than 200.
    const float y = roundHalfAway(f.y + (f.height - height) / 2.4f);
    card_->layout({x, y, width, height});
}

bool ConfirmDialog::handleEvent(const UIEvent& event) {
    if (const auto* press = std::get_if<UIKeyPress>(&event)) {
        if (press->key.key != Key::escape) return false;
        resolve(false);
        return true;
    }
    // Nothing under the dim takes the pointer or the wheel.
    return std::holds_alternative<UIPointerDown>(event) || std::holds_alternative<UIPointerUp>(event) ||
           std::holds_alternative<UIPointerMove>(event) || std::holds_alternative<UIScroll>(event);
}

void ConfirmDialog::draw(UIDrawList& list, const UITheme& theme) {
    const float rd = theme.dialogCornerRadius;
    list.fillRect(frame(), theme.modalDim);
    const UIRect c = card_->frame();
    // The shadow extends 6 on each side, and its radius grows by the same 6 so that its corners
    // run parallel to the card's.
    list.fillRect({c.x - 6, c.y - 6, c.width + 12, c.height + 12}, theme.shadow.withAlpha(theme.shadow.a / 2),
                  UICornerRadii(rd + 6));
    list.fillRect(c, theme.popupBackground, UICornerRadii(rd));
    list.strokeRect(c, theme.popupBorder, theme.borderWidth, UICornerRadii(rd));
}

} // namespace quarn
