/*
 * Edits a number by dragging, by arrow keys or by typing, and reports edits as began, changed and
 * ended. A left press only arms the field: moving past the threshold turns it into a scrub, while
 * releasing inside the frame without one opens an embedded text field. Arrow keys and typed text
 * go through commit, which sends the whole sequence at once; a scrub spreads it from the first
 * real movement to the release. New values pass through quantize, and refreshText keeps text_
 * matching value_. Drawing may show fewer decimals but leaves both untouched.
 */
#include "EngineUI/Fields/NumberField.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace quarn {

namespace {

// Numbers are printed and read with the C rules whatever the process locale.
locale_t numberFieldCLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}


// Clamps with the two comparisons in order, so an inverted range gives its
// upper end for every value rather than undefined behaviour.
double clampedIntoRange(double x, const std::optional<NumberField::Range>& range) {
    // With an inverted range of 10 to 5, 7 is first raised to 10 and then lowered to 5, and 20
    // goes straight to 5. NaN fails both comparisons and passes through, so callers check for it
    // themselves.
    if (!range) return x;
    if (x <= range->first) x = range->first;
    if (x > range->second) x = range->second;
    return x;
}

// The whole text as a C-locale number; none when any of it is left over.
std::optional<double> parsedNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double x = strtod_l(text.c_str(), &end, numberFieldCLocale());
    // Text such as "12abc" stops the parse early and is refused whole. strtod also reads "inf" and
    // "nan", so callers must still test for a finite result.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return x;
}

std::string trimmedOfSpacesAndTabs(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

UIColor lightenedBorder(const UIColor& c) {
    // Moves each channel 15% of the way to 1, so 0.4 becomes 0.49 and nothing in the range 0 to 1
    // can overshoot.
    auto up = [](float v) { return v + (1 - v) * 0.15f; };
    return {up(c.r), up(c.g), up(c.b), up(c.a)};
}

} // namespace

NumberField::NumberField(double value, bool isInteger, std::optional<Range> range, double step, std::string name)
    : Widget(std::move(name)), value_(value), isInteger_(isInteger), range_(range), step_(step) {
    // Formatted in the body because displayString reads isInteger_ and step_, which must be set
    // first.
    text_ = displayString(value_);
}

NumberField::~NumberField() = default;

void NumberField::refreshText() {
    std::string text = displayString(value_);
    if (text == text_) return;
    text_ = std::move(text);
    setNeedsDisplay();
}

void NumberField::setValue(double value) {
    // A value set from outside is ignored while the user is interacting, so it cannot overwrite
    // the edit in progress. Otherwise it is taken as given, without clamping or callbacks.
    if (isInteracting()) return;
    if (value == value_) return;
    value_ = value;
    refreshText();
}

void NumberField::setInteger(bool isInteger) {
    if (isInteger == isInteger_) return;
    isInteger_ = isInteger;
    refreshText();
}

void NumberField::setPrecision(std::optional<int64_t> precision) {
    if (precision == precision_) return;
    precision_ = precision;
    refreshText();
}

void NumberField::setPrefix(std::optional<std::string> prefix) {
    prefix_ = std::move(prefix);
    setNeedsDisplay();
}

void NumberField::setPrefixColor(std::optional<UIColor> color) {
    prefixColor_ = color;
    setNeedsDisplay();
}

void NumberField::setPrefixAxis(std::optional<int64_t> axis) {
    prefixAxis_ = axis;
    setNeedsDisplay();
}

void NumberField::setPreferredWidth(float width) {
    preferredWidth_ = width;
    setNeedsLayout();
}

void NumberField::setDecimalsLimit(std::function<std::optional<int64_t>()> limit) {
    decimalsLimit_ = std::move(limit);
    setNeedsDisplay();
}

double NumberField::effectiveStep() const {
    if (step_ > 0) return step_;
    // Without a step, a hundredth of the range is used: 0 to 50 gives 0.5. Integer fields skip
    // this, as the result could be a fraction, and an infinite range falls through to the fixed
    // defaults.
    if (range_ && range_->second > range_->first && !isInteger_) {
        const double span = (range_->second - range_->first) / 100;
        if (std::isfinite(span)) return span;
    }
    return isInteger_ ? 1 : 0.1;
}

