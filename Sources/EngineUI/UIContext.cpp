/*
 * Holds the context's core passes over its widget tree: layout, hit-testing, event dispatch,
 * focus, overlays, painting and text caching. Changes to theme, scale or viewport only mark
 * layoutDirty; the next layoutIfNeeded() does the work, asks for a repaint and refreshes hover.
 * Focus, capture and hover are shared by these passes, so a widget that becomes unavailable or an
 * overlay that is dismissed must have them dropped for its whole subtree.
 */
#include "EngineUI/UIContext.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/Clock.h"
#include "EngineGraphics/Clipboard.h"
#include "EngineUI/TextMetrics.h"
#include "EngineUI/UIDrawList.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarn {

namespace {

// Folds one more field into a running hash. The shifted seed makes the result depend on the order
// of the fields.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// 0 and -0 hash alike.
std::size_t floatBits(float value) { return std::bit_cast<uint32_t>(value == 0 ? 0.0f : value); }

// The subtraction is unsigned, so start must be an earlier reading of the same clock.
double secondsSince(uint64_t start) { return double(monotonicNanoseconds() - start) * 1e-9; }

} // namespace

std::optional<std::string> SystemClipboard::string() const { return Clipboard::string(); }
void SystemClipboard::setString(std::optional<std::string> text) { Clipboard::setString(text); }

std::optional<std::string> TextEllipsis::fit(std::string_view text, const Font& font, float size, float width) {
    // Read as the caret position before each character plus the one after the last, so back() is
    // the width of the whole text.
    const std::vector<float> offsets = TextMetrics::caretOffsets(text, font, size);
    if (offsets.empty() || width >= offsets.back()) return std::nullopt;
    const std::vector<float> markOffsets = TextMetrics::caretOffsets(mark, font, size);
    const float markWidth = markOffsets.empty() ? 0 : markOffsets.back();
    const std::size_t n = offsets.size();
    // Leaves at least one character out. With offsets 0, 10, 20, 30, 40, a mark 8 wide and a width
    // of 30, up to 3 may stay, but only 22 is free, so 2 do. With no room at all the result is the
    // mark alone.
    const std::size_t most = n >= 2 ? n - 2 : 0;
    std::size_t keep = 0;
    while (keep < most && width - markWidth >= offsets[keep + 1]) ++keep;
    std::size_t bytes = 0;
    if (keep > 0) {
        // Cuts between grapheme clusters, so neither a UTF-8 sequence nor a combined character is
        // split.
        std::vector<std::string_view> characters = utf8::graphemeClusters(text);
        for (std::size_t i = 0; i < keep; ++i) bytes += characters[i].size();
    }
    std::string result(text.substr(0, bytes));
    while (!result.empty() && result.back() == ' ') result.pop_back();
    result += mark;
    return result;
}

// Stored keys hash through this same view, which lets a lookup by string_view find them without
// building a std::string.
std::size_t UIContext::KeyHash::operator()(const TextKeyView& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    h = mix(h, floatBits(k.size));
    return mix(h, std::hash<const void*>{}(k.font));
}

std::size_t UIContext::KeyHash::operator()(const EllipsisKeyView& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    h = mix(h, floatBits(k.size));
    h = mix(h, std::hash<int64_t>{}(k.width));
    return mix(h, std::hash<const void*>{}(k.font));
}

UIContext::UIContext(UITheme theme)
    : root_(std::make_shared<Widget>("root")), theme_(std::move(theme)),
      clipboard_(std::make_shared<SystemClipboard>()) {
    root_->setHitTestable(false);
}

UIContext::~UIContext() = default;

std::shared_ptr<UIContext> UIContext::make(UITheme theme) {
    std::shared_ptr<UIContext> context(new UIContext(std::move(theme)));
    // Attaching needs a shared pointer to the context, which does not exist yet inside the
    // constructor.
    context->root_->attach(context);
    return context;
}

std::shared_ptr<UIContext> UIContext::gameUI(UITheme theme) {
    std::shared_ptr<UIContext> context = make(std::move(theme));
    context->directionalNavigation = true;
    context->gamepadNavigation = std::make_shared<UINavigationInput>();
    return context;
}

void UIContext::setTheme(UITheme theme) {
    theme_ = std::move(theme);
    invalidateAll();
    layoutDirty = true;
}

void UIContext::setUiScale(float scale) {
    // NaN and infinities become 1, 0.1 becomes 0.25 and 20 becomes 8. The repaired value is what
    // gets compared, so asking for 20 when the scale is already 8 lays out nothing.
    float repaired = !std::isfinite(scale) ? 1.0f : scale <= 0.25f ? 0.25f : scale > 8 ? 8.0f : scale;
    const bool changed = repaired != uiScale_;
    uiScale_ = repaired;
    if (changed) {
        invalidateAll();
        layoutDirty = true;
    }
}

