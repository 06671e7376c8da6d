/*
 * Builds a widget tree from a UIBuild layout, keeps it in step with bound values and plays its
 * transitions. Making or loading a layout runs rebuild, which creates the widgets, attaches them
 * to their parents and ends in applyValues; later value changes run applyValues alone on the same
 * widgets. Input travels the other way: a control's callback reaches inputChanged, which stores
 * the bound value, and then send, which tells the handlers. Drawing drives time through tick and
 * advance and picks up changed assets, while layoutChildren rebuilds the tree when the screen
 * scale moves. entries_, byID_ and idsByWidget_ describe the same set of widgets and have to be
 * refilled together.
 */
#include "Engine/GameUI/UIBuildView.h"

#include "Engine/GameUI/GameUILayer.h"
#include "Engine/GameUI/UIBuildTheme.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/UIBuild/UIBuildImporter.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineGraphics/GPUResources.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Checkbox.h"
#include "EngineUI/Controls/Icons.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/ProgressBar.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/Stack.h"
#include "EngineUI/Fields/TextField.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// Lengths from files: anything not finite or negative is absent.
std::optional<float> buildLength(std::optional<float> value) {
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    return value;
}

float buildFinite(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

float buildNonNegative(float value) { return std::max(buildFinite(value, 0), 0.0f); }

float buildOpacity(float value) { return std::clamp(buildFinite(value, 1), 0.0f, 1.0f); }

// A double narrowed to float without leaving the float range.
float buildNarrowed(double value) {
    // The clamp comes before the cast because converting a double outside the float range is
    // undefined in C++. A value of 1e300 becomes the largest float.
    constexpr double top = std::numeric_limits<float>::max();
    return float(std::clamp(value, -top, top));
}

CrossAlignment buildCrossAlignment(UIBuildAlign align, bool vertical) {
    switch (align) {
    case UIBuildAlign::start: return CrossAlignment::start;
    case UIBuildAlign::center: return CrossAlignment::center;
    case UIBuildAlign::end: return CrossAlignment::end;
    case UIBuildAlign::stretch: return CrossAlignment::stretch;
    case UIBuildAlign::auto_: break;
    }
    // Only auto depends on the axis: children of a vertical stack fill its width, children of a
    // row are centred on its height.
    return vertical ? CrossAlignment::stretch : CrossAlignment::center;
}

MainAlignment buildMainAlignment(UIBuildJustify justify) {
    switch (justify) {
    case UIBuildJustify::start: return MainAlignment::start;
    case UIBuildJustify::center: return MainAlignment::center;
    case UIBuildJustify::end: return MainAlignment::end;
    case UIBuildJustify::spaceBetween: return MainAlignment::spaceBetween;
    }
    return MainAlignment::start;
}

TextAlignment buildTextAlignment(UIBuildTextAlign align) {
    switch (align) {
    case UIBuildTextAlign::left: return TextAlignment::left;
    case UIBuildTextAlign::center: return TextAlignment::center;
    case UIBuildTextAlign::right: return TextAlignment::right;
    }
    return TextAlignment::left;
}

// A text field's text: line breaks become spaces, cut to the field's
// length in characters when it has one.
std::string buildFieldText(std::string text, int64_t maxLength) {
    // Pairs go first so that each gives one space; the newline pass alone would leave the carriage
    // return behind. "a\r\nb\nc" becomes "a b c".
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.replace(at, 2, " ");
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (maxLength > 0) {
        // Asks for one cluster more than the limit. Only when that extra one comes back is the
        // text too long, and its start is the byte to cut at: "abcde" with a limit of 3 gives four
        // clusters and is cut at byte 3. The views point into `text`, which is what makes the
        // subtraction valid, and cutting at a cluster never splits a character.
        std::vector<std::string_view> kept = utf8::graphemeClusters(text, std::size_t(maxLength) + 1);
        if (kept.size() > std::size_t(maxLength))
            text.resize(std::size_t(kept[std::size_t(maxLength)].data() - text.data()));
    }
    return text;
}

// A double counts as whole when it is finite and has no fraction, so 3.0 passes and 3.5 does not.
// startTweens uses this to decide whether the steps in between are shown as whole numbers.
bool buildWholeNumber(const JSONValue& value) {
    if (value.kind() == JSONValue::Kind::int_) return true;
    if (value.kind() != JSONValue::Kind::double_) return false;
    const double x = value.asDouble()->value;
    return std::isfinite(x) && std::rint(x) == x;
}

// The share of time is capped at 1, so a late read lands on the target and not past it. From 10 to
// 20 over 2 seconds, 1 second in gives t = 0.5; where the curve answers 0.75 the position is 10 +
// 10 * 0.75 = 17.5. A duration of zero is at its target from the start.
double buildTweenPosition(const UIBuildView::Tween& tween) {
    const double t = tween.duration > 0 ? std::min(tween.elapsed / tween.duration, 1.0) : 1.0;
    return tween.from + (tween.to - tween.from) * double(Easing(Easing::quadOut)(float(t)));
}

// Durations and delays from files: not finite or negative counts as none.
double buildSeconds(float value) { return std::isfinite(value) && value > 0 ? double(value) : 0.0; }

bool buildFadeFinished(const UIBuildView::Fade& fade, double elapsed) {
    return elapsed >= buildSeconds(fade.transition.delay) + buildSeconds(fade.transition.duration);
}

float buildShownFraction(const UIBuildView::Fade& fade) {
    const double d = buildSeconds(fade.transition.duration), w = buildSeconds(fade.transition.delay);
    // Time counts from the end of the delay: with a delay of 0.2 and a duration of 0.4, an elapsed
    // 0.3 gives t = 0.25. A duration of zero becomes a step at the end of the delay, which avoids
    // dividing by zero.
    const double t = d > 0 ? (fade.elapsed - w) / d : (fade.elapsed >= w ? 1.0 : 0.0);
    const float k = fade.transition.easing(float(t));
    // The result is how much of the widget shows, not how much time has passed, so a hide runs
    // from 1 down to 0.
    return fade.showing ? k : 1 - k;
}

} // namespace

// MARK: Panel

UIBuildPanel::UIBuildPanel(std::string name) : Widget(std::move(name)) {}

// A child without a record gets the default placement. The records are keyed by the child's
// address, so they must be dropped together with the children; a later widget could otherwise be
// given an old one's address and with it its place.
UIBuildPanel::Placement UIBuildPanel::placement(const Widget& child) const {
    auto found = placements.find(&child);
    return found == placements.end() ? Placement{} : found->second;
}

// Children may overlap, so the panel asks for the largest need on each axis and not for a sum. A
// fill child asks only for its insets: an offset of 8 and 4 needs 16 by 8. Other children ask for
// their measured size plus the offset's magnitude, so one 100 wide at offset -10 needs 110. Hidden
// children need nothing.
Widget::Size UIBuildPanel::measureContent(std::optional<float>) {
    Size result{0, 0};
    for (const std::shared_ptr<Widget>& child : children()) {
        if (child->isHidden()) continue;
        const Placement p = placement(*child);
        Size size;
        if (p.anchor == UIBuildAnchor::fill) {
            size = {2 * p.offset[0], 2 * p.offset[1]};
        } else {
            size = child->measure(child->style().width);
            size[0] += std::fabs(p.offset[0]);
            size[1] += std::fabs(p.offset[1]);
        }
        result = {std::max(result[0], size[0]), std::max(result[1], size[1])};
    }
    return result;
}