int64_t NumberField::effectivePrecision() const {
    if (isInteger_) return 0;
    int64_t p = 3;
    if (precision_) {
        p = std::max<int64_t>(*precision_, 0);
    } else if (step_ > 0 && step_ < 1) {
        // The step decides the decimals, never fewer than 3 nor more than 8 on this path: 0.25
        // gives 0.6, rounded up to 1 and raised to 3, while 0.0001 gives 4 and 0.00025 gives 3.6,
        // rounded up to 4.
        const double d = -std::log10(step_);
        // Powers of ten land a hair either side of the whole number.
        const double whole = std::round(d);
        const double decimals = std::fabs(d - whole) < 1e-9 ? whole : std::ceil(d);
        p = decimals > 3 ? (decimals > 8 ? 8 : int64_t(decimals)) : 3;
    }
    return std::min<int64_t>(p, 8);
}

// Turns user input into a value the field may hold. Typed numbers pass false for roundToPrecision
// and keep decimals beyond the displayed ones; integer fields round in either case.
double NumberField::quantize(double x, bool roundToPrecision) const {
    if (!std::isfinite(x)) x = value_;
    x = clampedIntoRange(x, range_);
    if (isInteger_) {
        x = std::round(x);
    } else if (roundToPrecision) {
        const double e = std::pow(10.0, double(effectivePrecision()));
        const double scaled = std::round(x * e) / e;
        // A value too large to scale has no decimals to round.
        if (std::isfinite(scaled)) x = scaled;
    }
    // Clamped again because rounding can leave the range: with an upper end of 0.1237 and 3
    // decimals, 0.1237 rounds to 0.124 and has to come back.
    x = clampedIntoRange(x, range_);
    // An infinite range end or a non-finite current value never gets in.
    if (!std::isfinite(x)) x = std::isfinite(value_) ? value_ : 0;
    // Turns negative zero into plain zero, which compares equal but would print with a sign.
    return x == 0 ? 0.0 : x;
}

