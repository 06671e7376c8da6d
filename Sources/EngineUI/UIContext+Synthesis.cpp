/*
 * Feeds made-up clicks, drags, scrolls, keys and text to the same handlers that serve real events,
 * without an Input object. Each entry point clears the consumed flags and settles layout first, so
 * hit-testing sees current frames, and settles it again after events, whose handlers may have
 * changed the tree.
 */
#include "EngineUI/UIContext.h"

namespace quarn {

void UIContext::beginSynthesizedInput() {
    // Each synthesized input stands for a frame of its own: what an earlier
    // one used up says nothing about this one.
    pointerConsumed_ = false;
    keyboardConsumed_ = false;
}

void UIContext::synthesizeClick(std::array<float, 2> at, MouseButton button, int64_t count, KeyModifiers modifiers) {
    beginSynthesizedInput();
    const KeyModifiers saved = modifiers_;
    modifiers_ = modifiers;
    layoutIfNeeded();
    // Forgets an earlier real or synthesized press, which would otherwise raise the count of the
    // first press here.
    resetClickCount();
    pointerMoved(at);
    // No time passes, so the presses count 1, 2, 3, ...
    const int64_t n = count < 2 ? 1 : count;
    for (int64_t i = 0; i < n; ++i) {
        pointerButton(button, true);
        layoutIfNeeded();
        pointerButton(button, false);
        layoutIfNeeded();
    }
    modifiers_ = saved;
}

void UIContext::synthesizeDrag(std::array<float, 2> from, std::array<float, 2> to, int64_t steps, MouseButton button,
                               KeyModifiers modifiers) {
    beginSynthesizedInput();
    const KeyModifiers saved = modifiers_;
    modifiers_ = modifiers;
    layoutIfNeeded();
    resetClickCount();
    pointerMoved(from);
    pointerButton(button, true);
    layoutIfNeeded();
    const int64_t n = steps < 2 ? 1 : steps;
    for (int64_t i = 1; i <= n; ++i) {
        // Counting from 1 skips the start point, already visited, and ends on t = 1: four steps
        // give 0.25, 0.5, 0.75 and 1.
        const float t = float(i) / float(n);
        pointerMoved({from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t});
        layoutIfNeeded();
    }
    pointerButton(button, false);
    layoutIfNeeded();
    modifiers_ = saved;
}

void UIContext::synthesizeScroll(std::array<float, 2> at, std::array<float, 2> delta) {
    beginSynthesizedInput();
    layoutIfNeeded();
    pointerMoved(at);
    scrolled(delta);
    layoutIfNeeded();
}

std::optional<std::string> UIContext::synthesizeHover(std::array<float, 2> at) {
    beginSynthesizedInput();
    layoutIfNeeded();
    pointerMoved(at);
    layoutIfNeeded();
    return tooltipUnderPointer();
}

void UIContext::synthesizeKey(const KeyEvent& event) {
    beginSynthesizedInput();
    layoutIfNeeded();
    const KeyModifiers saved = modifiers_;
    // Handlers may read modifiers_ instead of the event, so both carry the same state during the
    // call.
    modifiers_ = event.modifiers;
    keyPressed(event);
    modifiers_ = saved;
    layoutIfNeeded();
}

void UIContext::synthesizeText(std::string_view text) {
    beginSynthesizedInput();
    layoutIfNeeded();
    textEntered(text);
    layoutIfNeeded();
}

std::optional<std::string> UIContext::tooltipUnderPointer() {
    for (std::shared_ptr<Widget> w = capturedWidget_ ? capturedWidget_ : hoveredWidget_; w; w = w->parent()) {
        // A disabled or hidden widget is skipped, not a stop: an enabled parent can still supply
        // the text for its disabled child.
        if (!w->isEffectivelyEnabled() || !w->isEffectivelyVisible()) continue;
        std::optional<std::string> text = w->tooltipAt(pointerPosition_);
        if (text && !text->empty()) return text;
    }
    return std::nullopt;
}

} // namespace quarn