void UIContext::setViewport(std::array<float, 2> size, float scale) {
    // A new scale also changes measurements, so widgets are invalidated; a new size only needs
    // another layout pass.
    if (scale != scale_) {
        scale_ = scale;
        invalidateAll();
        layoutDirty = true;
    }
    const UIRect viewport{0, 0, size[0], size[1]};
    if (!(viewport_ == viewport)) {
        viewport_ = viewport;
        layoutDirty = true;
    }
}

void UIContext::invalidateAll() {
    std::shared_ptr<Widget> root = root_;
    root->invalidateSubtree();
    // Iterates over a copy, so the loop stays valid and the overlays stay alive if a call changes
    // overlays_.
    std::vector<std::shared_ptr<Widget>> overlays = overlays_;
    for (const auto& overlay : overlays) overlay->invalidateSubtree();
}

void UIContext::widgetBecameUnavailable(const Widget& widget) {
    if (focusedWidget_ && focusedWidget_->isDescendant(widget)) {
        focusVisible_ = false;
        // Focus is emptied before the callback runs, so a handler that asks for the focused widget
        // finds none, and a nested call here cannot notify it twice. The local pointer keeps the
        // widget alive meanwhile.
        std::shared_ptr<Widget> previous = std::move(focusedWidget_);
        focusedWidget_.reset();
        previous->focusChanged(false);
        paintDirty = true;
    }
    if (capturedWidget_ && capturedWidget_->isDescendant(widget)) {
        capturedWidget_.reset();
        captureButton_.reset();
    }
    if (hoveredWidget_ && hoveredWidget_->isDescendant(widget)) hoveredWidget_.reset();
}

std::shared_ptr<const TextLayout> UIContext::textLayout(std::string_view text, float size,
                                                        const std::shared_ptr<const Font>& font) {
    const std::shared_ptr<const Font>& f = font ? font : theme_.font;
    if (auto found = textLayouts_.find(TextKeyView{text, size, f.get()}); found != textLayouts_.end())
        return found->second.layout;
    // Layouts already handed out survive the clearing, because their holders share ownership.
    if (textLayouts_.size() >= maxTextLayouts) textLayouts_.clear();
    auto layout = std::make_shared<const TextLayout>(text, f, size, std::nullopt, TextAlignment::left, 1.0f);
    textLayouts_.emplace(TextKey{std::string(text), size, f.get()}, CachedLayout{f, layout});
    return layout;
}

std::string_view UIContext::ellipsizedText(std::string_view text, float size, float width) {
    // A width whose pixel count is no integer forms no key.
    const float pixels = std::floor(width * scale_);
    // Written as a negation so that NaN, which fails both comparisons, also returns here. The
    // bounds lie just inside the range of int64_t, where the cast below is defined.
    if (!(pixels >= -9.2e18f && pixels <= 9.2e18f)) return text;
    // At scale 2, widths of 50 and 50.4 both give 100 and share one entry.
    const int64_t key = int64_t(pixels);
    const std::shared_ptr<const Font>& font = theme_.font;
    if (auto found = ellipsized_.find(EllipsisKeyView{text, size, key, font.get()}); found != ellipsized_.end())
        return found->second.text;
    if (ellipsized_.size() >= maxEllipsized) ellipsized_.clear();
    std::optional<std::string> fitted = TextEllipsis::fit(text, *font, size, width);
    // Text that fits is stored too, so asking again skips the measuring. The returned view points
    // into this entry, and clearing the cache ends it.
    auto [entry, inserted] = ellipsized_.emplace(EllipsisKey{std::string(text), size, key, font.get()},
                                                 CachedText{font, fitted ? std::move(*fitted) : std::string(text)});
    return entry->second.text;
}

void UIContext::focus(const std::shared_ptr<Widget>& widget, bool visible) {
    // The argument may refer to focusedWidget_ itself, which is moved from below; the copy keeps
    // the target intact. A null target passes the checks and clears focus.
    std::shared_ptr<Widget> w = widget;
    if (w && (!w->acceptsFocus() || w->contextPointer() != this || !w->isEffectivelyEnabled() ||
              !w->isEffectivelyVisible()))
        return;
    focusVisible_ = w ? visible : false;
    // Comes before the same-widget check, so focusing the current widget again still scrolls it
    // into view.
    if (w && visible) reveal(w);
    if (w == focusedWidget_) return;
    std::shared_ptr<Widget> previous = std::move(focusedWidget_);
    // The member changes before either callback, so both see the new focus. The old widget is told
    // first.
    focusedWidget_ = w;
    if (previous) previous->focusChanged(false);
    if (w) w->focusChanged(true);
    paintDirty = true;
}