void UIBuildPanel::layoutChildren() {
    const UIRect content = contentRect();
    const float x = content.x, y = content.y, w = content.width, h = content.height;
    for (const std::shared_ptr<Widget>& child : children()) {
        if (child->isHidden()) continue;
        const Placement p = placement(*child);
        const float ox = p.offset[0], oy = p.offset[1];
        // For a fill child the offset is an inset on both sides: content 100 wide with an offset
        // of 10 leaves 80. Insets larger than the content give a size of zero, not a negative one.
        if (p.anchor == UIBuildAnchor::fill) {
            child->layout(UIRect(x + ox, y + oy, std::max(0.0f, w - 2 * ox), std::max(0.0f, h - 2 * oy)));
            continue;
        }
        // Each axis is placed on its own by the two switches below. The offset points inward from
        // a right or bottom edge and shifts a centred child: in content 200 wide from x = 0, a
        // child 50 wide with offset 10 lands at 10 on the left, at 140 on the right and at 85 in
        // the centre.
        const Size size = child->measure(child->style().width);
        const float cw = size[0], ch = size[1];
        float cx, cy;
        switch (p.anchor) {
        case UIBuildAnchor::topLeft: case UIBuildAnchor::left: case UIBuildAnchor::bottomLeft: cx = x + ox; break;
        case UIBuildAnchor::topRight: case UIBuildAnchor::right: case UIBuildAnchor::bottomRight:
            cx = x + w - ox - cw;
            break;
        default: cx = x + ox + (w - cw) / 2; break;
        }
        switch (p.anchor) {
        case UIBuildAnchor::topLeft: case UIBuildAnchor::top: case UIBuildAnchor::topRight: cy = y + oy; break;
        case UIBuildAnchor::bottomLeft: case UIBuildAnchor::bottom: case UIBuildAnchor::bottomRight:
            cy = y + h - oy - ch;
            break;
        default: cy = y + oy + (h - ch) / 2; break;
        }
        child->layout(UIRect(cx, cy, cw, ch));
    }
}

// MARK: Image

UIBuildImage::UIBuildImage(const UIBuildView& owner, std::string path, UIBuildImageFit fit, UIColor tint,
                           std::string name)
    : Widget(std::move(name)), owner_(&owner), path_(std::move(path)), fit_(fit), tint_(tint) {}

void UIBuildImage::setPath(std::string path) {
    if (path == path_) return;
    path_ = std::move(path);
    setNeedsLayout();
}

// The source is asked again for each measure and draw and nothing is kept here, so the picture
// follows whatever the source answers at that moment. `owner_` is a plain pointer: the image must
// not be measured or drawn after its view is gone.
std::shared_ptr<GPUTexture> UIBuildImage::texture() const {
    if (path_.empty() || !owner_->images()) return nullptr;
    return owner_->images()(path_);
}

// Sizes are the texture's pixels times the layout scale, or a 64-point square while there is no
// texture. The width only ever shrinks the result and the height follows in proportion: a 200 by
// 100 texture at scale 1 offered 50 measures 50 by 25, and offered 300 it stays 200 by 100.
Widget::Size UIBuildImage::measureContent(std::optional<float> width) {
    const float s = owner_->layoutScale();
    std::shared_ptr<GPUTexture> tex = texture();
    if (!tex) return {64 * s, 64 * s};
    const float tw = s * float(tex->width()), th = s * float(tex->height());
    if (width && *width > 0 && *width < tw) return {*width, th * *width / tw};
    return {tw, th};
}

void UIBuildImage::draw(UIDrawList& list, const UITheme& theme) {
    Widget::draw(list, theme);
    const UIRect r = contentRect();
    std::shared_ptr<GPUTexture> tex = texture();
    if (tex) {
        // At least one pixel each way keeps the divisions below defined.
        const float tw = std::max(1.0f, float(tex->width())), th = std::max(1.0f, float(tex->height()));
        const float sx = r.width / tw, sy = r.height / th;
        switch (fit_) {
        case UIBuildImageFit::fit: {
            // The smaller ratio keeps the whole picture inside the rect. A 100 by 50 texture in a
            // 200 by 200 rect has ratios 2 and 4, so it is drawn 200 by 100 with 50 free above and
            // below.
            const float k = std::min(sx, sy);
            list.drawImage(tex, UIRect(r.x + (r.width - k * tw) / 2, r.y + (r.height - k * th) / 2, k * tw, k * th),
                           UIRect::unit, tint_);
            break;
        }
        case UIBuildImageFit::fill: {
            // The larger ratio covers the rect, and what hangs over is cut through the texture
            // coordinates instead of drawing outside. For the same 100 by 50 texture in 200 by 200
            // the factor is 4, u = 200 / 400 = 0.5 and v = 1, so the middle half from 0.25 to 0.75
            // is shown.
            const float k = std::max(sx, sy);
            // A rect without any size gives a factor of zero, which the next line would divide by.
            if (!(k > 0)) break;
            const float u = r.width / (k * tw), v = r.height / (k * th);
            list.drawImage(tex, r, UIRect((1 - u) / 2, (1 - v) / 2, u, v), tint_);
            break;
        }
        case UIBuildImageFit::stretch: list.drawImage(tex, r, UIRect::unit, tint_); break;
        }
        return;
    }
    if (!owner_->showsPlaceholders()) return;
    list.fillRect(r, theme.controlBackground);
    list.strokeRect(r, theme.controlBorder, 1);
    std::string_view label = path_;
    // Only the last part of the path is drawn: "icons/heart.png" shows as "heart.png". An empty
    // path, or one ending in a slash, leaves nothing and gets the word below.
    if (std::size_t slash = label.rfind('/'); slash != std::string_view::npos) label.remove_prefix(slash + 1);
    if (label.empty()) label = "image";
    list.drawText(label, {r.x + 4, r.y + 4}, theme.smallFontSize, theme.secondaryTextColor, theme.font, std::nullopt,
                  TextAlignment::left, 1);
}

// MARK: Making

std::shared_ptr<UIBuildView> UIBuildView::make(UIBuild build, std::string name) {
    // The tree is built here and not in the constructor because weak_from_this yields a usable
    // pointer only once a shared_ptr owns the view, and the callbacks made in makeWidget depend on
    // it.
    auto view = std::make_shared<UIBuildView>(Token{}, std::move(build), std::move(name));
    view->addChild(view->screen_);
    view->rebuild();
    return view;
}

std::shared_ptr<UIBuildView> UIBuildView::make(const std::shared_ptr<AssetDatabase>& assets, std::string_view path,
                                               std::string name) {
    if (!assets) return nullptr;
    // Lets both spellings of a path reach the same lookup; 7 is the length of the prefix.
    if (path.starts_with("Assets/")) path.remove_prefix(7);
    std::optional<AssetID> id = assets->idForPath(path);
    if (!id) return nullptr;
    std::optional<UIBuildForGame> found = uiBuildForGame(*assets, *id);
    if (!found) return nullptr;
    std::shared_ptr<UIBuildView> view = make(std::move(found->build), std::move(name));
    // What to follow is noted only after the layout was found and read. The revision is the one
    // that came with the build, so the first reloadIfChanged sees no change. The database is held
    // weakly, and following ends quietly when it goes.
    view->followedAssets_ = assets;
    view->followedAsset_ = *id;
    view->followedRevision_ = found->revision;
    return view;
}

UIBuildView::UIBuildView(Token, UIBuild build, std::string name)
    : Widget(std::move(name)), build_(std::move(build)), screen_(std::make_shared<UIBuildPanel>("uiBuildScreen")) {
    // Neither takes hits: a press between widgets belongs to the game.
    setHitTestable(false);
    screen_->setHitTestable(false);
    screen_->setNavigationScope(true);
}

UIBuildView::~UIBuildView() = default;

