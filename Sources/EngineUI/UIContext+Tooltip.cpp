/*
 * Picks a tooltip from the hovered chain, passes it through the timing controller and keeps the
 * resulting text, layout and box for drawing. updateTooltip() repeats the choice and the timing,
 * but reuses the placement while the target stays equal. dismissTooltip() also remembers the owner
 * weakly, which lets later updates suppress it.
 */
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"

#include <cmath>

namespace quarn {

std::optional<TooltipController::Target> UIContext::tooltipCandidate() {
    const auto& p = pointerPosition_;
    // The far edges are exclusive: a viewport 800 wide from 0 accepts x = 0 but not x = 800. The
    // initial pointer position lies far outside.
    const bool inViewport = p[0] >= viewport_.x && p[0] < viewport_.x + viewport_.width && p[1] >= viewport_.y &&
                            p[1] < viewport_.y + viewport_.height;
    if (!tooltipsEnabled || !pointerHasMoved_ || gameOwnsPointer_ || capturedWidget_ || !buttonsDown_.empty() ||
        !inViewport || !hoveredWidget_)
        return std::nullopt;
    for (std::shared_ptr<Widget> w = hoveredWidget_; w; w = w->parent()) {
        if (!w->isEffectivelyEnabled() || !w->isEffectivelyVisible()) continue;
        std::optional<std::string> text = w->tooltipAt(p);
        if (text && !text->empty()) return TooltipController::Target{w.get(), std::move(*text)};
    }
    return std::nullopt;
}

void UIContext::updateTooltip() {
    tooltipTiming_.delay = theme_.tooltipDelay;
    tooltipTiming_.switchWindow = theme_.tooltipSwitchWindow;
    std::optional<TooltipController::Target> candidate = tooltipCandidate();
    if (std::shared_ptr<Widget> owner = tooltipDismissedOwner_.lock()) {
        // Suppression holds during a capture or while the hover stays in the owner's subtree.
        // Otherwise it ends here, and this same update may already use the new candidate.
        if (capturedWidget_ || (hoveredWidget_ && hoveredWidget_->isDescendant(*owner)))
            candidate.reset();
        else
            tooltipDismissedOwner_.reset();
    }
    const bool shown = tooltipTiming_.update(time_, candidate);
    if (!shown || !tooltipTiming_.target) {
        hideTooltip();
        return;
    }
    const TooltipController::Target& target = *tooltipTiming_.target;
    if (!(tooltipPlacedFor_ && *tooltipPlacedFor_ == target && tooltipFrame_)) {
        // Placed once, where it first appears.
        TextLayout layout = TooltipLayout::textLayout(target.text, theme_);
        UIRect frame =
            TooltipLayout::frame(TooltipLayout::boxSize(layout, theme_, scale_), pointerPosition_, viewport_);
        // Snaps the box's origin to whole device pixels: at scale 2, x = 10.3 becomes 20.6, rounds
        // to 21 and gives 10.5. The test also avoids dividing by zero.
        if (scale_ > 0) {
            if (std::isfinite(frame.x)) frame.x = std::round(frame.x * scale_) / scale_;
            if (std::isfinite(frame.y)) frame.y = std::round(frame.y * scale_) / scale_;
        }
        tooltipLayout_ = std::move(layout);
        tooltipFrame_ = frame;
        tooltipPlacedFor_ = target;
    }
    if (tooltipText_ != target.text) paintDirty = true;
    tooltipText_ = target.text;
}

void UIContext::hideTooltip() {
    // The text doubles as the shown flag, so calling this with nothing shown asks for no repaint.
    if (!tooltipText_) return;
    tooltipText_.reset();
    tooltipFrame_.reset();
    tooltipLayout_.reset();
    tooltipPlacedFor_.reset();
    paintDirty = true;
}

void UIContext::dismissTooltip() {
    // The candidate is read before hideTooltip() and only identifies its widget by address, so the
    // chain is walked again for the shared pointer that the weak reference needs.
    if (std::optional<TooltipController::Target> candidate = tooltipCandidate()) {
        // The candidate's widget is alive: it came from the hovered chain.
        for (std::shared_ptr<Widget> w = hoveredWidget_; w; w = w->parent())
            if (w.get() == candidate->widget) tooltipDismissedOwner_ = w;
    }
    tooltipTiming_.dismiss(time_);
    hideTooltip();
}

void UIContext::resetTooltip() {
    tooltipTiming_.reset();
    hideTooltip();
}

void UIContext::drawTooltip(UIDrawList& list) {
    if (!tooltipFrame_ || !tooltipLayout_) return;
    const UIRect& r = *tooltipFrame_;
    const UICornerRadii radii(theme_.smallCornerRadius);
    list.fillRect(r, theme_.tooltipBackground, radii);
    list.strokeRect(r, theme_.tooltipBorder, theme_.borderWidth, radii);
    list.drawText(*tooltipLayout_, theme_.font, {r.x + theme_.tooltipPadding[0], r.y + theme_.tooltipPadding[1]},
                  theme_.tooltipText);
}

} // namespace quarn