std::string NumberField::format(double x, int64_t decimals) {
    const int d = int(std::clamp<int64_t>(decimals, 0, 8));
    std::string out = posixFormatted("%.*f", d, x);
    // Drops the sign when only zeros follow: -0.0004 with 3 decimals prints as "-0.000" and
    // becomes "0.000".
    if (!out.empty() && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

std::string NumberField::displayString(double x) const {
    if (isInteger_) {
        if (!std::isfinite(x)) return "0";
        // Limited before the cast, because converting a double outside the range of long long is
        // undefined; 9e18 lies just inside it.
        const double limited = x < -9e18 ? -9e18 : (x > 9e18 ? 9e18 : x);
        return posixFormatted("%lld", static_cast<long long>(std::round(limited)));
    }
    return format(x, effectivePrecision());
}

std::string NumberField::editString(double x) const {
    if (isInteger_) return displayString(x);
    // Typing starts from up to six decimals without trailing zeros. The point stops the stripping,
    // so 100 goes from "100.000000" through "100." to "100" and keeps its own zeros.
    std::string out = posixFormatted("%.6f", x);
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    if (out == "-0") out = "0";
    return out;
}

// The value change per unit of pointer travel. A step of 0.1 alone gives 0.05, but a range of 0 to
// 100 raises that to 0.25 so a wide range stays crossable; without a step the same range gives
// 0.5.
double NumberField::scrubRate(double step, const std::optional<Range>& range, bool isInteger, KeyModifiers modifiers) {
    const double span = range ? range->second - range->first : INFINITY;
    const bool usableSpan = std::isfinite(span) && span > 0;
    double r;
    if (step > 0) {
        r = step * 0.5;
        if (usableSpan) r = std::max(r, span / 400);
    } else if (usableSpan) {
        r = span / 200;
    } else {
        r = isInteger ? 0.5 : 0.05;
    }
    // The integer floor means four units of travel per whole number at the slowest. The modifiers
    // apply afterwards, so the fine scale can go below it.
    if (isInteger) r = std::max(r, 0.25);
    if (modifiers.contains(KeyModifiers::shift)) r *= fineScale;
    if (modifiers.contains(KeyModifiers::alt)) r *= coarseScale;
    return r;
}

void NumberField::commit(double x) {
    if (x == value_) return;
    // Keeps the field alive through all three callbacks, any of which may drop the last other
    // reference.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    const double old = value_;
    controls::callOut(onEditBegan_, old);
    // Tested again because the began handler may already have set this very value; then there is
    // no change to report, but the edit is still closed with an ended call.
    if (x != value_) {
        value_ = x;
        refreshText();
        controls::callOut(onChange_, x);
    }
    controls::callOut(onEditEnded_, old, value_);
}

void NumberField::scrubMoved(float x, KeyModifiers modifiers) {
    if (!press_) return;
    const double dx = double(x - press_->lastX);
    press_->lastX = x;
    // Travel adds up unrounded, so slow drags are not lost. In an integer field at 5 with a rate
    // of 0.25, one unit of travel gives 5.25 and still shows 5, and the next gives 5.5 and shows
    // 6.
    scrubValue_ += scrubRate(step_, range_, isInteger_, modifiers) * dx;
    if (!std::isfinite(scrubValue_)) scrubValue_ = value_;
    // The running value is clamped too, so after dragging far past an end the value responds as
    // soon as the pointer turns back.
    scrubValue_ = clampedIntoRange(scrubValue_, range_);
    const double q = quantize(scrubValue_, true);
    if (q == value_) return;
    value_ = q;
    refreshText();
    controls::callOut(onChange_, q);
}

void NumberField::finishScrub() {
    if (!isScrubbing_) return;
    // Cleared before the callback, so a nested call cannot report the end twice.
    isScrubbing_ = false;
    controls::callOut(onEditEnded_, startValue_, value_);
    setNeedsDisplay();
}

void NumberField::cancelScrub() {
    if (!isScrubbing_) return;
    // Without the press, the drags still to come do nothing and the release does not open the text
    // field.
    press_.reset();
    if (value_ != startValue_) {
        value_ = startValue_;
        refreshText();
        controls::callOut(onChange_, startValue_);
    }
    finishScrub();
}

void NumberField::beginTyping() {
    UIContext* context = contextPointer();
    if (!isEffectivelyEnabled() || !context || isTyping_) return;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (!textField_) {
        textField_ = std::make_shared<TextField>("", "", name().empty() ? std::string() : name() + ".text");
        // The text field is a child of this widget and stores these handlers, so a strong pointer
        // here would form a cycle and leak both.
        const std::weak_ptr<Widget> weakSelf = weak_from_this();
        textField_->setOnSubmit([weakSelf](const std::string& text) {
            if (auto self = std::static_pointer_cast<NumberField>(weakSelf.lock())) self->endTyping(text, true);
        });
        textField_->setOnEndEditing([weakSelf](const std::string& text) {
            auto self = std::static_pointer_cast<NumberField>(weakSelf.lock());
            // Submitting or pressing Escape has already ended typing, so a later end of editing
            // must not commit the text a second time.
            if (self && self->isTyping_) self->endTyping(text, false);
        });
        addChild(textField_);
    }
    isTyping_ = true;
    textField_->setText(editString(value_));
    textField_->setHidden(false);
    textField_->setFrame(snappedRect(frame()));
    textField_->layoutChildren();
    context->focus(textField_, false);
    textField_->setSelection(int64_t(textField_->buffer().count()), 0);
    textField_->setLastActivity(context->time());
    setNeedsDisplay();
}

void NumberField::endTyping(std::optional<std::string> commitText, bool refocus) {
    if (!isTyping_) return;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    UIContext* context = contextPointer();
    // Read before the text field is hidden, as hiding it may move the focus. Focus then returns to
    // the number field only if the text field had it, so it is not taken from a widget the user
    // went to.
    const bool heldFocus = context && context->focusedWidget() == textField_;
    isTyping_ = false;
    textField_->setHidden(true);
    if (refocus && heldFocus && keep) context->focus(keep, false);
    setNeedsDisplay();
    if (!commitText) return;
    // Spaces are trimmed first because trailing ones would fail the whole-text parse. Text that is
    // no finite number is dropped and the old value stays.
    const std::optional<double> parsed = parsedNumber(trimmedOfSpacesAndTabs(*commitText));
    if (!parsed || !std::isfinite(*parsed)) return;
    commit(quantize(*parsed, false));
}

bool NumberField::handleKey(const KeyEvent& key) {
    if (isTyping_) {
        if (key.key != Key::escape) return false;
        endTyping(std::nullopt, true);
        return true;
    }
    if (isScrubbing_) {
        if (key.key != Key::escape) return false;
        cancelScrub();
        return true;
    }
    switch (key.key) {
    case Key::enter:
    case Key::f2:
        // Repeats are refused so that holding Enter does not open the text field over and over.
        if (!key.modifiers.isEmpty() || key.isRepeat) return false;
        beginTyping();
        return true;
    case Key::up:
    case Key::down: {
        double base = effectiveStep();
        // Shift makes a tenth of the step and Alt ten steps; integer fields ignore Shift, as a
        // tenth would round back to the same number. A key that changes nothing, as at the end of
        // the range, is still consumed.
        if (key.modifiers.contains(KeyModifiers::shift)) base *= isInteger_ ? 1 : 0.1;
        if (key.modifiers.contains(KeyModifiers::alt)) base *= 10;
        commit(quantize(key.key == Key::up ? value_ + base : value_ - base, true));
        return true;
    }
    default: return false;
    }
}

bool NumberField::handleEvent(const UIEvent& event) {
    // Held while callbacks run: they may remove the field.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left) return false;
        if (isTyping_) return true;
        press_ = Press{down->pointer.position, down->pointer.position[0]};
        // Taken at the press rather than at the threshold, so Escape and the ended callback refer
        // to the value from before the gesture.
        scrubValue_ = startValue_ = value_;
        return true;
    }
    if (const auto* drag = std::get_if<UIPointerDrag>(&event)) {
        if (!press_) return true;
        const float x = drag->pointer.position[0];
        if (!isScrubbing_) {
            if (std::fabs(x - press_->position[0]) < scrubThreshold) return true;
            isScrubbing_ = true;
            controls::callOut(onEditBegan_, startValue_);
        }
        // lastX still holds the press position on the first move past the threshold, so the travel
        // up to there counts too and the value does not lag behind the pointer.
        scrubMoved(x, drag->pointer.modifiers);
        return true;
    }
    if (const auto* up = std::get_if<UIPointerUp>(&event)) {
        const bool hadPress = press_.has_value();
        press_.reset();
        if (isScrubbing_)
            finishScrub();
        else if (hadPress && frame().contains(up->pointer.position))
            beginTyping();
        return true;
    }
    if (const auto* press = std::get_if<UIKeyPress>(&event)) return handleKey(press->key);
    return false;
}

Widget::Size NumberField::measureContent(std::optional<float>) { return {preferredWidth_, theme().controlHeight}; }

void NumberField::layoutChildren() {
    if (!isTyping_ || !textField_) return;
    textField_->setFrame(snappedRect(frame()));
    textField_->layoutChildren();
}

float NumberField::measuredWidth(std::string_view text, float size) {
    // The text drawn last is measured from its own layout: steady frames
    // skip the shared cache's lookup.
    const auto& drawn = layoutCache_.key;
    // Usable only when text, size and font all match and the layout was made without a width
    // limit; otherwise its width belongs to something else.
    if (drawn && layoutCache_.layout && drawn->text == text && drawn->size == size && !drawn->maxWidth &&
        drawn->font == theme().font.get())
        return layoutCache_.layout->width();
    if (UIContext* context = contextPointer()) return context->textLayout(text, size)->width();
    return TextLayout(text, theme().font, size).width();
}

bool NumberField::fits(const std::string& text, float width, float size) {
    return measuredWidth(text, size) <= width + 1 / scale();
}

UIRect NumberField::textRect() {
    const UIRect f = frame();
    // Must match the text area that draw works out, or the decimals chosen here would not fit
    // there. A field 60 wide with a prefix 7 wide leaves 60 - 12 - 10 = 38.
    UIRect r(f.x + 6, f.y, std::max(f.width - 12, 0.0f), std::max(f.height, 0.0f));
    if (prefix_ && !prefix_->empty()) {
        const float w = measuredWidth(*prefix_, theme().smallFontSize) + 3;
        r.x += w;
        r.width = std::max(r.width - w, 0.0f);
    }
    return r;
}

std::string NumberField::fittedText(float width, float size) {
    if (isInteger_) return text_;
    const int64_t precision = effectivePrecision();
    const std::optional<int64_t> limit = decimalsLimit_ ? decimalsLimit_() : std::nullopt;
    int64_t from = precision - 1;
    // A limit below the precision applies even when the full text would fit. With 3 decimals and a
    // limit of 1, 1.234 starts at "1.2"; without a limit it tries "1.234", "1.23", "1.2" and "1"
    // in turn.
    if (limit && *limit < precision) {
        from = std::max<int64_t>(*limit, 0);
    } else {
        if (fits(text_, width, size) || precision == 0) return text_;
    }
    for (int64_t d = from; d >= 0; --d) {
        std::string candidate = format(value_, d);
        if (fits(candidate, width, size)) return candidate;
    }
    // Not even the whole number fits, so the full text is returned and draw shortens it with an
    // ellipsis.
    return text_;
}

// Leaves decimalsLimit_ out of the calculation, so a limit function may call this without
// recursing.
int64_t NumberField::decimalsThatFit() {
    if (isInteger_) return 0;
    const float w = textRect().width;
    const float size = theme().fontSize;
    for (int64_t d = effectivePrecision(); d >= 1; --d)
        if (fits(format(value_, d), w, size)) return d;
    return 0;
}

std::string NumberField::shownText() {
    if (isTyping_) return text_;
    return fittedText(textRect().width, theme().fontSize);
}

bool NumberField::isTextShortened() {
    if (isTyping_) return false;
    const float w = textRect().width;
    const float size = theme().fontSize;
    // Two cases count: text too wide for the field, and text that would fit but has lost decimals
    // to the limit.
    if (!fits(text_, w, size)) return true;
    return fittedText(w, size) != text_;
}

void NumberField::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const bool enabled = isEffectivelyEnabled();
    const UICornerRadii radii(theme.cornerRadius);
    UIColor background = theme.fieldBackground;
    if (!enabled) background.a *= 0.5f;
    list.fillRect(f, background, radii);
    const UIContext* context = contextPointer();
    if (isScrubbing_ || (context && context->focusedWidget().get() == this)) {
        list.strokeRect(f, theme.accent, theme.borderWidth + 0.5f, radii);
    } else {
        const bool hot = enabled && isHovered();
        list.strokeRect(f, hot ? lightenedBorder(theme.controlBorder) : theme.controlBorder, theme.borderWidth, radii);
    }
    // The embedded text field shows the content while typing, so only the background and border
    // are drawn here.
    if (isTyping_) return;

    UIRect area(f.x + 6, f.y, std::max(f.width - 12, 0.0f), std::max(f.height, 0.0f));
    if (prefix_ && !prefix_->empty()) {
        UIColor tag = theme.secondaryTextColor;
        if (prefixColor_)
            tag = *prefixColor_;
        else if (prefixAxis_ && *prefixAxis_ >= 0 && !theme.axisColors.empty())
            tag = theme.axisColors[std::size_t(*prefixAxis_ % int64_t(theme.axisColors.size()))];
        // The alpha is replaced, not scaled, so the opacity of a custom prefix colour has no
        // effect.
        tag.a = enabled ? 1.0f : 0.5f;
        list.fillRect({f.x + 1, f.y + 3, 2, std::max(f.height - 6, 0.0f)}, tag, UICornerRadii(1));
        const TextLayout& prefixLayout = prefixCache_.layoutFor(*prefix_, theme.font, theme.smallFontSize);
        list.drawText(prefixLayout, theme.font, {f.x + 7, f.y + (f.height - prefixLayout.height()) / 2}, tag);
        const float w = prefixLayout.width() + 3;
        area.x += w;
        area.width = std::max(area.width - w, 0.0f);
    }
    const std::string shown = fittedText(area.width, theme.fontSize);
    const TextLayout& layout = layoutCache_.layoutFor(shown, theme.font, theme.fontSize);
    UIColor color = theme.textColor;
    if (!enabled)
        color = theme.disabledTextColor;
    else if (isScrubbing_)
        color = UIColor(1, 1, 1, 1);
    list.pushClip({f.x + 1, f.y, f.width - 2, f.height});
    // Text that is still too wide is left-aligned with an ellipsis; anything else is centred in
    // the area after the prefix.
    if (layout.width() > area.width + 1 / scale())
        drawEllipsized(shown, layout, theme.fontSize, area, TextAlignment::left, color, list);
    else
        list.drawText(layout, theme.font,
                      {area.x + (area.width - layout.width()) / 2, area.y + (area.height - layout.height()) / 2}, color);
    list.popClip();
}

std::optional<std::string> NumberField::tooltipAt(Point) {
    if (tooltip()) return tooltip();
    if (isTextShortened()) return text_;
    return std::nullopt;
}

std::optional<std::string> NumberField::accessibilityText() const {
    if (!prefix_ || prefix_->empty()) return std::nullopt;
    const Widget* parent = parentPointer();
    // Inside a vector field the bare prefix would not say which value it belongs to, so the
    // parent's label, tooltip or readable name goes in front: a parent labelled "Position" and the
    // prefix "X" give "Position X".
    if (!parent || parent->className() != vectorFieldClassName) return prefix_;
    std::optional<std::string> base;
    if (parent->accessibilityLabel() && !parent->accessibilityLabel()->empty())
        base = parent->accessibilityLabel();
    else if (parent->tooltip() && !parent->tooltip()->empty())
        base = parent->tooltip();
    else
        base = readableName(parent->name());
    if (!base || base->empty()) return prefix_;
    return *base + " " + *prefix_;
}

} // namespace quarn
