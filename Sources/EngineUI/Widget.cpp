/*
 * Implements the node of the retained tree: setters that store and then invalidate, tree edits,
 * measuring, layout, painting and hit testing. Invalidation runs upward, dropping cached sizes
 * along parent_ and setting dirty flags on the context, while layout, painting and context
 * attachment run downward through children_. Measured sizes feed the anchored placement that
 * writes absolute frames, and painting and hit testing read those frames, so layout has to come
 * first. Themes and commands are looked up from the widget toward the root, and the nearest one
 * wins. The layout, paint and hit-test loops index children_ and hold a strong reference, because
 * a call into a child may change the tree.
 */
#include "EngineUI/Widget.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quarn {

namespace {

// Two absent widths match, an absent and a present one do not. NaN is unequal to itself, so a NaN
// width is measured afresh on every request.
bool sameWidth(const std::optional<float>& a, const std::optional<float>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Raised to the minimum when it is not smaller, then lowered to the maximum:
// a minimum above the maximum yields the maximum.
float clampLength(float value, float minimum, float maximum) {
    // With value 50, minimum 100 and maximum 80, the value rises to 100 and then drops to 80. NaN
    // fails both comparisons and comes back unchanged.
    if (minimum >= value) value = minimum;
    if (value > maximum) value = maximum;
    return value;
}

// The test is written as >= 0 so that NaN fails it and becomes 0, like a negative value.
float nonNegative(float value) { return value >= 0 ? value : 0; }

const UITheme& fallbackTheme() {
    // Built on first use and kept for the rest of the process, so theme() can return it by
    // reference.
    static const UITheme dark(UIDrawList::defaultFont());
    return dark;
}

} // namespace

namespace {
// Only ever goes up; destroying a widget does not lower it. Relaxed ordering is enough because no
// other data is published through the count.
std::atomic<int64_t> widgetsMadeCount{0};
} // namespace

int64_t Widget::madeCount() { return widgetsMadeCount.load(std::memory_order_relaxed); }

Widget::Widget(std::string name) : name_(std::move(name)) { widgetsMadeCount.fetch_add(1, std::memory_order_relaxed); }

// parent_ is a raw pointer, so it must be cleared here: a child still held elsewhere would
// otherwise walk into freed memory on its next ancestor lookup.
Widget::~Widget() {
    // Children that outlive this widget read their parent as gone.
    for (const auto& child : children_)
        if (child->parent_ == this) child->parent_ = nullptr;
}

// Goes through the parent's own weak reference, so the result is null, not dangling, when the
// parent is already being destroyed.
std::shared_ptr<Widget> Widget::parent() const { return parent_ ? parent_->weak_from_this().lock() : nullptr; }

void Widget::setStyle(const LayoutStyle& style) {
    // Compared before the assignment, since afterwards the two would be equal. An unchanged style
    // keeps the measure caches.
    bool changed = !(style == style_);
    style_ = style;
    if (changed) setNeedsLayout();
}

void Widget::setPadding(const EdgeInsets& padding) {
    bool changed = !(padding == padding_);
    padding_ = padding;
    if (changed) setNeedsLayout();
}

void Widget::setHidden(bool hidden) {
    // Repeating the current state must not notify the context again or discard measured sizes.
    if (hidden == isHidden_) return;
    isHidden_ = hidden;
    setNeedsLayout();
    // Runs after the flag is stored, so code reached through the context already sees this widget
    // as hidden.
    if (hidden) becameUnavailable();
}

void Widget::setEnabled(bool enabled) {
    if (enabled == isEnabled_) return;
    isEnabled_ = enabled;
    // The base measurement does not look at the enabled state, so a repaint suffices and cached
    // sizes stay.
    setNeedsDisplay();
    if (!enabled) becameUnavailable();
}

void Widget::becameUnavailable() {
    if (UIContext* context = contextPointer()) {
        // contextPointer() takes no reference. This one keeps the context alive should a handler
        // drop the last other owner during the call.
        auto keep = context->shared_from_this();
        context->widgetBecameUnavailable(*this);
    }
}

void Widget::setBackground(std::optional<UIColor> color) {
    // Stored without a comparison: setting the same colour again still asks for a repaint. The
    // measure cache is untouched because colours take no part in sizing.
    background_ = color;
    setNeedsDisplay();
}

void Widget::setBorderColor(std::optional<UIColor> color) {
    borderColor_ = color;
    setNeedsDisplay();
}

void Widget::setBorderWidth(float width) {
    borderWidth_ = width;
    setNeedsDisplay();
}

void Widget::setCornerRadius(float radius) {
    cornerRadius_ = radius;
    setNeedsDisplay();
}

void Widget::setStyleClass(std::optional<std::string> styleClass) {
    // Must precede the move on the next line, which leaves the argument in an unspecified state.
    bool changed = styleClass != styleClass_;
    styleClass_ = std::move(styleClass);
    if (changed) setNeedsLayout();
}

void Widget::setThemeOverride(std::optional<UITheme> theme) {
    // A new theme is assigned in place, so a paint already holding the old
    // one by reference (a widget that rebuilds while it draws) reads a live theme.
    if (theme && themeOverride_) *themeOverride_ = std::move(*theme);
    else themeOverride_ = theme ? std::make_unique<UITheme>(std::move(*theme)) : nullptr;
    invalidateSubtree();
}

// setNeedsLayout clears caches only from a widget up to the root. Descendants that inherit the
// theme hold cached sizes of their own, so the walk down has to reach them as well.
void Widget::invalidateSubtree() {
    setNeedsLayout();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        std::shared_ptr<Widget> child = children_[i];
        child->invalidateSubtree();
    }
}

