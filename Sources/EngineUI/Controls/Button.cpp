#include "EngineUI/Controls/Button.h"

#include "EngineUI/UIContext.h"

namespace quarn {

bool Button::titleIsTruncated() const {
    if (title_.empty()) return false;
    const UITheme& theme = this->theme();
    const float size = theme.style(*this).fontSize.value_or(theme.fontSize);
    UIContext* context = contextPointer();
    const float width = context ? context->textLayout(title_, size, theme.font)->width()
                                : TextLayout(title_, theme.font, size).width();
    return width > contentRect().width + 1 / scale();
}

std::optional<std::string> Button::tooltipAt(Point) {
    if (tooltip()) return tooltip();
    if (titleIsTruncated()) return title_;
    return std::nullopt;
}

} // namespace quarn
