/*
 * Keeps a stack of menu screens, moves between them with a timed transition, and lays out the
 * card-style page such a stack usually shows. Push and pop first finish any running transition,
 * then change the stack, set up the new one, move the focus and call back last, because the
 * callback may change or release the stack. The transition's clock starts and advances in draw,
 * which asks for another paint while it runs. Leaving screens stay children until it ends, and are
 * then hidden after a push or removed after a pop.
 */
#include "EngineUI/Controls/Menu.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// The duration a stack without a context decides with: the default theme's.
double defaultTransitionDuration() {
    // Built once, on the first call, and reused for the rest of the run.
    static const double duration = UITheme(nullptr).menuTransitionDuration;
    return duration;
}

// The clock is never divided by less.
constexpr double shortestDuration = 0.001;

} // namespace

MenuStack::MenuStack(const std::shared_ptr<Widget>& root, std::string name) : Widget(std::move(name)) {
    setHitTestable(false);
    // No shared_ptr owns the stack yet, which is why push locks weak_from_this() and accepts null;
    // shared_from_this() would throw here.
    if (root) push(root, nullptr, false);
}

void MenuStack::setSlideDistance(float distance) {
    if (std::isfinite(distance)) slideDistance_ = distance;
}

// A theme duration of 0 or less turns transitions off, whatever the caller asks for.
bool MenuStack::animates(bool animated) const {
    if (!animated || transition_ == Transition::none) return false;
    const UIContext* context = contextPointer();
    const double duration = context ? context->theme().menuTransitionDuration : defaultTransitionDuration();
    return duration > 0;
}

void MenuStack::push(const std::shared_ptr<Widget>& screen, const std::shared_ptr<Widget>& focus, bool animated) {
    if (!screen) return;
    // Held while the callback runs: it may release this stack.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Must come before anything else changes: if the pushed screen is one still leaving after a
    // pop, finishing now removes it from the stack before it is inserted again, not afterwards.
    finishAnimation();
    std::shared_ptr<Widget> previous = top();
    if (previous) {
        if (UIContext* context = contextPointer()) {
            const std::shared_ptr<Widget>& focused = context->focusedWidget();
            // Only focus inside the covered screen is remembered; focus elsewhere in the interface
            // says nothing about where to return.
            if (focused && focused->isDescendant(*previous)) savedFocus_[previous.get()] = focused;
        }
    }
    screen->setNavigationScope(true);
    screen->setHidden(false);
    screens_.push_back(screen);
    insertChild(screen, int64_t(children().size()));
    if (focus) savedFocus_[screen.get()] = focus;
    if (previous) {
        if (animates(animated)) {
            // The previous screen stays visible so it can be seen leaving; finishAnimation hides
            // it. apply(0) sets the starting pose at once, so the new screen is not painted in its
            // final place first. The first screen has nothing to replace and appears without a
            // transition.
            animation_ = Animation{screen, previous, true, false, std::nullopt};
            apply(0);
        } else {
            reset(*previous);
            previous->setHidden(true);
        }
    }
    focusTop();
    controls::callOut(onChange_, screen);
}

std::shared_ptr<Widget> MenuStack::pop(bool animated) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    finishAnimation();
    if (screens_.size() < 2) return nullptr;
    std::shared_ptr<Widget> popped = screens_.back();
    screens_.pop_back();
    std::shared_ptr<Widget> newTop = screens_.back();
    // The map is keyed by address, so a stale entry could otherwise be found by a later screen
    // allocated at the same place.
    savedFocus_.erase(popped.get());
    newTop->setHidden(false);
    if (animates(animated)) {
        // The animation holds the popped screen and keeps it as a child until the end, although it
        // has already left screens_.
        animation_ = Animation{newTop, popped, false, true, std::nullopt};
        apply(0);
    } else {
        reset(*popped);
        popped->removeFromParent();
    }
    focusTop();
    controls::callOut(onChange_, newTop);
    return popped;
}

