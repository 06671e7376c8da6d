/*
 * Keeps one index into a list of strings and paints the chosen string between two arrows. Keys and
 * pointer releases both end in step, the one path that calls the change callback; select and
 * setOptions move the index silently. Each writer keeps the index in 0 to count - 1, or at 0 with
 * no options. Measuring, painting and hit testing share valueWidth, so the clickable halves line
 * up with the painted arrows.
 */
#include "EngineUI/Controls/OptionSelector.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>

namespace quarn {

namespace {

// With no options the upper bound would be -1, below the lower one, which std::clamp does not
// allow; the inner max holds it at 0. Index 7 of 3 options gives 2.
int64_t selectorIndex(int64_t index, std::size_t count) {
    return std::clamp<int64_t>(index, 0, std::max<int64_t>(int64_t(count) - 1, 0));
}

// An arrow zone is this many font sizes wide, plus one spacing.
constexpr float arrowZone = 0.9f;

} // namespace

// The index is clamped against the member options_, since the parameter has been moved from by
// then. This relies on options_ being declared before selectedIndex_.
OptionSelector::OptionSelector(std::string title, std::vector<std::string> options, int64_t selectedIndex,
                               std::string name, OnChange onChange)
    : Widget(std::move(name)), title_(std::move(title)), options_(std::move(options)),
      selectedIndex_(selectorIndex(selectedIndex, options_.size())), onChange_(std::move(onChange)) {}

void OptionSelector::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    setNeedsLayout();
}

void OptionSelector::setOptions(std::vector<std::string> options) {
    options_ = std::move(options);
    // Clamped after the move, because the new count decides. The position is kept, not the text:
    // index 4 becomes 2 when three options remain.
    selectedIndex_ = selectorIndex(selectedIndex_, options_.size());
    setNeedsLayout();
}

void OptionSelector::setWraps(bool wraps) {
    wraps_ = wraps;
    // Wrapping changes the arrows' colours but no size, so a repaint is enough.
    setNeedsDisplay();
}

std::optional<std::string> OptionSelector::selectedOption() const {
    // An empty list still has index 0, which the second test turns into no value.
    if (selectedIndex_ < 0 || selectedIndex_ >= int64_t(options_.size())) return std::nullopt;
    return options_[std::size_t(selectedIndex_)];
}

void OptionSelector::select(int64_t index) {
    const int64_t clamped = selectorIndex(index, options_.size());
    if (clamped == selectedIndex_) return;
    selectedIndex_ = clamped;
    // The width is taken from the widest option, so another selection needs no new layout.
    setNeedsDisplay();
}

void OptionSelector::step(int64_t delta) {
    if (options_.empty()) return;
    const int64_t c = int64_t(options_.size());
    // Reduced first, so no step can overflow.
    int64_t n;
    // The remainder of a negative number is negative in C++, so c is added before the last
    // reduction: from 0 by -1 with 3 options, -1 becomes 2. Without wrapping, a step longer than
    // the list goes straight to the end it points at.
    if (wraps_)
        n = (((selectedIndex_ + delta % c) % c) + c) % c;
    else
        n = delta > c ? c - 1 : (delta < -c ? 0 : std::clamp<int64_t>(selectedIndex_ + delta, 0, c - 1));
    // A single option, a stop at an end or a full turn changes nothing, so it is not reported.
    if (n == selectedIndex_) return;
    // Held while the callback runs: it may release this control.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Stored before the call, so a callback that reads the selection sees the new index. No member
    // is written after the call, so a selection made inside the callback stands.
    selectedIndex_ = n;
    setNeedsDisplay();
    controls::callOut(onChange_, n);
}

float OptionSelector::fontSize(const UITheme& theme) const {
    return controls::styledLength(theme.style(*this).fontSize, theme.fontSize);
}

float OptionSelector::optionWidth(const std::string& text, const UITheme& theme) const {
    const float fs = fontSize(theme);
    // Without a context a layout is built from the theme's font just for this measurement.
    if (UIContext* context = contextPointer()) return context->textLayout(text, fs)->width();
    return TextLayout(text, theme.font, fs).width();
}

float OptionSelector::valueWidth(const UITheme& theme) const {
    float widest = 0;
    // Measures each option and not just the current one, so the arrows stay in place while the
    // user steps.
    for (const std::string& option : options_) widest = std::max(widest, optionWidth(option, theme));
    // With font size 20 and spacing 8, each side takes 0.9 * 20 + 8 = 26, so a 60 wide text needs
    // 112.
    return controls::pixelCeiling(widest, scale()) + 2 * (arrowZone * fontSize(theme) + theme.spacing);
}

UIRect OptionSelector::valueRect(const UITheme& theme) const {
    const UIRect f = frame();
    const float vw = valueWidth(theme);
    const float px = controls::styledLength(theme.style(*this).paddingX, theme.controlPaddingX);
    // For a row at x 10, 300 wide, with a value width of 112 and an inset of 12, the area starts
    // at 186 with a title and at 104 without one.
    const float vx = title_.empty() ? f.x + (f.width - vw) / 2 : f.x + f.width - px - vw;
    return {snap(vx), f.y, vw, f.height};
}