void UIBuildView::load(UIBuild build) {
    build_ = std::move(build);
    // The merged values were made with the old layout's samples and must be merged anew before
    // rebuild applies them. Values set by the game live in values_ and carry over to the new
    // layout.
    markEffectiveDirty();
    rebuild();
}

// Throws the whole tree away and makes it again from build_ at the current layoutScale_. Widget
// pointers taken earlier no longer belong to the view afterwards, and state held only in a widget
// is lost; values_ and handlers_ survive. The order counts: widgets first, then the theme with
// their styles, then parents, tween keys and values.
void UIBuildView::rebuild() {
    // Held while the tree changes: removals may notify focus callbacks.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    UITheme theme = uiBuildScaled(makeTheme(build_), layoutScale_);
    widgetFades_.clear();
    // With no visibility on record, the next setVisible counts as the first for its widget, so a
    // rebuilt tree takes its state at once and plays no transitions.
    widgetVisible_.clear();
    tweens_.clear();
    screen_->removeAllChildren();
    screen_->placements.clear();
    entries_.clear();
    byID_.clear();
    idsByWidget_.clear();
    Styles styles = theme.styles;

    entries_.reserve(build_.widgets.size());
    // Each entry's position in the layout, for its parent below.
    std::vector<std::size_t> positions;
    positions.reserve(build_.widgets.size());
    for (std::size_t i = 0; i < build_.widgets.size(); ++i) {
        const UIBuildWidget& record = build_.widgets[i];
        // The first record with an id wins; a repeated or empty id makes no widget. Entries can
        // therefore fall out of step with the records, which `positions` bridges: if record 1
        // repeats the id of record 0, the positions are 0 and 2, and entry 1 belongs to record 2.
        if (record.id.empty() || byID_.count(record.id)) continue;
        positions.push_back(i);
        // The copy handed on is already in screen units, like the theme above. Only constants
        // written in makeWidget itself, such as the 160 of a slider or text field, still need the
        // layout scale.
        UIBuildWidget spec = layoutScale_ == 1 ? record : record.scaled(layoutScale_);
        std::shared_ptr<Widget> made = makeWidget(spec, theme, styles);
        byID_.emplace(record.id, made);
        idsByWidget_.emplace(made.get(), record.id);
        // Found out once here so that applyEntry, which runs on each change of a value, can choose
        // between filling the text and showing the bound value without searching it first.
        const bool fills = !UIBuild::placeholders(record.text).empty();
        entries_.push_back(Entry{std::move(spec), std::move(made), fills});
    }

    // The styles that makeWidget registered are reached by style class through the theme, so they
    // have to be part of the theme the view puts over its children.
    UITheme resolved = theme;
    resolved.styles = std::move(styles);
    // The layout's own safe area is in layout units and is scaled here, whereas the theme's was
    // scaled with the theme. An unusable length falls back to the theme's.
    const std::optional<float> safe = build_.safeArea ? buildLength(*build_.safeArea) : std::nullopt;
    screen_->setPadding(safe ? EdgeInsets(*safe * layoutScale_) : theme.hudSafeArea);
    setThemeOverride(std::move(resolved));

    // All at once: asked one widget at a time, a deep or looped layout costs
    // a walk up its ancestors per widget.
    std::vector<std::size_t> tooDeep;
    const std::vector<std::string_view> parents = UIBuildIndex(build_.widgets).placedParents(&tooDeep);
    if (!tooDeep.empty())
        EngineLog::warning("UI layout view \"" + name() + "\": '" + build_.widgets[tooDeep.front()].id +
                               "' is nested more than " + std::to_string(UIBuild::maxNesting) +
                               " containers deep; it and " + std::to_string(tooDeep.size() - 1) +
                               " more are shown on the screen instead",
                           EngineLog::Category::engine);
    // Parents are joined in a second pass because a record may name a parent that comes later in
    // the layout. Where no parent is found the widget goes on the screen. Walking the entries in
    // order keeps siblings in layout order.
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        const Entry& entry = entries_[e];
        const std::string_view parentID = parents[positions[e]];
        Widget* parent = screen_.get();
        if (!parentID.empty())
            if (auto found = byID_.find(std::string(parentID)); found != byID_.end()) parent = found->second.get();
        // Anchor and offset mean something only to a panel; under a stack they are not recorded,
        // and the stack arranges its children itself.
        if (auto* panel = dynamic_cast<UIBuildPanel*>(parent)) {
            panel->placements[entry.widget.get()] = UIBuildPanel::Placement{
                entry.spec.anchor, {buildFinite(entry.spec.offset[0], 0), buildFinite(entry.spec.offset[1], 0)}};
            panel->setNeedsLayout();
        }
        parent->addChild(entry.widget);
    }

    // The keys tweened, each with its longest time.
    tweenKeys_.clear();
    // Widgets that tween the same key share one tween, so they can't show different numbers
    // midway. With times of 0.3 and 0.5 on one key, both run for 0.5 seconds.
    for (const Entry& entry : entries_) {
        const float tween = entry.spec.tween;
        if (!(std::isfinite(tween) && tween > 0)) continue;
        for (const std::string& key : entry.spec.valueKeys()) {
            auto found = std::find_if(tweenKeys_.begin(), tweenKeys_.end(), [&](const auto& k) { return k.first == key; });
            if (found == tweenKeys_.end())
                tweenKeys_.emplace_back(key, double(tween));
            else
                found->second = std::max(found->second, double(tween));
        }
    }
    applyValues();
    setNeedsLayout();
}