void MenuStack::popToRoot(bool animated) {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (screens_.size() < 2) return;
    // A transition still running ends first, so what it removes goes too.
    finishAnimation();
    // With root, A, B and C on the stack, this drops C and B without callbacks. The pop below then
    // removes A and reports root.
    while (screens_.size() >= 3) {
        std::shared_ptr<Widget> dropped = screens_.back();
        screens_.pop_back();
        savedFocus_.erase(dropped.get());
        dropped->removeFromParent();
    }
    pop(animated);
}

void MenuStack::finishAnimation() {
    if (!animation_) return;
    Animation done = std::move(*animation_);
    // Cleared before the widgets are touched, so code reached from them finds no transition
    // running. The moved copy keeps both screens alive meanwhile.
    animation_.reset();
    reset(*done.incoming);
    if (done.outgoing) {
        // A covered screen gets its offset and opacity back before it is hidden, so it is in its
        // resting state when a later pop shows it.
        reset(*done.outgoing);
        if (done.removesOutgoing)
            done.outgoing->removeFromParent();
        else
            done.outgoing->setHidden(true);
    }
}

void MenuStack::reset(Widget& screen) {
    screen.setVisualOffset({0, 0});
    screen.setOpacity(1);
}

float MenuStack::snapOffset(float value) const {
    if (!contextPointer()) return std::isfinite(value) ? std::round(value) : value;
    return snap(value);
}

// Eases out with a cubic: fast at first, slow at the end. At progress 0.5, e is 1 - 0.125 = 0.875,
// so with a distance of 48 a push has the new screen 6 points to the right at opacity 0.875 and
// the old one 42 to the left at 0.125. A pop flips both signs. A fade uses distance 0 and changes
// only the opacity.
void MenuStack::apply(float progress) {
    if (!animation_) return;
    const float distance = transition_ == Transition::slide ? slideDistance_ : 0;
    const float sign = animation_->forward ? 1 : -1;
    const float rest = 1 - progress;
    const float e = 1 - rest * rest * rest;
    animation_->incoming->setVisualOffset({snapOffset(sign * (1 - e) * distance), 0});
    animation_->incoming->setOpacity(e);
    if (animation_->outgoing) {
        animation_->outgoing->setVisualOffset({snapOffset(-sign * e * distance), 0});
        animation_->outgoing->setOpacity(1 - e);
    }
}

void MenuStack::focusTop() {
    UIContext* context = contextPointer();
    std::shared_ptr<Widget> screen = top();
    if (!context || !screen) return;
    // Pending layout is settled first, so focus moves within a screen whose frames are up to date.
    context->layoutIfNeeded();
    if (auto saved = savedFocus_.find(screen.get()); saved != savedFocus_.end()) {
        std::shared_ptr<Widget> widget = saved->second.lock();
        // The saved widget may have been moved, disabled or hidden while its screen was covered,
        // so each condition is checked again. If one fails, the first focusable widget takes over.
        if (widget && widget->isDescendant(*screen) && widget->acceptsFocus() && widget->contextPointer() == context &&
            widget->isEffectivelyEnabled() && widget->isEffectivelyVisible()) {
            context->focus(widget, true);
            return;
        }
    }
    std::vector<std::shared_ptr<Widget>> focusable = context->focusableWidgets(screen);
    if (!focusable.empty()) context->focus(focusable.front(), true);
}

bool MenuStack::handleEvent(const UIEvent& event) {
    const auto* press = std::get_if<UIKeyPress>(&event);
    // Key repeats are ignored, so holding Escape goes back one screen rather than emptying the
    // stack.
    if (!press || press->key.key != Key::escape || press->key.isRepeat) return false;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (screens_.size() > 1) {
        pop(true);
        return true;
    }
    if (onBackAtRoot_) {
        controls::callOut(onBackAtRoot_);
        return true;
    }
    return false;
}

