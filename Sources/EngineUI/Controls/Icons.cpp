/*
 * Measures and paints two small widgets: a square vector icon, and a line of HUD text with an
 * optional icon before it. Setters clean their input and then ask for either a repaint or a new
 * layout, depending on whether the measured size can change. Sizes and colours left unset are
 * looked up again from the style or theme at each measure and draw, so both passes must resolve
 * them through the same helpers to agree. The icon view can still be hit when it has a tooltip.
 */
#include "EngineUI/Controls/Icons.h"

#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// A size from a setter: not finite means none, below zero means zero.
std::optional<float> sanitizedIconSize(std::optional<float> size) {
    if (!size || !std::isfinite(*size)) return std::nullopt;
    return std::max(*size, 0.0f);
}

} // namespace

IconView::IconView(std::optional<VectorIcon> icon, std::optional<float> size, std::optional<UIColor> color,
                   std::string name)
    : Widget(std::move(name)), icon_(std::move(icon)), color_(color), size_(sanitizedIconSize(size)) {
    setHitTestable(false);
}

void IconView::setIcon(std::optional<VectorIcon> icon) {
    // An icon change needs no layout, because measureContent reserves the same square for every
    // icon and even for none.
    if (icon == icon_) return;
    icon_ = std::move(icon);
    setNeedsDisplay();
}

void IconView::setColor(std::optional<UIColor> color) {
    if (color == color_) return;
    color_ = color;
    setNeedsDisplay();
}

void IconView::setSize(std::optional<float> size) {
    // Cleaning comes before the comparison: NaN never equals itself, so a raw NaN would ask for a
    // new layout on every call.
    size = sanitizedIconSize(size);
    if (size == size_) return;
    size_ = size;
    setNeedsLayout();
}

std::optional<std::string> IconView::accessibilityText() const {
    if (accessibilityLabel()) return accessibilityLabel();
    if (tooltip()) return tooltip();
    if (icon_) return icon_->name();
    return std::nullopt;
}

Widget::Size IconView::measureContent(std::optional<float>) {
    const float side = size_.value_or(theme().iconSize);
    return {side, side};
}

void IconView::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    if (!icon_) return;
    const UIRect content = contentRect();
    // The side is the smallest of the wanted size and both content dimensions. A 24 point icon in
    // a 40 by 16 content box is drawn 16 wide, 12 points in from the left and 0 from the top.
    const float side = std::min({size_.value_or(theme.iconSize), content.width, content.height});
    UIColor color = theme.secondaryTextColor;
    // The disabled colour wins even over a colour set on the view.
    if (!isEffectivelyEnabled())
        color = theme.disabledTextColor;
    else if (color_)
        color = *color_;
    list.drawIcon(*icon_,
                  {content.x + content.width * 0.5f - side * 0.5f, content.y + content.height * 0.5f - side * 0.5f,
                   side, side},
                  color);
}

std::shared_ptr<Widget> IconView::hitTest(Point point) {
    // The hit-testable flag set to false in the constructor is not consulted here; a tooltip alone
    // makes the view reachable, since it has to be hovered to show one.
    if (isHidden() || !tooltip() || !frame().contains(point)) return nullptr;
    return shared_from_this();
}

IconLabel::IconLabel(std::string text, std::optional<UIIcon> icon, std::optional<float> fontSize, std::string name)
    : Widget(std::move(name)), icon_(std::move(icon)), text_(std::move(text)),
      fontSize_(sanitizedIconSize(fontSize)) {
    setHitTestable(false);
}

void IconLabel::setIcon(std::optional<UIIcon> icon) {
    icon_ = std::move(icon);
    setNeedsLayout();
}

void IconLabel::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    setNeedsLayout();
}

void IconLabel::setFontSize(std::optional<float> size) {
    fontSize_ = sanitizedIconSize(size);
    setNeedsLayout();
}

void IconLabel::setColor(std::optional<UIColor> color) {
    color_ = color;
    setNeedsDisplay();
}