void UIContext::collectFocusable(const std::shared_ptr<Widget>& widget,
                                 std::vector<std::shared_ptr<Widget>>& out) const {
    // A hidden or disabled widget cuts off its whole subtree. Parents are listed before their
    // children, which is the order that focusNext() follows.
    if (widget->isHidden() || !widget->isEnabled()) return;
    if (widget->acceptsFocus()) out.push_back(widget);
    for (std::size_t i = 0; i < widget->children().size(); ++i) {
        std::shared_ptr<Widget> child = widget->children()[i];
        collectFocusable(child, out);
    }
}

std::vector<std::shared_ptr<Widget>> UIContext::focusOrder() const {
    std::vector<std::shared_ptr<Widget>> order;
    collectFocusable(root_, order);
    return order;
}

std::vector<std::shared_ptr<Widget>> UIContext::focusableWidgets(const std::shared_ptr<Widget>& in) const {
    std::vector<std::shared_ptr<Widget>> found;
    if (!in) return found;
    collectFocusable(in, found);
    // The walk tests only from the given widget down; this also removes widgets that are disabled
    // or hidden through an ancestor above it.
    std::erase_if(found, [this](const std::shared_ptr<Widget>& w) {
        return w->contextPointer() != this || !w->isEffectivelyEnabled() || !w->isEffectivelyVisible();
    });
    return found;
}

std::shared_ptr<Widget> UIContext::navigationScope(const std::shared_ptr<Widget>& of) const {
    // Trails the loop by one step, so without a scope it ends on the widget that has no parent.
    // For a widget in an overlay that is the overlay, which keeps directional moves inside it.
    std::shared_ptr<Widget> top = of;
    for (std::shared_ptr<Widget> w = of; w; w = w->parent()) {
        if (w->isNavigationScope()) return w;
        top = w;
    }
    return top;
}

void UIContext::moveFocusBy(int step) {
    const std::vector<std::shared_ptr<Widget>> order = focusOrder();
    const int64_t n = int64_t(order.size());
    if (n == 0) return;
    auto at = std::find(order.begin(), order.end(), focusedWidget_);
    int64_t next;
    // Adding n keeps the remainder from going negative: from index 0 of 5, a step of -1 gives (0 -
    // 1 + 5) % 5 = 4. A focused widget outside the order, such as one in an overlay, restarts at
    // the first or last entry instead.
    if (focusedWidget_ && at != order.end())
        next = ((at - order.begin()) + step % n + n) % n;
    else
        next = step >= 1 ? 0 : n - 1;
    focus(order[std::size_t(next)], true);
}

void UIContext::reveal(const std::shared_ptr<Widget>& widget) {
    if (!widget) return;
    std::shared_ptr<Widget> target = widget;
    layoutIfNeeded();
    // Goes from the innermost ancestor outwards. A scroll can move the target, so layout is
    // settled before the next ancestor reads its frame.
    for (std::shared_ptr<Widget> ancestor = target->parent(); ancestor; ancestor = ancestor->parent())
        if (ancestor->scrollToReveal(target->frame())) layoutIfNeeded();
}

void UIContext::presentOverlay(const std::shared_ptr<Widget>& overlay) {
    if (!overlay || std::find(overlays_.begin(), overlays_.end(), overlay) != overlays_.end()) return;
    // Leaving its parent may drop the last other reference, or the very one that the argument
    // refers to.
    std::shared_ptr<Widget> keep = overlay;
    keep->removeFromParent();
    keep->attach(shared_from_this());
    overlays_.push_back(keep);
    layoutDirty = true;
    paintDirty = true;
}

void UIContext::dismissOverlay(const std::shared_ptr<Widget>& overlay) {
    auto at = std::find(overlays_.begin(), overlays_.end(), overlay);
    if (!overlay || at == overlays_.end()) return;
    std::vector<std::shared_ptr<Widget>> taken(at, overlays_.end());
    // The overlays leave the stack before any callback, so handlers see it without them. With A, B
    // and C shown, dismissing B takes B and C and notifies C first. The argument may refer to an
    // erased element and is not read after this.
    overlays_.erase(at, overlays_.end());
    for (std::size_t i = taken.size(); i-- > 0;) {
        const std::shared_ptr<Widget>& w = taken[i];
        if (focusedWidget_ && focusedWidget_->isDescendant(*w)) focus(nullptr, false);
        if (capturedWidget_ && capturedWidget_->isDescendant(*w)) {
            capturedWidget_.reset();
            captureButton_.reset();
        }
        if (hoveredWidget_ && hoveredWidget_->isDescendant(*w)) hoveredWidget_.reset();
        w->attach(nullptr);
        w->overlayDismissed();
    }
    if (!capturedWidget_) hoveredWidget_ = hitTest(pointerPosition_);
    paintDirty = true;
}

