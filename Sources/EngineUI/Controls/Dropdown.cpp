/*
 * Shows one chosen option in a box and lets a popup menu change it. `open` creates the menu, which
 * answers through two weakly bound callbacks: `menuChose` applies and reports a row,
 * `menuDismissed` clears `menu_`. That pointer is the open state, so `close` only asks the context
 * and the state follows from the dismissal. The stored index may lie outside the options after
 * they are replaced, so reads of the selected text check `hasSelection` first.
 */
#include "EngineUI/Controls/Dropdown.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>

namespace quarn {

namespace {

// Room the chevron takes at the right: in the measure, and beside the text.
constexpr float chevronMeasure = 18;
constexpr float chevronRoom = 14;

// The inner maximum keeps the upper bound at 0 for an empty list, since `std::clamp` is undefined
// when the bounds cross. With three options, 5 becomes 2 and -1 becomes 0.
int64_t dropdownIndex(int64_t index, std::size_t count) {
    return std::clamp<int64_t>(index, 0, std::max<int64_t>(int64_t(count) - 1, 0));
}

} // namespace

// The clamp reads the size of the member `options_`, already filled because it is declared before
// `selectedIndex_`; swapping the declarations would read it unconstructed.
Dropdown::Dropdown(std::vector<std::string> options, int64_t selectedIndex, std::string name, OnChange onChange)
    : Widget(std::move(name)), options_(std::move(options)), selectedIndex_(dropdownIndex(selectedIndex, options_.size())),
      onChange_(std::move(onChange)) {}

void Dropdown::setOptions(std::vector<std::string> options) {
    // An index past the new end stays stored: nothing is shown as selected until a list long
    // enough arrives or another option is selected.
    options_ = std::move(options);
    setNeedsLayout();
}

std::optional<std::string> Dropdown::selectedOption() const {
    if (!hasSelection()) return std::nullopt;
    return options_[std::size_t(selectedIndex_)];
}

void Dropdown::select(int64_t index) {
    if (index < 0 || index >= int64_t(options_.size()) || index == selectedIndex_) return;
    selectedIndex_ = index;
    setNeedsDisplay();
}

void Dropdown::open() {
    std::shared_ptr<UIContext> context = this->context();
    if (!context || menu_ || options_.empty()) return;
    auto menu = std::make_shared<PopupMenu>(options_, shared_from_this(), "menu");
    menu->setHighlightedIndex(selectedIndex_);
    menu->setCheckedIndex(selectedIndex_);
    menu->setCommand(effectiveCommand());
    // The dropdown owns the menu and the menu its callbacks, so a strong capture would form a
    // cycle that is never freed.
    std::weak_ptr<Widget> weak = weak_from_this();
    menu->setOnSelect([weak](int64_t index) {
        if (auto self = std::static_pointer_cast<Dropdown>(weak.lock())) self->menuChose(index);
    });
    menu->setOnDismiss([weak] {
        if (auto self = std::static_pointer_cast<Dropdown>(weak.lock())) self->menuDismissed();
    });
    // Stored before presenting: if the menu were dismissed during that call, a later assignment
    // would leave the dropdown marked open with a dead menu.
    menu_ = menu;
    context->presentOverlay(menu);
}

void Dropdown::close() {
    if (!menu_) return;
    if (std::shared_ptr<UIContext> context = this->context()) context->dismissOverlay(menu_);
}

// Compares the index before and after, so choosing the row that is already selected closes no
// differently but reports nothing.
void Dropdown::menuChose(int64_t index) {
    const int64_t old = selectedIndex_;
    select(index);
    // Only a selection that took place is reported: the options may have
    // shrunk under the open menu, and `select` ignores an index past the end.
    if (selectedIndex_ != old) controls::callOut(onChange_, selectedIndex_);
}

void Dropdown::menuDismissed() {
    menu_.reset();
    setNeedsDisplay();
}

float Dropdown::textWidth(const std::string& text, const UITheme& theme) const {
    // Without a context the text is laid out on the spot, so a detached dropdown can still be
    // measured.
    if (UIContext* context = contextPointer()) return context->textLayout(text, theme.fontSize)->width();
    return TextLayout(text, theme.font, theme.fontSize).width();
}

Widget::Size Dropdown::measureContent(std::optional<float>) {
    const UITheme& theme = this->theme();
    float widest = 0;
    for (const std::string& option : options_) widest = std::max(widest, textWidth(option, theme));
    // With padding 8, scale 2 and a widest text of 80.3, the text rounds up to 80.5 and the total
    // is 114.5. Drawing then leaves 84.5 for the text, 4 more than it needs, so no option is
    // shortened at the measured width.
    return {2 * theme.controlPaddingX + controls::pixelCeiling(widest, scale()) + chevronMeasure, theme.controlHeight};
}

bool Dropdown::handleEvent(const UIEvent& event) {
    // Held while the menu and the callbacks run: they may release this control.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left) return false;
        if (isOpen())
            close();
        else
            open();
        return true;
    }
    // The press has already done the work; release and drag are taken so that the rest of the same
    // click has no further effect.
    if (std::holds_alternative<UIPointerUp>(event) || std::holds_alternative<UIPointerDrag>(event)) return true;
    const auto* press = std::get_if<UIKeyPress>(&event);
    if (!press) return false;
    const Key key = press->key.key;
    // Tab is reported as unhandled after closing, which leaves it free to move the focus on.
    if (key == Key::tab) {
        close();
        return false;
    }
    // The local pointer keeps the menu alive while it handles the key, since a choice or a
    // dismissal may reset `menu_` midway. While open, keys other than Tab go to the menu, so Down
    // opens it once and is the menu's from then on.
    if (std::shared_ptr<PopupMenu> menu = menu_) return menu->handleEvent(event);
    if (key == Key::space || key == Key::enter || key == Key::up || key == Key::down) {
        open();
        return true;
    }
    return false;
}