void Widget::setVisualOffset(Point offset) {
    // Applied only in paint. frame_ stays as laid out, so hit testing in the base still uses the
    // unmoved rectangle.
    visualOffset_ = offset;
    setNeedsDisplay();
}

void Widget::setVisualScale(float scale) {
    visualScale_ = scale;
    setNeedsDisplay();
}

void Widget::setOpacity(float opacity) {
    opacity_ = opacity;
    setNeedsDisplay();
}

void Widget::setNavigation(UINavDirection direction, const std::shared_ptr<Widget>& target) {
    // The enumerator serves directly as an index into an array of four, so its values must stay
    // within 0 to 3.
    navigationLinks_[std::size_t(direction)] = target;
}

std::shared_ptr<Widget> Widget::navigationTarget(UINavDirection direction) const {
    return navigationLinks_[std::size_t(direction)].lock();
}

bool Widget::handleEvent(const UIEvent&) { return false; }
void Widget::focusChanged(bool) {}
void Widget::drawForeground(UIDrawList&, const UITheme&) {}
bool Widget::scrollToReveal(const UIRect&) { return false; }
std::optional<UICursor> Widget::cursor(Point) { return std::nullopt; }
std::optional<std::string> Widget::tooltipAt(Point) { return tooltip_; }
void Widget::pointerWillPress(const PointerEvent&) {}

UIRect Widget::contentRect() const {
    // A frame at x 10, 100 wide, with padding 8 left and 12 right gives x 18 and width 80. Padding
    // larger than the frame gives size 0, but the origin still moves by the full inset.
    return {frame_.x + padding_.left, frame_.y + padding_.top,
            nonNegative(frame_.width - (padding_.left + padding_.right)),
            nonNegative(frame_.height - (padding_.top + padding_.bottom))};
}

bool Widget::isFocused() const {
    UIContext* context = contextPointer();
    return context && context->focusedWidget().get() == this;
}

bool Widget::isPressed() const {
    UIContext* context = contextPointer();
    // Dragging out of the frame while captured turns this false, and coming back in turns it true
    // again.
    return context && context->capturedWidget().get() == this && frame_.contains(context->pointerPosition());
}

