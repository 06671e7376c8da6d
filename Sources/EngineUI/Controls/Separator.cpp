/*
 * Asks for one point of thickness, fills whatever frame it is given with the theme's border colour
 * and takes no part in hit testing.
 */
#include "EngineUI/Controls/Separator.h"

#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

namespace quarn {

Separator::Separator(Axis axis) : Widget("separator"), axis_(axis) { setHitTestable(false); }

Widget::Size Separator::measureContent(std::optional<float>) {
    return axis_ == Axis::horizontal ? Size{0, 1} : Size{1, 0};
}

void Separator::draw(UIDrawList& list, const UITheme& theme) { list.fillRect(frame(), theme.panelBorder); }

} // namespace quarn