// Makes the widget of one record without attaching it. Buttons and bars, and toggles and text
// fields that need it, leave a style named after their id in `styles`; ids are unique by then, so
// the names don't collide. rebuild must put `styles` into the theme afterwards.
std::shared_ptr<Widget> UIBuildView::makeWidget(const UIBuildWidget& spec, const UITheme& theme, Styles& styles) {
    const std::string key = "uiBuild." + spec.id;
    const std::optional<UIColor> color = uiBuildColor(theme, spec.color);
    const std::optional<float> fontSize =
        std::isfinite(spec.fontSize) && spec.fontSize > 0 ? std::optional<float>(spec.fontSize) : std::nullopt;
    const std::optional<UIColor> background = uiBuildColor(theme, spec.background);
    const std::optional<UIColor> border = uiBuildColor(theme, spec.borderColor);
    const std::optional<float> corner =
        std::isfinite(spec.cornerRadius) && spec.cornerRadius > 0 ? std::optional<float>(spec.cornerRadius)
                                                                  : std::nullopt;
    // Callbacks reach the view without keeping it alive.
    std::weak_ptr<UIBuildView> weak = std::static_pointer_cast<UIBuildView>(weak_from_this().lock());
    const std::string id = spec.id;
    auto styled = [&](Widget& widget, UIWidgetStyle style) {
        styles[key] = std::move(style);
        widget.setStyleClass(key);
    };

    std::shared_ptr<Widget> made;
    switch (spec.type) {
    case UIBuildWidgetType::panel:
        made = std::make_shared<UIBuildPanel>(id);
        // Without a background named, the panel itself takes no hits, so empty layout areas don't
        // swallow presses meant for the game. The stacks below follow the same rule.
        made->setHitTestable(!spec.background.empty());
        break;
    case UIBuildWidgetType::vstack:
    case UIBuildWidgetType::hstack: {
        const bool vertical = spec.type == UIBuildWidgetType::vstack;
        std::shared_ptr<Stack> stack;
        if (vertical)
            stack = std::make_shared<VStack>(buildNonNegative(spec.spacing), buildCrossAlignment(spec.align, true),
                                             EdgeInsets::zero, id, std::vector<std::shared_ptr<Widget>>{});
        else
            stack = std::make_shared<HStack>(buildNonNegative(spec.spacing), buildCrossAlignment(spec.align, false),
                                             EdgeInsets::zero, id, std::vector<std::shared_ptr<Widget>>{});
        stack->setJustify(buildMainAlignment(spec.justify));
        stack->setHitTestable(!spec.background.empty());
        made = stack;
        break;
    }
    case UIBuildWidgetType::label:
        // A label can be one of two classes, which is why applyEntry tries both when it writes the
        // text. Wrapping and text alignment are handed only to the plain one.
        if (spec.shadow) {
            auto label = std::make_shared<IconLabel>(spec.text, std::nullopt, fontSize, id);
            label->setColor(color);
            made = label;
        } else {
            auto label = std::make_shared<Label>(spec.text, LabelRole::body, id);
            label->setColor(color);
            label->setFontSize(fontSize);
            label->setWraps(spec.wrap);
            label->setAlignment(buildTextAlignment(spec.textAlign));
            label->setHitTestable(false);
            made = label;
        }
        break;
    case UIBuildWidgetType::image:
        made = std::make_shared<UIBuildImage>(*this, spec.image, spec.fit, color.value_or(UIColor::white), id);
        made->setHitTestable(false);
        break;
    case UIBuildWidgetType::button: {
        auto button = std::make_shared<Button>(spec.text, spec.primary ? Button::Role::primary : Button::Role::normal,
                                               id, [weak, id] {
                                                   std::shared_ptr<UIBuildView> view = weak.lock();
                                                   if (!view) return;
                                                   // The record is looked up when the button is pressed
                                                   // and not captured, so the event is made from the
                                                   // layout the view holds at that time.
                                                   if (std::optional<UIBuildWidget> w = view->build_.widget(id))
                                                       view->send(*w, std::nullopt);
                                               });
        UIWidgetStyle style;
        style.background = background;
        style.borderColor = border;
        style.cornerRadius = corner;
        style.textColor = color;
        style.accent = spec.primary && background ? background : std::nullopt;
        style.fontSize = fontSize;
        style.height = buildLength(spec.height);
        styled(*button, style);
        made = button;
        break;
    }
    case UIBuildWidgetType::bar: {
        auto bar = std::make_shared<ProgressBar>(0, spec.kind == UIBuildBarKind::health ? ProgressBar::Kind::health
                                                                                        : ProgressBar::Kind::progress,
                                                 id);
        bar->setFillColor(color);
        bar->setSegments(std::max<int64_t>(spec.segments, 0));
        bar->setShowsTrail(spec.trail);
        UIWidgetStyle style;
        style.background = background;
        style.borderColor = border;
        style.cornerRadius = corner;
        style.height = buildLength(spec.height);
        styled(*bar, style);
        made = bar;
        break;
    }
    case UIBuildWidgetType::spacer: {
        const float grow = buildFinite(spec.grow, 0);
        // A growth of zero or less becomes 1, so a spacer that states none still takes a share of
        // the free room.
        made = std::make_shared<Spacer>(grow > 0 ? grow : 1, 0);
        made->setName(id);
        break;
    }
    case UIBuildWidgetType::slider: {
        // A lower bound that is no number gives no range: 0 to 1 instead.
        float lower = 0, upper = 1;
        if (std::isfinite(spec.min)) {
            lower = spec.min;
            // An upper bound that is not above the lower one is replaced to keep the range from
            // being empty: a minimum of 5 with a maximum of 5 gives 5 to 6.
            upper = std::isfinite(spec.max) && spec.min < spec.max ? spec.max : spec.min + 1;
        }
        const float step = std::isfinite(spec.step) && spec.step > 0 ? spec.step : 0;
        made = std::make_shared<Slider>(buildFinite(spec.value, lower), FloatRange(lower, upper), step, id,
                                        [weak, id](float value) {
                                            if (std::shared_ptr<UIBuildView> view = weak.lock())
                                                view->inputChanged(id, JSONValue(double(value)), true);
                                        });
        if (!buildLength(spec.width))
            made->modifyStyle([&](LayoutStyle& s) { s.minWidth = 160 * layoutScale_; });
        break;
    }
    case UIBuildWidgetType::toggle: {
        auto toggle = std::make_shared<Checkbox>(
            spec.text, spec.on,
            spec.toggleStyle == UIBuildToggleStyle::switch_ ? Checkbox::Kind::toggleSwitch : Checkbox::Kind::checkbox,
            id, [weak, id](bool on) {
                if (std::shared_ptr<UIBuildView> view = weak.lock()) view->inputChanged(id, JSONValue(on), true);
            });
        if (color || fontSize) {
            UIWidgetStyle style;
            style.textColor = color;
            style.fontSize = fontSize;
            styled(*toggle, style);
        }
        made = toggle;
        break;
    }
    case UIBuildWidgetType::textField: {
        const int64_t maxLength = std::max<int64_t>(spec.maxLength, 0);
        auto field = std::make_shared<TextField>(buildFieldText(spec.text, maxLength), spec.placeholder, id);
        if (maxLength > 0) field->setMaxLength(maxLength);
        // The field owns the callbacks made below, so a strong pointer in them would keep the
        // field alive forever.
        std::weak_ptr<TextField> weakField = field;
        // The field keeps to its length: a typed text past it is cut back.
        auto report = [weak, weakField, id, maxLength](bool sends) {
            return [weak, weakField, id, maxLength, sends](const std::string& text) {
                std::shared_ptr<UIBuildView> view = weak.lock();
                std::shared_ptr<TextField> f = weakField.lock();
                if (!view || !f) return;
                std::string kept = buildFieldText(text, maxLength);
                // Written back only when cleaning changed something, so text that already fits is
                // not set again while the player types.
                if (kept != f->text()) f->setText(kept);
                view->inputChanged(id, JSONValue(std::move(kept)), sends);
            };
        };
        // Typing stores the bound value without raising an event; submitting stores it and raises
        // one.
        field->setOnChange(report(false));
        field->setOnSubmit(report(true));
        field->setPreferredWidth(160 * layoutScale_);
        if (color || fontSize || buildLength(spec.height)) {
            UIWidgetStyle style;
            style.textColor = color;
            style.fontSize = fontSize;
            style.height = buildLength(spec.height);
            styled(*field, style);
        }
        made = field;
        break;
    }
    }

    // Buttons and bars carry background, border and corner in the style registered above, so they
    // are left out here.
    if (spec.type != UIBuildWidgetType::button && spec.type != UIBuildWidgetType::bar) {
        made->setBackground(background);
        made->setBorderColor(border);
        made->setCornerRadius(buildFinite(spec.cornerRadius, 0));
    }
    if (isContainer(spec.type)) made->setPadding(EdgeInsets(buildNonNegative(spec.padding)));
    made->modifyStyle([&](LayoutStyle& s) {
        s.width = buildLength(spec.width);
        s.height = buildLength(spec.height);
        // A spacer got its growth when it was made, with zero turned into 1; writing the record's
        // number here would undo that.
        if (spec.type != UIBuildWidgetType::spacer) s.grow = buildNonNegative(spec.grow);
    });
    made->setOpacity(buildOpacity(spec.opacity));
    return made;
}

std::shared_ptr<Widget> UIBuildView::widget(std::string_view id) const {
    auto found = byID_.find(std::string(id));
    return found == byID_.end() ? nullptr : found->second;
}

// The pointer leads into entries_ and holds only until the next rebuild.
const UIBuildView::Entry* UIBuildView::entry(std::string_view id) const {
    for (const Entry& e : entries_)
        if (e.spec.id == id) return &e;
    return nullptr;
}