bool Widget::isHovered() const {
    UIContext* context = contextPointer();
    if (!context) return false;
    if (const auto& captured = context->capturedWidget())
        return captured.get() == this && frame_.contains(context->pointerPosition());
    const auto& hovered = context->hoveredWidget();
    return hovered && hovered->isDescendant(*this);
}

bool Widget::isEffectivelyEnabled() const {
    // Derived on each call and not stored in the children, so enabling an ancestor again brings
    // back each descendant's own setting.
    for (const Widget* w = this; w; w = w->parent_)
        if (!w->isEnabled_) return false;
    return true;
}

bool Widget::isEffectivelyVisible() const {
    for (const Widget* w = this; w; w = w->parent_)
        if (w->isHidden_) return false;
    return true;
}

bool Widget::isDescendant(const Widget& ancestor) const {
    for (const Widget* w = this; w; w = w->parent_)
        if (w == &ancestor) return true;
    return false;
}

std::shared_ptr<Widget> Widget::descendant(std::string_view name) {
    // With duplicate names the first in depth-first order is returned, and this widget comes
    // before its children.
    if (name_ == name) return shared_from_this();
    for (const auto& child : children_)
        if (auto found = child->descendant(name)) return found;
    return nullptr;
}

void Widget::insertChild(const std::shared_ptr<Widget>& child, int64_t index) {
    if (!child) engineFatal("Widget: inserting no widget into \"" + name_ + "\"");
    // The walk from this widget to the root meets the child only if the child is this widget or
    // one of its ancestors. Linking it would close a loop, and the ancestor walks would never end.
    if (isDescendant(*child)) engineFatal("Widget: inserting \"" + child->name_ + "\" into its own subtree");
    // The argument may refer to an element of some children_ vector, which the removal below
    // erases, so a separate owner is needed.
    std::shared_ptr<Widget> keep = child;
    keep->removeFromParent();
    // Clamped after the removal, which may have shortened this very list. With A, B, C and A
    // inserted at 3, the list is B, C by now, so 3 becomes 2 and A ends up last.
    index = std::clamp<int64_t>(index, 0, int64_t(children_.size()));
    children_.insert(children_.begin() + index, keep);
    keep->parent_ = this;
    // Hands this widget's context to the whole inserted subtree, or none when this tree is not
    // attached.
    keep->attach(context_.lock());
    setNeedsLayout();
}

// For a widget that is already a child here the size counts it once too often; insertChild clamps
// the index after taking it out.
void Widget::addChild(const std::shared_ptr<Widget>& child) { insertChild(child, int64_t(children_.size())); }

void Widget::addChildren(const std::vector<std::shared_ptr<Widget>>& children) {
    for (const auto& child : children) addChild(child);
}

void Widget::removeFromParent() {
    if (!parent_) return;
    // Erasing the entry in the parent's list may release the last other owner, and the members are
    // still used after that.
    std::shared_ptr<Widget> self = shared_from_this();
    // Has to run while the widget is still linked and attached, because without a context nothing
    // would be notified.
    becameUnavailable();
    // The focus notification may itself have moved this widget.
    Widget* former = parent_;
    if (!former) return;
    // Keeps the former parent alive until its invalidation at the end.
    std::shared_ptr<Widget> keepFormer = former->weak_from_this().lock();
    std::erase_if(former->children_, [this](const std::shared_ptr<Widget>& c) { return c.get() == this; });
    parent_ = nullptr;
    attach(nullptr);
    // Called on the former parent because this widget no longer has a parent or context through
    // which to reach it.
    former->setNeedsLayout();
}

void Widget::removeAllChildren() {
    // removeFromParent erases from children_, which would invalidate a loop running over the list
    // itself.
    std::vector<std::shared_ptr<Widget>> copy = children_;
    for (const auto& child : copy) child->removeFromParent();
}

void Widget::sortChildren(const std::function<bool(const Widget&, const Widget&)>& before) {
    // The predicate must be a strict weak ordering. Base layout does not depend on sibling order,
    // so only painting and hit testing change.
    std::stable_sort(children_.begin(), children_.end(),
                     [&](const std::shared_ptr<Widget>& a, const std::shared_ptr<Widget>& b) { return before(*a, *b); });
    setNeedsDisplay();
}