Widget::Size OptionSelector::measureContent(std::optional<float>) {
    const UITheme& theme = this->theme();
    const UIWidgetStyle style = theme.style(*this);
    const float fs = controls::styledLength(style.fontSize, theme.fontSize);
    float titlePart = 0;
    // An empty title adds neither its width nor the three spacings that part it from the value.
    if (!title_.empty())
        titlePart = 3 * theme.spacing + controls::pixelCeiling(titleCache_.layoutFor(title_, theme.font, fs).width(), scale());
    const float px = controls::styledLength(style.paddingX, theme.controlPaddingX);
    return {titlePart + valueWidth(theme) + 2 * px, controls::styledLength(style.height, theme.controlHeight)};
}

bool OptionSelector::handleEvent(const UIEvent& event) {
    if (const auto* press = std::get_if<UIKeyPress>(&event)) {
        const KeyEvent& key = press->key;
        // A key with any modifier held is left unhandled.
        if (!key.modifiers.isEmpty()) return false;
        switch (key.key) {
        case Key::space:
            // A held Space steps once, while Enter and the arrows go on stepping as they repeat.
            if (key.isRepeat) return false;
            step(1);
            return true;
        case Key::enter:
        case Key::right: step(1); return true;
        case Key::left: step(-1); return true;
        default: return false;
        }
    }
    // The press is claimed without stepping; the release does that.
    if (const auto* down = std::get_if<UIPointerDown>(&event)) return down->pointer.button == MouseButton::left;
    if (const auto* up = std::get_if<UIPointerUp>(&event)) {
        // A release outside the row steps nothing but still counts as handled, so dragging off
        // cancels the click.
        if (frame().contains(up->pointer.position)) {
            const UIRect r = valueRect(theme());
            // With the area at x 186 and 112 wide the middle is 242: 241 steps back, 242 steps
            // forwards.
            step(up->pointer.position[0] < r.x + r.width / 2 ? -1 : 1);
        }
        return true;
    }
    return false;
}

void OptionSelector::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const UIWidgetStyle style = theme.style(*this);
    const bool enabled = isEffectivelyEnabled();
    const bool focused = isFocused();
    const UIColor background = style.background.value_or(theme.controlBackground);
    UIColor fill = background;
    // The order sets the priority: disabled hides pressed, and pressed hides hover and focus.
    if (!enabled)
        fill = background.fading(0.5f);
    else if (isPressed())
        fill = style.pressedBackground.value_or(theme.controlPressed);
    else if (isHovered() || focused)
        fill = style.hoverBackground.value_or(theme.controlHover);
    const UICornerRadii radii(controls::styledLength(style.cornerRadius, theme.cornerRadius));
    list.fillRect(f, fill, radii);
    list.strokeRect(f, style.borderColor.value_or(theme.controlBorder),
                    controls::styledLength(style.borderWidth, theme.borderWidth), radii);

    const UIColor tc = enabled ? style.textColor.value_or(theme.textColor) : theme.disabledTextColor;
    const float fs = controls::styledLength(style.fontSize, theme.fontSize);
    const float px = controls::styledLength(style.paddingX, theme.controlPaddingX);
    if (!title_.empty()) {
        const TextLayout& layout = titleCache_.layoutFor(title_, theme.font, fs);
        list.drawText(layout, theme.font, {f.x + px, f.y + (f.height - layout.height()) / 2}, tc);
    }

    const UIRect r = valueRect(theme);
    // With no options there is no value, and just the arrows are drawn.
    if (std::optional<std::string> value = selectedOption()) {
        UIContext* context = contextPointer();
        std::shared_ptr<const TextLayout> layout =
            context ? context->textLayout(*value, fs) : std::make_shared<const TextLayout>(*value, theme.font, fs);
        UIColor color = tc;
        // Focus recolours the value alone; the title keeps its colour.
        if (focused) color = enabled ? style.accent.value_or(theme.accent) : theme.disabledTextColor;
        list.drawText(*layout, theme.font,
                      {r.x + (r.width - layout->width()) / 2, r.y + (r.height - layout->height()) / 2}, color);
    }

    // At font size 20 the zone s is 18 and a is 5.4, so an arrow is 5.4 wide and 10.8 high,
    // centred 9 inside the area's edge.
    const float s = arrowZone * fs, a = 0.3f * s, cy = r.y + r.height / 2;
    const float lx = r.x + s / 2, rx = r.x + r.width - s / 2;
    const int64_t count = int64_t(options_.size());
    // When wrapping, neither end is dimmed, and tc is already the disabled colour for a disabled
    // control. The signed count matters for an empty list: 0 < -1 fails, so both arrows dim
    // without wrapping.
    const UIColor left = wraps_ || (enabled && selectedIndex_ >= 1) ? tc : theme.disabledTextColor;
    const UIColor right = wraps_ || (enabled && selectedIndex_ < count - 1) ? tc : theme.disabledTextColor;
    const float width = theme.iconStrokeWidth;
    list.drawLine({lx + a / 2, cy - a}, {lx - a / 2, cy}, width, left, UILineCap::round);
    list.drawLine({lx - a / 2, cy}, {lx + a / 2, cy + a}, width, left, UILineCap::round);
    list.drawLine({rx - a / 2, cy - a}, {rx + a / 2, cy}, width, right, UILineCap::round);
    list.drawLine({rx + a / 2, cy}, {rx - a / 2, cy + a}, width, right, UILineCap::round);
}

} // namespace quarn