// Climbs from the widget to the nearest one that stands in the layout, so a part inside a control
// answers with the control's id. The climb ends at the view itself, and a widget with no layout
// ancestor has no id.
std::optional<std::string> UIBuildView::layoutID(const Widget& widget) const {
    for (const Widget* w = &widget; w && w != this; w = w->parentPointer())
        if (auto found = idsByWidget_.find(w); found != idsByWidget_.end()) return found->second;
    return std::nullopt;
}

bool UIBuildView::usable(const std::shared_ptr<Widget>& w) const {
    if (!w || !w->acceptsFocus() || !w->isEffectivelyVisible() || !w->isEffectivelyEnabled()) return false;
    const std::string id = layoutID(*w).value_or(std::string());
    // A widget that is fading out is not hidden yet, but its condition is already false in
    // widgetVisible_, which keeps focus from landing on something about to vanish. An id without a
    // record counts as shown.
    auto shown = widgetVisible_.find(id);
    return shown == widgetVisible_.end() || shown->second;
}

std::shared_ptr<Widget> UIBuildView::focusTarget(std::string_view id) const {
    std::shared_ptr<Widget> w = widget(id);
    return usable(w) ? w : nullptr;
}

// Tries the layout's focus id first, then the navigation list in its order, then the widgets in
// layout order. A candidate that can't take focus right now is passed over, not treated as the end
// of the search.
std::shared_ptr<Widget> UIBuildView::startWidget() const {
    if (!build_.focus.empty())
        if (std::shared_ptr<Widget> w = focusTarget(build_.focus)) return w;
    for (const std::string& id : build_.navigation)
        if (std::shared_ptr<Widget> w = focusTarget(id)) return w;
    for (const Entry& e : entries_)
        if (usable(e.widget)) return e.widget;
    return nullptr;
}

bool UIBuildView::focusStartWidget() {
    // The wish stays noted when there is no context, the view is not visible or no widget can take
    // focus; draw then tries again until it succeeds.
    wantsFocus_ = true;
    UIContext* context = contextPointer();
    if (!context || !isEffectivelyVisible()) return false;
    std::shared_ptr<Widget> start = startWidget();
    if (!start) return false;
    // Cleared before the focus moves, so a new request made from a focus callback is not wiped
    // out.
    wantsFocus_ = false;
    context->focus(start, true);
    return true;
}

void UIBuildView::setImages(Images images) {
    images_ = std::move(images);
    // Images measure by their texture: each one measures again.
    for (const Entry& e : entries_)
        if (e.spec.type == UIBuildWidgetType::image) e.widget->setNeedsLayout();
    setNeedsLayout();
}

void UIBuildView::setShowsPlaceholders(bool shows) {
    showsPlaceholders_ = shows;
    requestPaint();
}

void UIBuildView::requestPaint() {
    if (UIContext* context = contextPointer()) context->paintDirty = true;
}

// MARK: Values

const UIBuildView::Values& UIBuildView::effectiveValues() const {
    // The game's values win over the layout's samples: samples hp = 10 and ammo = 5 with an own hp
    // = 3 give hp = 3 and ammo = 5. The merge is kept until marked dirty, so code that changes
    // values_, the layout or the sample switch must mark it. The reference returned leads into the
    // view's own maps.
    if (!usesSampleValues_ || build_.values.empty()) return values_;
    if (effectiveDirty_) {
        effective_ = build_.values;
        for (const auto& [key, value] : values_) effective_.insert_or_assign(key, value);
        effectiveDirty_ = false;
    }
    return effective_;
}

const JSONValue* UIBuildView::effectiveValue(const std::string& key) const {
    // The same precedence as the merge, but for one key and without building the merged map.
    if (auto found = values_.find(key); found != values_.end()) return &found->second;
    if (!usesSampleValues_) return nullptr;
    auto sample = build_.values.find(key);
    return sample == build_.values.end() ? nullptr : &sample->second;
}

std::optional<JSONValue> UIBuildView::value(const std::string& key) const {
    const JSONValue* found = effectiveValue(key);
    return found ? std::optional<JSONValue>(*found) : std::nullopt;
}

void UIBuildView::setUsesSampleValues(bool uses) {
    usesSampleValues_ = uses;
    markEffectiveDirty();
    applyValues();
}

void UIBuildView::set(const std::string& key, const JSONValue& value) {
    auto found = values_.find(key);
    // Compared with the game's own value only: setting a key to what its sample already says still
    // stores it, and it then holds even if the samples are switched off.
    if (found != values_.end() && found->second == value) return;
    values_.insert_or_assign(key, value);
    markEffectiveDirty();
    applyValues();
}

void UIBuildView::set(const Values& values) {
    // All keys are stored before the widgets are updated once, so no widget sees half of the set.
    // Keys not named keep their values.
    for (const auto& [key, value] : values) values_.insert_or_assign(key, value);
    markEffectiveDirty();
    applyValues();
}

void UIBuildView::clear(const std::string& key) {
    // Once the own value is gone, a sample value of the same key shows through again.
    if (values_.erase(key) == 0) return;
    markEffectiveDirty();
    applyValues();
}

const JSONValue* UIBuildView::lookup(const Values& values, std::string_view key) const {
    // The map is keyed by owned texts: the key goes through one kept buffer.
    scratchKey_.assign(key);
    // The pointer leads into `values` and holds only while that map is unchanged.
    auto found = values.find(scratchKey_);
    return found == values.end() ? nullptr : &found->second;
}

// An empty condition always shows. With `paused` true, "paused" shows the widget and "!paused"
// hides it. A key without a value reaches truthy as null, so a negated condition inverts that
// answer as well.
bool UIBuildView::visibleWith(std::string_view condition, const Values& values) const {
    if (condition.empty()) return true;
    const bool negated = condition.front() == '!';
    if (negated) condition.remove_prefix(1);
    const bool truth = UIBuild::truthy(lookup(values, condition));
    return negated ? !truth : truth;
}

// Copies the text and puts a value in place of each pair of braces: with name set to "Hero", "Hi
// {name}!" gives "Hi Hero!", and with no such value "Hi !". Spaces and tabs around the key are
// ignored. An opening brace that is never closed is copied as it stands with the rest of the text.
// `out` is cleared first, so `text` must not point into it.
void UIBuildView::fillInto(std::string& out, std::string_view text, const Values& values) const {
    out.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        if (const JSONValue* v = lookup(values, utf8::trimmingSpacesAndTabs(text.substr(open + 1, close - open - 1)))) {
            if (const std::string* s = v->asString())
                out.append(*s);
            else
                out.append(UIBuild::display(*v));
        }
        at = close + 1;
    }
    if (at < text.size()) out.append(text.substr(at));
}

// The step order matters. startTweens compares with lastValues_, so it must run before that is
// renewed; the entries then receive both the true values and the tweened ones; navigation comes
// last because it depends on the visibility the entries have just set.
void UIBuildView::applyValues() {
    const Values& current = effectiveValues();
    startTweens(current);
    std::optional<Values> tweened;
    if (!tweens_.empty()) tweened = tweenedValues(current);
    const Values& shown = tweened ? *tweened : current;
    if (lastValues_ != current) lastValues_ = current;
    for (std::size_t i = 0; i < entries_.size(); ++i) applyEntry(entries_[i], current, shown);
    applyNavigation();
}