void Widget::bringChildToFront(const Widget& child) {
    auto found = std::find_if(children_.begin(), children_.end(),
                              [&](const std::shared_ptr<Widget>& c) { return c.get() == &child; });
    if (found == children_.end() || found + 1 == children_.end()) return;
    // Moves the child to the end and keeps the order of the others: bringing B forward in A, B, C,
    // D gives A, C, D, B.
    std::rotate(found, found + 1, children_.end());
    setNeedsDisplay();
}

void Widget::attach(const std::shared_ptr<UIContext>& context) {
    // Relies on a subtree sharing one context: a widget that already has this one is taken to have
    // children that do too.
    if (contextPointer() == context.get()) return;
    // The weak and the raw link must change together: contextPointer() checks expiry on the first
    // and returns the second.
    context_ = context;
    contextRaw_ = context.get();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        std::shared_ptr<Widget> child = children_[i];
        child->attach(context);
    }
}

void Widget::setNeedsLayout() {
    // Goes all the way to the root because an ancestor's size may derive from this one. It happens
    // without a context as well, so detached trees also measure correctly later.
    for (Widget* w = this; w; w = w->parent_) w->measureCache_.reset();
    if (UIContext* context = contextPointer()) {
        context->layoutDirty = true;
        context->paintDirty = true;
    }
}

void Widget::setNeedsDisplay() {
    if (UIContext* context = contextPointer()) context->paintDirty = true;
}

namespace {

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// Has the Uppercase property, or is left alone by uppercasing while
// lowercasing changes it.
bool isUppercaseCharacter(std::string_view character) {
    std::size_t i = 0;
    if (utf8::isUppercase(utf8::decode(character, i))) return true;
    return utf8::uppercased(character) == character && utf8::lowercased(character) != character;
}

} // namespace

std::optional<std::string> Widget::effectiveAccessibilityLabel() const {
    if (nonEmpty(accessibilityLabel_)) return accessibilityLabel_;
    if (std::optional<std::string> text = accessibilityText(); nonEmpty(text)) return text;
    if (nonEmpty(tooltip_)) return tooltip_;
    // Without label, text or tooltip of its own, an interactive widget inside an ancestor labelled
    // "Volume" reads as "Volume", whereas a non-interactive one falls through to its own name.
    if (isInteractive(accessibilityRole()))
        for (const Widget* w = parent_; w; w = w->parent_)
            if (nonEmpty(w->accessibilityLabel_)) return w->accessibilityLabel_;
    return readableName(name_);
}

std::optional<std::string> Widget::effectiveCommand() const {
    for (const Widget* w = this; w; w = w->parent_)
        if (w->command_) return w->command_;
    return std::nullopt;
}

std::optional<std::string> Widget::itemCommand(std::string_view kind) const {
    for (const Widget* w = this; w; w = w->parent_)
        if (auto found = w->itemCommands_.find(kind); found != w->itemCommands_.end()) return found->second;
    return std::nullopt;
}