void IconLabel::setIconSize(std::optional<float> size) {
    iconSize_ = sanitizedIconSize(size);
    setNeedsLayout();
}

void IconLabel::setShadow(bool shadow) {
    shadow_ = shadow;
    setNeedsDisplay();
}

// A size of 0 set on the label counts as set and is used. The style's size gets the same cleaning
// as a setter's, so a style value that is not finite falls through to the theme.
float IconLabel::effectiveFontSize(const UITheme& theme) const {
    if (fontSize_) return *fontSize_;
    if (std::optional<float> styled = sanitizedIconSize(theme.style(*this).fontSize)) return *styled;
    return theme.fontSize;
}

// With no size set, the edge is one text line rounded to whole device pixels. Size 13 with a line
// height of 1.2 gives 15.6 points; at scale 2 that is 31.2 pixels, rounded to 31, so 15.5 points.
// A scale of 0 skips the rounding and its division.
float IconLabel::iconEdge(const UITheme& theme) const {
    if (!icon_) return 0;
    if (iconSize_) return *iconSize_;
    const float s = scale();
    const float line = effectiveFontSize(theme) * theme.font->lineHeight();
    return s > 0 ? std::round(line * s) / s : line;
}

UIColor IconLabel::textColor(const UITheme& theme) const {
    if (color_) return *color_;
    if (std::optional<UIColor> styled = theme.style(*this).textColor) return *styled;
    return theme.hudTextColor;
}

Widget::Size IconLabel::measureContent(std::optional<float>) {
    const UITheme& theme = this->theme();
    const TextLayout& layout = cache_.layoutFor(text_, theme.font, effectiveFontSize(theme));
    const float edge = iconEdge(theme);
    // The gap counts only between an icon and actual text, so an icon alone measures exactly its
    // edge.
    const float gap = icon_ && !text_.empty() ? theme.spacing : 0;
    const float s = scale();
    // Rounded up to a device pixel so the text is never given less than it needs: 40.3 points at
    // scale 2 becomes 81 pixels, or 40.5 points.
    const float width = s > 0 ? std::ceil(layout.width() * s) / s : layout.width();
    return {width + edge + gap, std::max(layout.height(), edge)};
}

void IconLabel::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    // A custom icon may remove this label from its tree while it draws.
    std::shared_ptr<Widget> keep = shared_from_this();
    const UIRect content = contentRect();
    float x = content.x;
    const UIColor color = textColor(theme);
    if (icon_) {
        const float edge = iconEdge(theme);
        const float top = snap(content.y + (content.height - edge) * 0.5f);
        if (const auto* custom = std::get_if<UIIconCustom>(&*icon_)) {
            // A copy: the callback may replace the icon that holds it.
            const auto drawIcon = custom->draw;
            if (drawIcon) {
                // The shadow pass runs first so the coloured icon covers it. The callback
                // therefore runs twice per paint while the shadow is on.
                if (shadow_) drawIcon(list, {x, top + 1, edge, edge}, theme.hudTextShadow);
                drawIcon(list, {x, top, edge, edge}, color);
            }
        } else if (const auto& image = std::get<UIIconImage>(*icon_); edge * list.effectiveScale() > 0) {
            const UIIconImage copy = image;
            if (copy.texture) list.drawImage(copy.texture, {x, top, edge, edge}, copy.uv, copy.tint);
        }
        // The text moves over even if the icon drew nothing, such as an image without a texture,
        // which matches the room measureContent reserved.
        x += edge + theme.spacing;
    }
    // Fetched only after the icon has drawn, so text or a size changed by the callback is what
    // gets laid out here.
    const TextLayout& layout = cache_.layoutFor(text_, theme.font, effectiveFontSize(theme));
    const float offset = (content.height - layout.height()) * 0.5f;
    if (shadow_) list.drawText(layout, theme.font, {x, content.y + offset + 1}, theme.hudTextShadow);
    list.drawText(layout, theme.font, {x, content.y + offset}, color);
}

} // namespace quarn
