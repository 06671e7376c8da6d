/*
 * Measures and paints a text label with an optional leading icon, either wrapped or on a single
 * line that may be cut. Font size and icon space come from shared helpers, so measuring, painting
 * and the cut test reserve the same room. The cut test compares the full single-line width with
 * the current frame, and its answer decides whether a narrow label paints at all, takes the
 * pointer and offers its text as a tooltip. It is therefore meaningful only once the label has
 * been given a frame.
 */
#include "EngineUI/Controls/Label.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// A size from a setter: not finite means none, below zero means zero.
std::optional<float> sanitizedSize(std::optional<float> size) {
    if (!size || !std::isfinite(*size)) return std::nullopt;
    return std::max(*size, 0.0f);
}

} // namespace

Label::Label(std::string text, LabelRole role, std::string name)
    : Widget(std::move(name)), text_(std::move(text)), role_(role) {
    // The hitTest override does not read this flag and decides by tooltip and truncation instead.
    setHitTestable(false);
}

void Label::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    setNeedsLayout();
}

void Label::setRole(LabelRole role) {
    role_ = role;
    setNeedsLayout();
}

void Label::setColor(std::optional<UIColor> color) {
    color_ = color;
    setNeedsDisplay();
}

void Label::setFontSize(std::optional<float> size) {
    fontSize_ = sanitizedSize(size);
    setNeedsLayout();
}

void Label::setWraps(bool wraps) {
    wraps_ = wraps;
    setNeedsLayout();
}

void Label::setAlignment(TextAlignment alignment) {
    // Alignment shifts text within the frame without changing the measured size, which is always
    // taken left aligned, so a repaint is enough.
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setIcon(std::optional<VectorIcon> icon) {
    if (icon == icon_) return;
    icon_ = std::move(icon);
    setNeedsLayout();
}

void Label::setIconColor(std::optional<UIColor> color) {
    iconColor_ = color;
    setNeedsDisplay();
}

void Label::setMinimumTruncatedWidth(float width) {
    // A value that is not finite becomes 0, which turns the threshold off in draw.
    minimumTruncatedWidth_ = std::isfinite(width) ? width : 0;
    setNeedsDisplay();
}

float Label::effectiveFontSize(const UITheme& theme) const {
    if (fontSize_) return *fontSize_;
    // Only the label's own size and a finite style size override the role; body and secondary
    // share the theme's normal size and differ in colour alone.
    if (std::optional<float> styled = sanitizedSize(theme.style(*this).fontSize)) return *styled;
    switch (role_) {
    case LabelRole::heading: return theme.headingFontSize;
    case LabelRole::caption: return theme.smallFontSize;
    case LabelRole::body:
    case LabelRole::secondary: break;
    }
    return theme.fontSize;
}

// Both parts scale with the text and round to whole points: size 16 gives an edge of 20 and a gap
// of 6. Without an icon both are 0, so callers can subtract them without a test.
Label::IconSpace Label::iconSpace(float fontSize) const {
    if (!icon_) return {};
    return {std::round(fontSize * 1.25f), std::round(fontSize * 0.4f)};
}

UIColor Label::textColor(const UITheme& theme) const {
    if (!isEffectivelyEnabled()) return theme.disabledTextColor;
    if (color_) return *color_;
    if (std::optional<UIColor> styled = theme.style(*this).textColor) return *styled;
    return role_ == LabelRole::body || role_ == LabelRole::heading ? theme.textColor : theme.secondaryTextColor;
}

Widget::Size Label::measureContent(std::optional<float> width) {
    const UITheme& theme = this->theme();
    const float size = effectiveFontSize(theme);
    const IconSpace icon = iconSpace(size);
    std::optional<float> maxWidth;
    // The icon's room comes off the offered width first, since the text wraps only in what is left
    // beside it.
    if (wraps_ && width) maxWidth = *width - icon.edge - icon.gap;
    const TextLayout& layout = cache_.layoutFor(text_, theme.font, size, maxWidth, TextAlignment::left);
    return {icon.gap + icon.edge + controls::pixelCeiling(layout.width(), scale()), std::max(icon.edge, layout.height())};
}

// Lays the text out through the context, or on its own without one, and leaves cache_ alone. With
// a 100 point frame, no padding and an icon at size 16, the text has 100 - 20 - 6 = 74 points. At
// scale 2 a width of 74.5 still passes, because one device pixel of slack absorbs rounding; 75
// counts as cut.
bool Label::isTruncated() const {
    if (wraps_) return false;
    const UITheme& theme = this->theme();
    const float size = effectiveFontSize(theme);
    const IconSpace icon = iconSpace(size);
    const EdgeInsets& p = padding();
    const float inner = std::max(0.0f, frame().width - p.left - p.right);
    const float available = std::max(0.0f, inner - icon.edge - icon.gap);
    float width;
    if (UIContext* context = contextPointer())
        width = context->textLayout(text_, size, theme.font)->width();
    else
        width = TextLayout(text_, theme.font, size).width();
    return available + 1 / scale() < width;
}

void Label::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    UIRect content = contentRect();
    // The icon disappears along with the text here. The width test comes first, so the text is
    // measured only for labels under the threshold.
    if (minimumTruncatedWidth_ > 0 && content.width < minimumTruncatedWidth_ && isTruncated()) return;
    const float size = effectiveFontSize(theme);
    const UIColor color = textColor(theme);
    if (icon_) {
        const IconSpace space = iconSpace(size);
        // When wrapping, the icon is centred on a band one line high at the top of the content
        // rather than on the whole block.
        const float top = wraps_ ? content.y + (size * theme.font->lineHeight() - space.edge) * 0.5f
                                 : content.y + content.height * 0.5f - space.edge * 0.5f;
        UIColor tint = color;
        // A disabled label ignores the icon's own colour, so icon and text fade together.
        if (isEffectivelyEnabled() && iconColor_) tint = *iconColor_;
        list.drawIcon(*icon_, {content.x, top, space.edge, space.edge}, tint);
        content.x += space.edge + space.gap;
        content.width = std::max(0.0f, content.width - space.edge - space.gap);
    }
    if (wraps_) {
        // Half a device pixel of slack, 0.25 points at scale 2, keeps a line that just fitted when
        // measured from breaking through rounding.
        const float maxWidth = content.width + 0.5f / scale();
        const TextLayout& layout = cache_.layoutFor(text_, theme.font, size, maxWidth, alignment_);
        list.drawText(layout, theme.font, {content.x, content.y + (content.height - layout.height()) * 0.5f}, color);
        return;
    }
    // Laid out unbroken and left aligned; drawEllipsized receives the content box and the
    // alignment to fit it.
    const TextLayout& layout = cache_.layoutFor(text_, theme.font, size, std::nullopt, TextAlignment::left);
    drawEllipsized(text_, layout, size, content, alignment_, color, list);
}

std::shared_ptr<Widget> Label::hitTest(Point point) {
    if (isHidden() || !frame().contains(point)) return nullptr;
    // The cut test may lay out text, so it runs last, after the cheap checks and only without a
    // tooltip.
    if (!tooltip() && !isTruncated()) return nullptr;
    return shared_from_this();
}

std::optional<std::string> Label::tooltipAt(Point) {
    if (tooltip()) return tooltip();
    if (isTruncated()) return text_;
    return std::nullopt;
}

} // namespace quarn