namespace {

// The same rule over bytes for ASCII names, which are most of them: every
// byte is its own character there (a CR LF pair is one, but neither is a
// letter), and case is the ASCII ranges.
std::optional<std::string> readableASCIIName(std::string_view name) {
    std::string out;
    bool lastUpper = false, inWord = false;
    for (char c : name) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool alnum = upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum) {
            inWord = false;
            continue;
        }
        // A space goes in after a separator or where a capital follows a non-capital, never at the
        // start. "playHTTPUrl2Go" gives "Play httpurl2 go": the U follows a capital, so it opens
        // no word.
        if (!out.empty() && (!inWord || (upper && !lastUpper))) out += ' ';
        // The first character kept is raised and later ones are lowered, while digits pass
        // through: "2ndRow" gives "2nd row".
        out += out.empty() ? char(upper || !(c >= 'a' && c <= 'z') ? c : c - 'a' + 'A') : char(upper ? c - 'A' + 'a' : c);
        inWord = true;
        lastUpper = upper;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> Widget::readableName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return readableASCIIName(name);
    std::vector<std::string> words;
    std::string word;
    bool lastUpper = false;
    for (std::string_view character : utf8::graphemeClusters(name)) {
        std::size_t i = 0;
        const char32_t first = utf8::decode(character, i);
        if (!utf8::isLetter(first) && !utf8::isNumber(first)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is emptied before the next word
            // is collected.
            word.clear();
            continue;
        }
        // A capital after a lower-case letter or digit starts a word; runs
        // of capitals stay together.
        const bool upper = isUppercaseCharacter(character);
        if (upper && !word.empty() && !lastUpper) {
            words.push_back(std::move(word));
            word.clear();
        }
        word += character;
        lastUpper = upper;
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& w : words) {
        if (!joined.empty()) joined += ' ';
        joined += utf8::lowercased(w);
    }
    const std::vector<std::string_view> characters = utf8::graphemeClusters(joined);
    // Raises a whole grapheme cluster, not a byte. The rest is cut by the cluster's original
    // length, since uppercasing may change the number of bytes.
    return utf8::uppercased(characters.front()) + joined.substr(characters.front().size());
}

const UITheme& Widget::theme() const {
    // Starts with this widget's own override. The result is a reference, valid only while the
    // owner of that theme lives.
    for (const Widget* w = this; w; w = w->parent_)
        if (w->themeOverride_) return *w->themeOverride_;
    if (UIContext* context = contextPointer()) return context->theme();
    return fallbackTheme();
}

Widget::Size Widget::measure(std::optional<float> width) {
    // Keyed by the requested width, not the style's. There is one entry, so alternating between
    // two widths measures each time.
    if (measureCache_ && sameWidth(measureCache_->width, width)) return measureCache_->size;
    std::optional<float> available = style_.width ? style_.width : width;
    std::optional<float> inner;
    // Content is measured without the padding, which is added back below: a width of 200 with 10
    // on both sides offers 180, and content 150 wide then yields 170.
    if (available) inner = nonNegative(*available - (padding_.left + padding_.right));
    Size content = measureContent(inner);
    Size size{content[0] + (padding_.left + padding_.right), content[1] + (padding_.top + padding_.bottom)};
    if (style_.width) size[0] = *style_.width;
    if (style_.height) size[1] = *style_.height;
    // The limits apply last, over fixed sizes too: a style width of 300 with a maximum of 250
    // gives 250.
    size[0] = clampLength(size[0], style_.minWidth, style_.maxWidth);
    size[1] = clampLength(size[1], style_.minHeight, style_.maxHeight);
    measureCache_ = MeasureCache{width, size};
    return size;
}

Widget::Size Widget::measureContent(std::optional<float> width) {
    Size result{0, 0};
    for (std::size_t i = 0; i < children_.size(); ++i) {
        std::shared_ptr<Widget> child = children_[i];
        // Hidden and absolutely placed children add nothing to the size of their parent.
        if (child->isHidden_ || !std::holds_alternative<FlowPosition>(child->style_.position)) continue;
        Size size = child->measure(width);
        // NaN compares false, so it never wins.
        if (size[0] > result[0]) result[0] = size[0];
        if (size[1] > result[1]) result[1] = size[1];
    }
    return result;
}

void Widget::layout(const UIRect& rect) {
    frame_ = snappedRect(rect);
    layoutChildren();
}

void Widget::layoutChildren() {
    const UIRect content = contentRect();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        std::shared_ptr<Widget> child = children_[i];
        // A skipped child keeps the frame from its last layout.
        if (child->isHidden_) continue;
        if (const auto* absolute = std::get_if<AbsolutePosition>(&child->style_.position))
            child->frame_ = child->snappedRect(child->anchoredRect(absolute->anchors, content));
        else
            child->frame_ = child->snappedRect(content);
        // Calls layoutChildren and not layout, because the frame has just been set and snapped
        // here.
        child->layoutChildren();
    }
}