void UIBuildView::applyEntry(const Entry& entry, const Values& current, const Values& shown) {
    const UIBuildWidget& spec = entry.spec;
    Widget& widget = *entry.widget;
    // Visibility goes by the true value, even while the number on display is still counting toward
    // it.
    setVisible(spec, widget, !spec.hidden && visibleWith(spec.visibleWhen, current));
    // A widget without a tween shows the final value at once, even when another widget tweens the
    // same key.
    const Values& source = std::isfinite(spec.tween) && spec.tween > 0 ? shown : current;
    const JSONValue* bound = spec.bind.empty() ? nullptr : lookup(source, spec.bind);
    std::string& text = scratchText_;
    // Placeholders come before the binding and the binding before the plain text: a bound label
    // with "HP {hp}" fills its braces and does not show the bound value alone.
    auto widgetText = [&] {
        if (entry.fills)
            fillInto(text, spec.text, source);
        else if (bound)
            text = UIBuild::display(*bound);
        else
            text = spec.text;
    };
    switch (spec.type) {
    case UIBuildWidgetType::label:
        widgetText();
        if (auto* label = dynamic_cast<Label*>(&widget)) {
            // This runs on each step of a tween, so the text is compared first and a label that
            // would not change is not touched.
            if (label->text() != text) label->setText(text);
        } else if (auto* iconLabel = dynamic_cast<IconLabel*>(&widget)) {
            if (iconLabel->text() != text) iconLabel->setText(text);
        }
        break;
    case UIBuildWidgetType::button:
        widgetText();
        if (auto* button = dynamic_cast<Button*>(&widget); button && button->title() != text) button->setTitle(text);
        break;
    case UIBuildWidgetType::image:
        if (auto* image = dynamic_cast<UIBuildImage*>(&widget)) {
            // A bound value that is no text leaves the layout's own image in place.
            const std::string* path = bound ? bound->asString() : nullptr;
            const std::string& wanted = path ? *path : spec.image;
            if (image->path() != wanted) image->setPath(wanted);
        }
        break;
    case UIBuildWidgetType::bar:
        if (auto* bar = dynamic_cast<ProgressBar*>(&widget)) {
            // The fixed value counts only without a binding; a bound value that is missing or no
            // number gives 0. A value of 30 with a maximum of 120 fills 0.25, and a maximum of
            // zero or less leaves the bar empty.
            const double v = spec.bind.empty() ? double(spec.value) : UIBuild::number(bound).value_or(0);
            const float fraction = std::isfinite(spec.max) && spec.max > 0 ? buildNarrowed(v / spec.max) : 0;
            if (bar->value() != fraction) bar->setValue(fraction);
            if (spec.text.empty()) {
                if (bar->text()) bar->setText(std::nullopt);
            } else {
                fillInto(text, spec.text, source);
                if (bar->text() != text) bar->setText(text);
            }
        }
        break;
    case UIBuildWidgetType::slider:
        if (auto* slider = dynamic_cast<Slider*>(&widget))
            if (std::optional<double> n = UIBuild::number(bound)) slider->setValue(buildNarrowed(*n));
        break;
    case UIBuildWidgetType::toggle:
        if (auto* toggle = dynamic_cast<Checkbox*>(&widget)) {
            fillInto(text, spec.text, source);
            if (toggle->title() != text) toggle->setTitle(text);
            if (bound) toggle->setOn(UIBuild::truthy(bound));
        }
        break;
    case UIBuildWidgetType::textField:
        if (auto* field = dynamic_cast<TextField*>(&widget); field && bound) {
            // Cleaned in the same way as typed text, so a bound text obeys the field's length and
            // shows on one line.
            std::string s = buildFieldText(UIBuild::display(*bound), spec.maxLength);
            if (field->text() != s) field->setText(std::move(s));
        }
        break;
    case UIBuildWidgetType::panel:
    case UIBuildWidgetType::vstack:
    case UIBuildWidgetType::hstack:
    case UIBuildWidgetType::spacer: break;
    }
}

// MARK: Events

void UIBuildView::on(const std::string& name, Handler handler) { handlers_[name].push_back(std::move(handler)); }

void UIBuildView::removeHandlers(const std::string& name) { handlers_.erase(name); }

void UIBuildView::send(const UIBuildWidget& spec, std::optional<JSONValue> value) {
    // Handlers may release the view, or add and remove handlers: the view is
    // kept to the end and the walk goes over a copy.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    std::optional<std::string> key;
    // The key goes along only with a value, so a button's event carries neither even if the button
    // is bound.
    if (value && !spec.bind.empty()) key = spec.bind;
    const UIBuildEvent event{spec.eventName(), spec.id, std::move(value), std::move(key)};
    if (auto found = handlers_.find(event.name); found != handlers_.end()) {
        const std::vector<Handler> handlers = found->second;
        for (const Handler& handler : handlers)
            if (handler) handler();
    }
    // Called through a local copy: a handler that replaces onEvent would otherwise destroy the
    // function while it runs. The same goes for the layer's handler below.
    if (EventHandler own = onEvent) own(event);
    if (EventHandler layer = layerHandler) layer(event);
}

// The value is stored and applied before the event goes out, so a handler that reads it back gets
// the new one. A widget without a binding stores nothing and only reports, and a value equal to
// the stored one skips the update but is still sent.
void UIBuildView::inputChanged(std::string_view id, const JSONValue& value, bool sends) {
    std::optional<UIBuildWidget> spec = build_.widget(id);
    if (!spec) return;
    if (!spec->bind.empty()) {
        auto held = values_.find(spec->bind);
        if (held == values_.end() || !(held->second == value)) {
            values_.insert_or_assign(spec->bind, value);
            markEffectiveDirty();
            applyValues();
        }
    }
    if (sends) send(*spec, value);
}

// Takes the same route as a real press, straight to send. It answers false and raises nothing for
// an id that is no button or for a button that is disabled or not visible.
bool UIBuildView::press(std::string_view id) {
    std::optional<UIBuildWidget> spec = build_.widget(id);
    if (!spec || spec->type != UIBuildWidgetType::button) return false;
    auto button = std::dynamic_pointer_cast<Button>(widget(id));
    if (!button || !button->isEffectivelyEnabled() || !button->isEffectivelyVisible()) return false;
    send(*spec, std::nullopt);
    return true;
}

// Acts as the player would: the control is set first, then the value is stored and sent. Slider
// and text field report what they hold afterwards, so limits they apply are in the reported value.
// A value of the wrong kind, such as a number for a text field, changes nothing and gives false.
bool UIBuildView::change(std::string_view id, const JSONValue& value) {
    std::optional<UIBuildWidget> spec = build_.widget(id);
    if (!spec || !isInput(spec->type)) return false;
    std::shared_ptr<Widget> w = widget(id);
    if (!w || !w->isEffectivelyEnabled() || !w->isEffectivelyVisible()) return false;
    if (auto* slider = dynamic_cast<Slider*>(w.get())) {
        std::optional<double> n = UIBuild::number(&value);
        if (!n) return false;
        slider->setValue(buildNarrowed(*n));
        inputChanged(id, JSONValue(double(slider->value())), true);
        return true;
    }
    if (auto* field = dynamic_cast<TextField*>(w.get())) {
        const std::string* text = value.asString();
        if (!text) return false;
        field->setText(buildFieldText(*text, spec->maxLength));
        inputChanged(id, JSONValue(field->text()), true);
        return true;
    }
    if (auto* toggle = dynamic_cast<Checkbox*>(w.get())) {
        const bool* on = value.asBool();
        if (!on) return false;
        toggle->setOn(*on);
        inputChanged(id, JSONValue(*on), true);
        return true;
    }
    return false;
}

UIBuildView::Images UIBuildView::imageLoader(const std::shared_ptr<SceneRenderer>& renderer,
                                             const std::shared_ptr<AssetDatabase>& assets) {
    return GameUILayer::imageLoader(renderer, assets);
}

void UIBuildView::useImages(const std::shared_ptr<SceneRenderer>& renderer,
                            const std::shared_ptr<AssetDatabase>& assets) {
    setImages(imageLoader(renderer, assets));
}