void Dropdown::focusChanged(bool focused) {
    if (focused || !menu_) return;
    // A press on the open menu takes the focus from the dropdown before the
    // menu sees it (the menu takes none); closing here would swallow the
    // click that chooses a row.
    UIContext* context = contextPointer();
    // The contexts are compared because the pointer position only means something for a menu shown
    // in the same one.
    if (context && menu_->contextPointer() == context && menu_->frame().contains(context->pointerPosition())) return;
    close();
}

std::optional<std::string> Dropdown::tooltipAt(Point) {
    if (tooltip()) return tooltip();
    if (isOpen() || !hasSelection()) return std::nullopt;
    const UITheme& theme = this->theme();
    // Must match the text room used in `draw`, or the tooltip would appear for text that is shown
    // whole.
    const float avail = std::max(0.0f, frame().width - 2 * theme.controlPaddingX - chevronRoom);
    const std::string& text = options_[std::size_t(selectedIndex_)];
    // One device pixel of overflow is tolerated: with 60 available at scale 2, a text 60.4 wide
    // gets no tooltip and one 61 wide does.
    if (avail + 1 / scale() < textWidth(text, theme)) return text;
    return std::nullopt;
}

void Dropdown::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const bool enabled = isEffectivelyEnabled();
    UIColor fill = theme.controlBackground;
    // Disabled outranks pressed or open, which outranks hovered.
    if (!enabled)
        fill = theme.controlBackground.fading(0.5f);
    else if (isPressed() || isOpen())
        fill = theme.controlPressed;
    else if (isHovered())
        fill = theme.controlHover;
    const UICornerRadii radii(theme.cornerRadius);
    list.fillRect(f, fill, radii);
    list.strokeRect(f, isOpen() ? theme.accent : theme.controlBorder, theme.borderWidth, radii);

    const UIColor text = enabled ? theme.textColor : theme.disabledTextColor;
    if (hasSelection()) {
        const std::string& option = options_[std::size_t(selectedIndex_)];
        const TextLayout& layout = cache_.layoutFor(option, theme.font, theme.fontSize);
        const UIRect room{f.x + theme.controlPaddingX, f.y,
                          std::max(0.0f, f.width - 2 * theme.controlPaddingX - chevronRoom), f.height};
        drawEllipsized(option, layout, theme.fontSize, room, TextAlignment::left, text, list);
    }

    const float cx = f.x + f.width - theme.controlPaddingX - 4, cy = f.y + f.height * 0.5f;
    // The sign flips the chevron: y grows downwards, so a positive value puts the middle point
    // below the ends (pointing down, closed) and a negative one above them (open).
    const float d = isOpen() ? -1.75f : 1.75f;
    list.drawLine({cx - 3.5f, cy - d}, {cx, cy + d}, theme.iconStrokeWidth, theme.secondaryTextColor, UILineCap::round);
    list.drawLine({cx, cy + d}, {cx + 3.5f, cy - d}, theme.iconStrokeWidth, theme.secondaryTextColor, UILineCap::round);
}

} // namespace quarn