UIRect Widget::anchoredRect(const Anchors& anchors, const UIRect& in) {
    // Measured without a width constraint. Sides that are not stretched between two anchors take
    // their size from this.
    const Size natural = measure(std::nullopt);
    float x, width;
    if (anchors.left && anchors.right) {
        x = in.x + *anchors.left;
        width = nonNegative(in.width - *anchors.left - *anchors.right);
    } else if (anchors.left) {
        x = in.x + *anchors.left;
        width = natural[0];
    } else if (anchors.right) {
        width = natural[0];
        // In a rectangle at 0, 400 wide, a right anchor of 30 and a natural width of 100 give x
        // 270. Left 10 with right 30 would instead stretch to 360.
        x = in.x + in.width - *anchors.right - width;
    } else {
        width = natural[0];
        x = in.x + (in.width - width) * 0.5f;
    }
    float y, height;
    if (anchors.top && anchors.bottom) {
        y = in.y + *anchors.top;
        height = nonNegative(in.height - *anchors.top - *anchors.bottom);
    } else {
        // Measured again at the width just chosen, since content that wraps may get taller as it
        // gets narrower.
        height = measure(width)[1];
        if (anchors.top)
            y = in.y + *anchors.top;
        else if (anchors.bottom)
            y = in.y + in.height - *anchors.bottom - height;
        else
            y = in.y + (in.height - height) * 0.5f;
    }
    // Measured sizes already respect the limits, so this affects stretched sides. A width of 360
    // held to 200 keeps its x and stays at the left anchor.
    return {x, y, clampLength(width, style_.minWidth, style_.maxWidth),
            clampLength(height, style_.minHeight, style_.maxHeight)};
}

UIRect Widget::overlayFrame(const UIRect& viewport) {
    if (const auto* absolute = std::get_if<AbsolutePosition>(&style_.position))
        return anchoredRect(absolute->anchors, viewport);
    return anchoredRect(Anchors::centered(), viewport);
}

float Widget::scale() const {
    UIContext* context = contextPointer();
    return context ? context->scale() : 1;
}

float Widget::snap(float value) const {
    const UIContext* context = contextPointer();
    return snapped(value, context ? context->scale() : 1);
}

UIRect Widget::snappedRect(const UIRect& rect) const {
    float x0 = snap(rect.x), y0 = snap(rect.y);
    // At scale 1, x 10.4 with width 10.2 has edges 10.4 and 20.6, which snap to 10 and 21. A
    // neighbour starting at 20.6 also snaps to 21, so no gap opens.
    float x1 = snap(rect.x + rect.width), y1 = snap(rect.y + rect.height);
    return {x0, y0, nonNegative(x1 - x0), nonNegative(y1 - y0)};
}

std::shared_ptr<Widget> Widget::hitTest(Point point) {
    // A point outside the frame rules out the whole subtree, including children that reach beyond
    // it.
    if (isHidden_ || !frame_.contains(point)) return nullptr;
    // Later children are painted on top, so they are asked first. The decrement inside the
    // condition lets the unsigned index stop at 0.
    for (std::size_t i = children_.size(); i-- > 0;) {
        std::shared_ptr<Widget> child = children_[i];
        if (auto hit = child->hitTest(point)) return hit;
    }
    // A widget that is not hit-testable lets the point through to what lies behind it, though its
    // children could still be hit above.
    return isHitTestable_ ? shared_from_this() : nullptr;
}

void Widget::draw(UIDrawList& list, const UITheme&) {
    if (background_ && background_->a > 0) list.fillRect(frame_, *background_, UICornerRadii(cornerRadius_));
    if (borderColor_ && borderColor_->a > 0 && borderWidth_ > 0)
        list.strokeRect(frame_, *borderColor_, borderWidth_, UICornerRadii(cornerRadius_));
}