// Looks only at the widget's own condition and whether it accepts focus, not at its ancestors or
// its enabled state, which makes it a looser test than `usable`.
bool UIBuildView::linkable(const std::string& id) const {
    auto found = byID_.find(id);
    if (found == byID_.end() || !found->second->acceptsFocus()) return false;
    auto shown = widgetVisible_.find(id);
    return shown == widgetVisible_.end() || shown->second;
}

void UIBuildView::applyNavigation() {
    static constexpr UINavDirection directions[] = {UINavDirection::up, UINavDirection::down, UINavDirection::left,
                                                    UINavDirection::right};
    // Old links are cleared first, then the ring from the navigation list is laid, then the links
    // named by single widgets go on top and win. It all runs again after a change of values
    // because a widget that vanished must drop out of the ring and its neighbours close the gap.
    for (const Entry& e : entries_)
        if (e.widget->acceptsFocus())
            for (UINavDirection d : directions) e.widget->setNavigation(d, nullptr);

    navigationOrder_.clear();
    for (const std::string& id : build_.navigation)
        if (linkable(id)) navigationOrder_.push_back(byID_.find(id)->second.get());
    const std::size_t n = navigationOrder_.size();
    if (n >= 2)
        for (std::size_t i = 0; i < n; ++i) {
            // The list is a ring. With three widgets, next after index 2 is (2 + 1) % 3 = 0, and
            // previous of index 0 is (0 + 3 - 1) % 3 = 2; adding n first keeps the unsigned index
            // from going below zero.
            std::shared_ptr<Widget> next = navigationOrder_[(i + 1) % n]->shared_from_this();
            std::shared_ptr<Widget> previous = navigationOrder_[(i + n - 1) % n]->shared_from_this();
            navigationOrder_[i]->setNavigation(UINavDirection::down, next);
            navigationOrder_[i]->setNavigation(UINavDirection::right, next);
            navigationOrder_[i]->setNavigation(UINavDirection::up, previous);
            navigationOrder_[i]->setNavigation(UINavDirection::left, previous);
        }
    // The list holds plain pointers, so it is emptied once the links are made; nothing is left
    // that could outlast a rebuild.
    navigationOrder_.clear();

    for (const Entry& e : entries_) {
        if (!e.widget->acceptsFocus()) continue;
        const std::pair<UINavDirection, const std::string*> links[] = {{UINavDirection::up, &e.spec.navUp},
                                                                       {UINavDirection::down, &e.spec.navDown},
                                                                       {UINavDirection::left, &e.spec.navLeft},
                                                                       {UINavDirection::right, &e.spec.navRight}};
        for (const auto& [direction, target] : links) {
            if (target->empty()) continue;
            // A named target that can't be linked at the moment writes null, which also takes away
            // the ring's link in that direction instead of falling back to it.
            e.widget->setNavigation(direction, linkable(*target) ? byID_.find(*target)->second : nullptr);
        }
    }
}

// MARK: Live reload

bool UIBuildView::follow(const std::shared_ptr<AssetDatabase>& assets, const AssetID& asset) {
    // The layout is read before anything is changed, so on failure the view keeps both its present
    // layout and the asset it followed.
    if (!assets) return false;
    std::optional<UIBuildForGame> found = uiBuildForGame(*assets, asset);
    if (!found) return false;
    followedAssets_ = assets;
    followedAsset_ = asset;
    followedRevision_ = found->revision;
    load(std::move(found->build));
    return true;
}

bool UIBuildView::reloadIfChanged() {
    std::shared_ptr<AssetDatabase> assets = followedAssets_.lock();
    // A pack's layouts never change under the view.
    if (!assets || !followedAsset_ || assets->pack()) return false;
    const int64_t revision = assets->revision(*followedAsset_);
    if (revision == followedRevision_) return false;
    // Noted before the read, so a layout that can't be read is not tried again in each frame but
    // only after its next change. The old tree stays up until then.
    followedRevision_ = revision;
    std::optional<UIBuildForGame> found = uiBuildForGame(*assets, *followedAsset_);
    if (!found) return false;
    followedRevision_ = found->revision;
    load(std::move(found->build));
    return true;
}

// MARK: Transitions

void UIBuildView::applyPose(Widget& widget, const UIBuildTransition& transition, float shown, float base) {
    const UIBuildPose pose = transition.pose(shown);
    // The widget's own opacity is the ceiling of the pose: a pose of 0.5 on a widget of 0.8 gives
    // 0.4.
    widget.setOpacity(std::clamp(buildFinite(pose.opacity, 1) * base, 0.0f, 1.0f));
    const float scale = buildFinite(pose.scale, 1) <= 0.001f ? 0.001f : buildFinite(pose.scale, 1);
    widget.setVisualScale(scale);
    // Half of the size lost by scaling is added to the offset so that the widget shrinks around
    // its middle: 200 wide at scale 0.9 moves 10 to the right. The pose's own offset is in layout
    // units and is scaled; the frame is in screen units already.
    const float half = (1 - scale) * 0.5f;
    widget.setVisualOffset({buildFinite(pose.offset[0], 0) * layoutScale_ + widget.frame().width * half,
                            buildFinite(pose.offset[1], 0) * layoutScale_ + widget.frame().height * half});
}

void UIBuildView::resetPose(Widget& widget, float base) {
    widget.setOpacity(base);
    widget.setVisualScale(1);
    widget.setVisualOffset({0, 0});
}

void UIBuildView::show(bool animated) {
    if (isShown_ && !isHidden()) return;
    // Both are read before the lines below overwrite what they depend on. A view that was neither
    // hidden nor hiding has nothing to appear from and plays no transition.
    const bool wasHiding = viewFade_ && !viewFade_->showing;
    const bool wasHidden = isHidden();
    isShown_ = true;
    setHidden(false);
    // A hide cut short never completes.
    viewFade_.reset();
    lastTime_.reset();
    if (animated && (wasHiding || wasHidden) && build_.show && build_.show->animates() && contextPointer()) {
        viewFade_ = Fade{*build_.show, true, 0, nullptr};
        // Posed at the very start right away, so no frame shows the whole view before its
        // transition begins. A show that interrupts a hide also begins from here, not from where
        // the hide had got to.
        applyPose(*screen_, *build_.show, 0, 1);
    } else {
        resetPose(*screen_, 1);
    }
    requestPaint();
}

// The view counts as not shown from the first moment, so hitTest lets the pointer through during
// the fade; it is hidden and the completion called when advance ends the fade. With no transition
// or no context to supply the time, all of that happens in this call. Hiding again during the fade
// hides at once, and only the new completion runs.
void UIBuildView::hide(bool animated, Handler completion) {
    const bool wasShown = isShown_;
    isShown_ = false;
    if (animated && wasShown && !isHidden() && build_.hide && build_.hide->animates() && contextPointer()) {
        viewFade_ = Fade{*build_.hide, false, 0, std::move(completion)};
        lastTime_.reset();
        requestPaint();
        return;
    }
    viewFade_.reset();
    setHidden(true);
    resetPose(*screen_, 1);
    if (completion) completion();
}

