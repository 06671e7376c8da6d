/*
 * Bases both hit testing and the fallback tooltip on the same truncation test, so the label takes
 * the pointer exactly when tooltipAt has something to return.
 */
#include "EngineUI/Fields/FieldLabel.h"

#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

namespace quarn {

FieldLabel::FieldLabel(std::string text, std::optional<std::string> tooltip)
    : Widget("label"), text_(std::move(text)) {
    setTooltip(std::move(tooltip));
    // hitTest decides when the label takes the pointer.
    setHitTestable(false);
}

bool FieldLabel::isTruncated() {
    const float size = theme().fontSize;
    float width;
    // Without a context the text is laid out on the spot, so the test also works for a label that
    // is not attached.
    if (UIContext* context = contextPointer())
        width = context->textLayout(text_, size)->width();
    else
        width = TextLayout(text_, theme().font, size).width();
    // One device pixel of slack, 0.5 at scale 2, keeps rounding from counting as truncation.
    return width > frame().width + 1 / scale();
}

Widget::Size FieldLabel::measureContent(std::optional<float>) { return {40, theme().controlHeight}; }

void FieldLabel::draw(UIDrawList& list, const UITheme& theme) {
    const TextLayout& layout = cache_.layoutFor(text_, theme.font, theme.fontSize);
    const UIColor color = isEffectivelyEnabled() ? theme.secondaryTextColor : theme.disabledTextColor;
    drawEllipsized(text_, layout, theme.fontSize, frame(), TextAlignment::left, color, list);
}

std::shared_ptr<Widget> FieldLabel::hitTest(Point point) {
    if (isHidden() || !frame().contains(point)) return nullptr;
    if (!tooltip() && !isTruncated()) return nullptr;
    return shared_from_this();
}

// An explicit tooltip wins over the full text, even when the label is truncated.
std::optional<std::string> FieldLabel::tooltipAt(Point) {
    if (tooltip()) return tooltip();
    if (isTruncated()) return text_;
    return std::nullopt;
}

} // namespace quarn
