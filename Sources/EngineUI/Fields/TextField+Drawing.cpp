/*
 * Paints the field from back to front: background and border, then, inside a clip, the
 * placeholder, selection, text, composition underline and caret. Horizontal positions of the last
 * four come from one table of caret offsets added to a scrolled origin, so they line up with each
 * other. Hover only changes the border, and focus takes precedence over it. The tooltip covers the
 * case where an unfocused field has to shorten its text.
 */
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

bool TextField::hovered() const {
    const UIContext* context = contextPointer();
    if (!context) return false;
    // While a widget holds the pointer capture, no other one looks hovered, so a drag begun
    // elsewhere does not light this border on its way past.
    if (const std::shared_ptr<Widget>& captured = context->capturedWidget()) {
        if (captured.get() != this) return false;
        const auto [px, py] = context->pointerPosition();
        const UIRect f = frame();
        // The right and bottom edges are outside: with x 10 and width 100, a pointer at 10 hits
        // and one at 110 does not.
        return f.x <= px && px < f.x + f.width && f.y <= py && py < f.y + f.height;
    }
    const std::shared_ptr<Widget>& over = context->hoveredWidget();
    return over && (over.get() == this || over->isDescendant(*this));
}

void TextField::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const UIContext* context = contextPointer();
    const bool focused = hasFocusInContext();
    const bool enabled = isEffectivelyEnabled();
    const UICornerRadii radii(theme.cornerRadius);

    UIColor background = theme.fieldBackground;
    if (!enabled) background.a *= 0.5f;
    list.fillRect(f, background, radii);
    if (focused) {
        list.strokeRect(f, theme.accent, theme.borderWidth + 0.5f, radii);
    } else if (hovered()) {
        const UIColor c = theme.controlBorder;
        // Moves a channel 15% of the way to 1, so 0.2 becomes 0.32.
        auto lighter = [](float v) { return v + (1 - v) * 0.15f; };
        list.strokeRect(f, {lighter(c.r), lighter(c.g), lighter(c.b), lighter(c.a)}, theme.borderWidth, radii);
    } else {
        list.strokeRect(f, theme.controlBorder, theme.borderWidth, radii);
    }

    const Display shown = display();
    const std::vector<float> offs = offsets(shown.text, theme);
    // Has to run before the origin is computed, because it also updates scrollX_; the other way
    // round the text would be painted with the previous scroll.
    const UIRect caret = caretRect(theme);
    const Geometry g = geometry(theme);
    const float origin = g.textLeft - scrollX_;
    auto offsetAt = [&offs](int64_t i) {
        return offs.empty() ? 0.0f : offs[std::size_t(std::clamp<int64_t>(i, 0, int64_t(offs.size()) - 1))];
    };

    // One point wider on both sides, leaving room for a caret that snapping puts slightly past the
    // edge.
    list.pushClip({g.textLeft - 1, f.y, g.innerWidth + 2, f.height});
    const UIRect textArea{g.textLeft, f.y, g.innerWidth, f.height};
    if (shown.text.empty() && !placeholder_.empty() && !shown.composition) {
        if (!placeholderCache_.key || placeholderCache_.key->text != placeholder_ ||
            placeholderCache_.key->size != theme.fontSize || placeholderCache_.key->font != theme.font.get())
            ++cacheBuilds_;
        const TextLayout& layout = placeholderCache_.layoutFor(placeholder_, theme.font, theme.fontSize);
        drawEllipsized(placeholder_, layout, theme.fontSize, textArea, TextAlignment::left, theme.placeholderColor,
                       list);
    }
    // With a composition shown, the offsets belong to the spliced text and the buffer's selection
    // bounds no longer match them.
    if (buffer_.hasSelection() && (!focused || !shown.composition)) {
        const TextEditBuffer::Range r = buffer_.selection();
        const float x0 = origin + offsetAt(r.lowerBound), x1 = origin + offsetAt(r.upperBound);
        const UIColor color = focused ? theme.textSelection : theme.textSelection.withAlpha(0.2f);
        list.fillRect({x0, g.textTop, x1 - x0, g.lineHeight}, color, UICornerRadii(2));
    }
    const UIColor textColor = enabled ? theme.textColor : theme.disabledTextColor;
    if (!shown.text.empty()) {
        if (!layoutCache_.key || layoutCache_.key->text != shown.text || layoutCache_.key->size != theme.fontSize ||
            layoutCache_.key->font != theme.font.get())
            ++cacheBuilds_;
        const TextLayout& layout = layoutCache_.layoutFor(shown.text, theme.font, theme.fontSize);
        // An overflow of up to one device pixel is tolerated: at scale 2, text half a point too
        // wide is still drawn whole. Focused text is scrolled instead of shortened, since the
        // caret must be able to reach all of it.
        if (!focused && layout.width() > g.innerWidth + 1 / scale())
            drawEllipsized(shown.text, layout, theme.fontSize, textArea, TextAlignment::left, textColor, list);
        else
            list.drawText(layout, theme.font, {origin, g.textTop}, textColor);
    }
    if (shown.composition) {
        const int64_t a = shown.composition->lowerBound, b = shown.composition->upperBound;
        const float y = snap(g.textTop + g.lineHeight - 2);
        list.fillRect({origin + offsetAt(a), y, offsetAt(b) - offsetAt(a), 1}, theme.textColor);
        // The context needs no check here: display() reports a composition only when the field has
        // focus in a context that holds one.
        const IndexRange selected = context->composition()->selection;
        if (!selected.isEmpty()) {
            // The inner selection counts from the composition's start. For a composition at 3 to 7
            // and a selection of 1 to 9, l is 1 and u is held to 4, so the thicker line runs from
            // 4 to 7.
            const int64_t l = std::clamp<int64_t>(selected.lowerBound, 0, b - a);
            const int64_t u = std::clamp<int64_t>(selected.upperBound, l, b - a);
            list.fillRect({origin + offsetAt(a + l), y - 1, offsetAt(a + u) - offsetAt(a + l), 2}, theme.textColor);
        }
    }
    if (enabled && focused) {
        const double period = theme.caretBlinkPeriod;
        // The caret shows during the first half of each period since the last activity: with a
        // period of 1, it is on at 0.3 and off at 0.7. A zero, negative or NaN period keeps it
        // steady.
        const bool shownNow = !(period > 0) || !context ||
                              std::fmod(context->time() - lastActivity_, period) < period * 0.5;
        if (shownNow) list.fillRect(caret, theme.caret);
    }
    list.popClip();
}

std::optional<std::string> TextField::tooltipAt(Point) {
    if (tooltip()) return tooltip();
    if (hasFocusInContext()) return std::nullopt;
    const UITheme& t = theme();
    float width = 0;
    if (UIContext* context = contextPointer())
        width = context->textLayout(buffer_.text(), t.fontSize)->width();
    else
        width = TextLayout(buffer_.text(), t.font, t.fontSize, std::nullopt, TextAlignment::left, 1).width();
    // Uses the same one-pixel tolerance as draw(), so text that is painted whole does not also get
    // a tooltip.
    if (geometry(t).innerWidth + 1 / scale() < width) return buffer_.text();
    return std::nullopt;
}

} // namespace quarn