void UIBuildView::setVisible(const UIBuildWidget& spec, Widget& widget, bool visible) {
    auto known = widgetVisible_.find(spec.id);
    // The first call for a widget only records and applies the state, so a fresh tree doesn't fade
    // in piece by piece.
    if (known == widgetVisible_.end()) {
        widgetVisible_.emplace(spec.id, visible);
        widget.setHidden(!visible);
        return;
    }
    const bool old = known->second;
    known->second = visible;
    if (old == visible) return;
    const std::optional<UIBuildTransition>& transition = visible ? spec.show : spec.hide;
    const float base = buildOpacity(spec.opacity);
    if (transition && transition->animates() && contextPointer()) {
        // A fade still running for this widget is replaced, and the new one starts at its own
        // beginning.
        widgetFades_.insert_or_assign(spec.id, Fade{*transition, visible, 0, nullptr});
        // A widget that is on its way out must stay unhidden to be drawn; advance hides it when
        // the fade ends.
        widget.setHidden(false);
        applyPose(widget, *transition, visible ? 0 : 1, base);
        requestPaint();
        return;
    }
    widgetFades_.erase(spec.id);
    widget.setHidden(!visible);
    resetPose(widget, base);
}

void UIBuildView::advance(double dt) {
    // Written as a negation so that a step that is not a number is turned away along with zero and
    // negative ones.
    if (!(dt > 0) || !isAnimating()) return;
    // A completion may release the view.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (viewFade_) {
        const double elapsed = viewFade_->elapsed + dt;
        if (buildFadeFinished(*viewFade_, elapsed)) {
            // The fade is moved out and cleared before its completion runs, since the completion
            // may call show or hide and start a new fade that must not be lost.
            Fade done = std::move(*viewFade_);
            viewFade_.reset();
            if (!done.showing) setHidden(true);
            resetPose(*screen_, 1);
            if (done.completion) done.completion();
        } else {
            viewFade_->elapsed = elapsed;
            applyPose(*screen_, viewFade_->transition, buildShownFraction(*viewFade_), 1);
        }
    }
    for (auto it = widgetFades_.begin(); it != widgetFades_.end();) {
        const Entry* e = entry(it->first);
        if (!e) {
            it = widgetFades_.erase(it);
            continue;
        }
        const float base = buildOpacity(e->spec.opacity);
        const double elapsed = it->second.elapsed + dt;
        if (buildFadeFinished(it->second, elapsed)) {
            // Read before the erase, which destroys the fade it belongs to.
            const bool showing = it->second.showing;
            it = widgetFades_.erase(it);
            e->widget->setHidden(!showing);
            resetPose(*e->widget, base);
        } else {
            it->second.elapsed = elapsed;
            applyPose(*e->widget, it->second.transition, buildShownFraction(it->second), base);
            ++it;
        }
    }
    if (!tweens_.empty()) {
        for (auto it = tweens_.begin(); it != tweens_.end();) {
            // A finished tween is removed and not set to its end. applyValues below then finds no
            // tween for the key and shows the true value, which avoids any rounding left over from
            // the curve.
            if (it->second.duration <= it->second.elapsed + dt) {
                it = tweens_.erase(it);
            } else {
                it->second.elapsed += dt;
                ++it;
            }
        }
        applyValues();
    }
}

void UIBuildView::tick() {
    UIContext* context = contextPointer();
    if (!context) return;
    // The last time is held only while something animates. The first frame of an animation
    // therefore moves nothing and just starts the clock, and the time a view spent at rest is
    // never counted. Marking the context dirty below asks for the next frame.
    if (lastTime_) advance(context->time() - *lastTime_);
    if (isAnimating()) {
        lastTime_ = context->time();
        context->paintDirty = true;
    } else {
        lastTime_.reset();
    }
}

void UIBuildView::startTweens(const Values& current) {
    for (const auto& [key, duration] : tweenKeys_) {
        auto now = current.find(key);
        const std::optional<double> target = UIBuild::number(now == current.end() ? nullptr : &now->second);
        auto running = tweens_.find(key);
        if (!target) {
            if (running != tweens_.end()) tweens_.erase(running);
            continue;
        }
        auto last = lastValues_.find(key);
        const std::optional<double> old = UIBuild::number(last == lastValues_.end() ? nullptr : &last->second);
        // Without an earlier number there is nothing to count from, so a value that appears for
        // the first time shows at once.
        if (!old || *old == *target) continue;
        if (running != tweens_.end() && running->second.to == *target) continue;
        // No context means no clock to advance the tween, so the value jumps to its target.
        if (!contextPointer()) {
            if (running != tweens_.end()) tweens_.erase(running);
            continue;
        }
        // A target that changes midway starts from the number on display: counting from 100 to 50
        // and now at 60, a change to 20 runs from 60 to 20 with no jump back.
        const double start = running != tweens_.end() ? buildTweenPosition(running->second) : *old;
        const bool integral = buildWholeNumber(now->second) && buildWholeNumber(last->second);
        tweens_.insert_or_assign(key, Tween{start, *target, 0, duration, integral});
        requestPaint();
    }
}

UIBuildView::Values UIBuildView::tweenedValues(const Values& current) const {
    // Begins as a full copy, so a widget can read keys that aren't tweened from it too. When both
    // ends are whole the steps are rounded: a position of 72.6 between 100 and 50 shows as 73.
    Values out = current;
    for (const auto& [key, tween] : tweens_) {
        const double position = buildTweenPosition(tween);
        // A whole number past the 64-bit range keeps its double.
        std::optional<int64_t> whole = tween.integral ? floorToInt64(std::round(position)) : std::nullopt;
        if (whole)
            out.insert_or_assign(key, JSONValue(*whole));
        else
            out.insert_or_assign(key, JSONValue(position));
    }
    return out;
}

// MARK: Widget

Widget::Size UIBuildView::measureContent(std::optional<float>) {
    // The view asks for the layout's design size whatever width is offered; fitting the real frame
    // is left to the scale factor in layoutChildren.
    return {buildNonNegative(build_.size[0]), buildNonNegative(build_.size[1])};
}

void UIBuildView::layoutChildren() {
    float factor = build_.scaleMode.factor({frame().width, frame().height}, build_.size);
    // An unusable factor counts as 1, and the limits keep an extreme frame from making widgets
    // vanish or grow without bound.
    factor = std::isfinite(factor) && factor > 0 ? std::clamp(factor, 0.05f, 20.0f) : 1.0f;
    // Tiny differences are ignored, since a new factor costs a whole rebuild. That rebuild
    // replaces the focused widget, so its layout id is noted before and focus is given to the new
    // widget with the same id. The context is asked for again afterwards, as the rebuild may run
    // focus callbacks.
    if (std::fabs(factor - layoutScale_) > 0.0005f) {
        UIContext* context = contextPointer();
        std::optional<std::string> focused;
        if (context && context->focusedWidget() && context->focusedWidget()->isDescendant(*this))
            focused = layoutID(*context->focusedWidget());
        layoutScale_ = factor;
        rebuild();
        if (focused)
            if (std::shared_ptr<Widget> again = widget(*focused); again && again->acceptsFocus() && contextPointer())
                contextPointer()->focus(again, true);
    }
    Widget::layoutChildren();
}

// Time moves first, then a changed layout is taken over, then a waiting focus request is met, so
// the painting at the end shows the result of all three.
void UIBuildView::draw(UIDrawList& list, const UITheme& theme) {
    UIContext* context = contextPointer();
    if (context) tick();
    if (reloadIfChanged()) {
        // The new layout shows in this frame.
        setFrame(snappedRect(frame()));
        layoutChildren();
    }
    // Meets a request that focusStartWidget could not fulfil. When no widget can take focus yet,
    // the flag stays set for the next frame.
    if (wantsFocus_ && context && isEffectivelyVisible())
        if (std::shared_ptr<Widget> start = startWidget()) {
            wantsFocus_ = false;
            context->focus(start, true);
        }
    Widget::draw(list, theme);
}

std::shared_ptr<Widget> UIBuildView::hitTest(Point point) {
    // A hidden or hiding view lets the pointer through.
    if (!isShown_) return nullptr;
    return Widget::hitTest(point);
}

} // namespace quarn