void Widget::paint(UIDrawList& list, const UITheme& theme) {
    // Written as a negated comparison so that a NaN opacity also draws nothing.
    if (isHidden_ || !(opacity_ > 0)) return;
    // Decided once, before drawing, so the pops below match the pushes even if painting changes
    // these properties.
    const bool transformed = visualScale_ != 1 || visualOffset_[0] != 0 || visualOffset_[1] != 0;
    if (transformed) {
        // Scaled about the frame's top-left corner, then moved.
        const float s = visualScale_;
        // Scaling moves the origin to x * s, and this translation puts it back. With x 100, scale
        // 0.5 and no offset it is 50, so 100 stays at 100 and 140 lands on 120.
        list.pushTransform(s, {frame_.x + visualOffset_[0] - frame_.x * s, frame_.y + visualOffset_[1] - frame_.y * s});
    }
    const bool faded = opacity_ < 1;
    if (faded) list.pushOpacity(opacity_);
    paintContent(list, theme);
    if (faded) list.popOpacity();
    if (transformed) list.popTransform();
}

void Widget::paintContent(UIDrawList& list, const UITheme& inherited) {
    std::optional<UIRect> clip = list.clipBounds();
    if (!clip) return;
    const UITheme& theme = themeOverride_ ? *themeOverride_ : inherited;
    // A margin of 4 points lets focus rings and shadows just outside show.
    const UIRect grown{frame_.x - 4, frame_.y - 4, frame_.width + 8, frame_.height + 8};
    // Culls the children as well, even those placed outside this frame. A frame from 10 to 110 is
    // tested as 6 to 114.
    if (!grown.intersects(*clip)) return;
    draw(list, theme);
    // Copied so that push and pop stay paired if the property changes while the children paint.
    const bool clips = clipsContent_;
    if (clips) list.pushClip(childClipRect());
    for (std::size_t i = 0; i < children_.size(); ++i) {
        std::shared_ptr<Widget> child = children_[i];
        child->paint(list, theme);
    }
    if (clips) list.popClip();
    // Comes after the clip is popped, so the foreground may reach beyond the children's clip
    // rectangle.
    drawForeground(list, theme);
}

bool Widget::drawEllipsized(std::string_view text, const TextLayout& layout, float size, const UIRect& rect,
                            TextAlignment alignment, const UIColor& color, UIDrawList& list) {
    UIContext* context = contextPointer();
    const float s = context ? context->scale() : 1;
    // One device pixel of tolerance: at scale 2 a rectangle 100 wide still takes text up to 100.5
    // unshortened.
    const bool tooWide = layout.width() > rect.width + 1 / s;
    const UITheme& theme = this->theme();
    if (!tooWide) {
        float x = rect.x;
        if (alignment == TextAlignment::center) x = rect.x + (rect.width - layout.width()) * 0.5f;
        if (alignment == TextAlignment::right) x = rect.x + rect.width - layout.width();
        list.drawText(layout, theme.font, {x, rect.y + (rect.height - layout.height()) * 0.5f}, color);
        return false;
    }
    if (context) {
        auto keep = context->shared_from_this();
        // Holding the shared pointer keeps the shortened layout alive until it has been drawn.
        std::shared_ptr<const TextLayout> shortened = context->textLayout(context->ellipsizedText(text, size, rect.width), size);
        list.drawText(*shortened, theme.font, {rect.x, rect.y + (rect.height - shortened->height()) * 0.5f}, color);
    } else {
        // Without a context the text is fitted directly, and the full text is drawn when no fit is
        // returned. The optional must outlive the layout call, which is given a view into it.
        std::optional<std::string> fitted = TextEllipsis::fit(text, *theme.font, size, rect.width);
        TextLayout shortened(fitted ? std::string_view(*fitted) : text, theme.font, size, std::nullopt,
                             TextAlignment::left, 1);
        list.drawText(shortened, theme.font, {rect.x, rect.y + (rect.height - shortened.height()) * 0.5f}, color);
    }
    return true;
}

} // namespace quarn