void MenuStack::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    UIContext* context = contextPointer();
    if (!animation_ || !context) return;
    const double now = context->time();
    // The clock starts at the first paint, not at the push, so a delay in between does not eat
    // into the transition.
    if (!animation_->start) animation_->start = now;
    // The theme may change to a duration of 0 while a transition runs; the lower bound keeps the
    // division valid and ends it almost at once.
    const double duration = std::max(theme.menuTransitionDuration, shortestDuration);
    const double t = (now - *animation_->start) / duration;
    if (t <= 0)
        apply(0);
    else if (t <= 1 && float(t) < 1)
        apply(float(t));
    else
        finishAnimation();
    // Also requested after finishing, so the screens are painted once more in their resting state.
    setNeedsDisplay();
}

std::shared_ptr<Widget> MenuStack::hitTest(Point point) {
    if (isHidden() || !frame().contains(point) || screens_.empty()) return nullptr;
    // During a transition the pointer already belongs to the new top; the leaving screen is still
    // drawn but cannot be hit.
    std::shared_ptr<Widget> screen = screens_.back();
    return screen->hitTest(point);
}

MenuScreen::MenuScreen(std::string title, float width, std::string name,
                       const std::vector<std::shared_ptr<Widget>>& items)
    : Widget(name.empty() ? title : std::move(name)), width_(std::isfinite(width) ? width : 0) {
    titleLabel_ = std::make_shared<Label>(std::move(title), LabelRole::heading, "menuTitle");
    titleLabel_->setAlignment(TextAlignment::center);
    items_ = std::make_shared<VStack>(8, CrossAlignment::stretch, EdgeInsets(0), "menuItems", items);
    card_ = std::make_shared<VStack>(14, CrossAlignment::stretch, EdgeInsets(18), "menuCard",
                                     std::vector<std::shared_ptr<Widget>>{titleLabel_, items_});
    setHitTestable(false);
    addChild(card_);
}

void MenuScreen::setWidth(float width) {
    if (!std::isfinite(width) || width == width_) return;
    width_ = width;
    setNeedsLayout();
}

void MenuScreen::addItem(const std::shared_ptr<Widget>& item) { items_->addChild(item); }

// Asks for the full width whatever is offered; layoutChildren does the narrowing.
Widget::Size MenuScreen::measureContent(std::optional<float>) { return {width_, card_->measure(width_)[1]}; }

void MenuScreen::layoutChildren() {
    const UITheme& theme = this->theme();
    // Spacing and padding are set before the card is measured, since its height depends on them.
    items_->setSpacing(theme.spacing);
    card_->setSpacing(2 * theme.spacing);
    card_->setPadding(EdgeInsets(theme.panelPadding));
    const UIRect f = frame();
    const EdgeInsets& p = padding();
    const float cx = f.x + p.left, cy = f.y + p.top;
    const float cw = std::max(0.0f, f.width - p.left - p.right), ch = std::max(0.0f, f.height - p.top - p.bottom);
    const float w = std::min(cw, width_);
    // Measured again at the final width, because a narrower card can be taller. In an 800 by 600
    // frame without padding, a card 360 wide and 300 high lands at 220, 150. One taller than the
    // frame runs over equally at top and bottom.
    const float h = card_->measure(w)[1];
    card_->layout({cx + (cw - w) / 2, cy + (ch - h) / 2, w, h});
}

void MenuScreen::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    const float r = theme.dialogCornerRadius;
    const UIRect c = cardFrame();
    // The shadow reaches 6 points past the card on every side, and its radius grows by the same 6
    // so the corners stay concentric. It is painted first so the panel covers its middle.
    if (theme.shadow.a > 0)
        list.fillRect({c.x - 6, c.y - 6, c.width + 12, c.height + 12}, theme.shadow.fading(0.5f), UICornerRadii(r + 6));
    list.fillRect(c, theme.panelBackground, UICornerRadii(r));
    list.strokeRect(c, theme.panelBorder, theme.borderWidth, UICornerRadii(r));
}

} // namespace quarn