void UIContext::layoutIfNeeded() {
    if (!layoutDirty) return;
    const uint64_t start = monotonicNanoseconds();
    // Cleared before the pass, so a change made while laying out marks it again for the next call,
    // and a nested call returns at once instead of recursing.
    layoutDirty = false;
    std::shared_ptr<Widget> root = root_;
    root->layout(viewport_);
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        std::shared_ptr<Widget> overlay = overlays_[i];
        overlay->setFrame(overlay->snappedRect(overlay->overlayFrame(viewport_)));
        overlay->layoutChildren();
    }
    stats_.layoutPasses += 1;
    stats_.layoutTime = secondsSince(start);
    paintDirty = true;
    // Widgets may have moved under a resting pointer. A capture, or a game that owns the pointer,
    // leaves hover alone.
    if (!capturedWidget_ && !gameOwnsPointer_) hoveredWidget_ = hitTest(pointerPosition_);
}

std::shared_ptr<Widget> UIContext::hitTest(std::array<float, 2> point) const {
    for (std::size_t i = overlays_.size(); i-- > 0;) {
        std::shared_ptr<Widget> overlay = overlays_[i];
        if (auto hit = overlay->hitTest(point)) return hit;
    }
    std::shared_ptr<Widget> root = root_;
    return root->hitTest(point);
}

std::shared_ptr<Widget> UIContext::dispatch(const UIEvent& event, const std::shared_ptr<Widget>& from) {
    // A disabled widget does not swallow the event; it goes on to the parent.
    for (std::shared_ptr<Widget> w = from; w; w = w->parent())
        if (w->isEffectivelyEnabled() && w->handleEvent(event)) {
            paintDirty = true;
            return w;
        }
    return nullptr;
}

void UIContext::drawFocusRing(UIDrawList& list) {
    const std::shared_ptr<Widget> w = focusedWidget_;
    if (!focusVisible_ || !w || !w->showsFocusRing() || !w->isEffectivelyVisible()) return;
    // The ring lies outside the frame: a width of 2 and an offset of 1 grow a 100 by 20 widget to
    // 106 by 26. The corner radius grows by the same 3.
    const float width = theme_.focusRingWidth, grow = width + theme_.focusRingOffset;
    const UIRect& f = w->frame();
    list.strokeRect({f.x - grow, f.y - grow, f.width + 2 * grow, f.height + 2 * grow}, theme_.focusRing, width,
                    UICornerRadii(theme_.cornerRadius + grow));
}

void UIContext::draw(UIDrawList& list) {
    layoutIfNeeded();
    const uint64_t start = monotonicNanoseconds();
    // The list may already hold items from elsewhere, so the painted count is taken as a
    // difference.
    const int64_t itemsBefore = list.stats().items;
    const bool scaled = uiScale_ != 1;
    if (scaled) list.pushTransform(uiScale_, {0, 0});
    // Cleared first: a widget that asks for the next frame while it paints
    // (a reveal, a fade) keeps its request.
    paintDirty = false;
    std::shared_ptr<Widget> root = root_;
    root->paint(list, theme_);
    // Over the tree, under the overlays.
    drawFocusRing(list);
    for (std::size_t i = 0; i < overlays_.size(); ++i) {
        std::shared_ptr<Widget> overlay = overlays_[i];
        overlay->paint(list, theme_);
    }
    drawTooltip(list);
    stats_.paintedItems = list.stats().items - itemsBefore;
    stats_.paintTime = secondsSince(start);
    if (scaled) list.popTransform();
}

UICursor UIContext::desiredCursor() const {
    if (gameOwnsPointer_) return UICursor::arrow;
    // During a capture the captured widget and its ancestors decide the cursor, even when the
    // pointer is over something else.
    for (std::shared_ptr<Widget> w = capturedWidget_ ? capturedWidget_ : hoveredWidget_; w; w = w->parent())
        if (auto cursor = w->cursor(pointerPosition_)) return *cursor;
    return UICursor::arrow;
}

} // namespace quarn
