#include "Engine/GameUI/UIBuildView.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/UIBuild/UIBuildImporter.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Checkbox.h"
#include "EngineUI/Controls/Icons.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/ProgressBar.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace quarn {

namespace {

// Layout lengths come from files: anything not finite or negative is absent.
std::optional<float> length(std::optional<float> value) {
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    return value;
}

float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// A double narrowed to float without leaving the float range.
float narrowed(double value) {
    constexpr double top = std::numeric_limits<float>::max();
    return float(std::clamp(value, -top, top));
}

std::optional<UIColor> color(const std::string& text) {
    std::optional<vec4> c = UIBuild::hexColor(text);
    if (!c) return std::nullopt;
    return UIColor((*c)[0], (*c)[1], (*c)[2], (*c)[3]);
}

// Where a widget placed in a panel or on the screen sits, by its anchor
// and offset; the middle row and column centre at the natural size.
Anchors anchorsFor(const UIBuildWidget& w) {
    const float x = finiteOr(w.offset[0], 0), y = finiteOr(w.offset[1], 0);
    if (w.anchor == UIBuildAnchor::fill) return Anchors{std::max(x, 0.0f), std::max(y, 0.0f), std::max(x, 0.0f),
                                                        std::max(y, 0.0f)};
    Anchors a;
    switch (w.anchor) {
    case UIBuildAnchor::topLeft: case UIBuildAnchor::left: case UIBuildAnchor::bottomLeft: a.left = x; break;
    case UIBuildAnchor::topRight: case UIBuildAnchor::right: case UIBuildAnchor::bottomRight: a.right = x; break;
    default: break;
    }
    switch (w.anchor) {
    case UIBuildAnchor::topLeft: case UIBuildAnchor::top: case UIBuildAnchor::topRight: a.top = y; break;
    case UIBuildAnchor::bottomLeft: case UIBuildAnchor::bottom: case UIBuildAnchor::bottomRight: a.bottom = y; break;
    default: break;
    }
    return a;
}

CrossAlignment crossAlignment(UIBuildAlign align, bool vertical) {
    switch (align) {
    case UIBuildAlign::start: return CrossAlignment::start;
    case UIBuildAlign::center: return CrossAlignment::center;
    case UIBuildAlign::end: return CrossAlignment::end;
    case UIBuildAlign::stretch: return CrossAlignment::stretch;
    case UIBuildAlign::auto_: break;
    }
    return vertical ? CrossAlignment::stretch : CrossAlignment::center;
}

MainAlignment mainAlignment(UIBuildJustify justify) {
    switch (justify) {
    case UIBuildJustify::start: return MainAlignment::start;
    case UIBuildJustify::center: return MainAlignment::center;
    case UIBuildJustify::end: return MainAlignment::end;
    case UIBuildJustify::spaceBetween: return MainAlignment::spaceBetween;
    }
    return MainAlignment::start;
}

TextAlignment textAlignment(UIBuildTextAlign align) {
    switch (align) {
    case UIBuildTextAlign::left: return TextAlignment::left;
    case UIBuildTextAlign::center: return TextAlignment::center;
    case UIBuildTextAlign::right: return TextAlignment::right;
    }
    return TextAlignment::left;
}

std::optional<float> fontSize(float size) {
    if (!std::isfinite(size) || size <= 0) return std::nullopt;
    return size;
}

} // namespace

UIBuildView::UIBuildView(UIBuild layout, std::string name)
    : Widget(std::move(name)), layout_(std::move(layout)), handle_(std::make_shared<UIBuildView*>(this)) {
    // The screen itself takes no hits: a press between widgets is the game's.
    setHitTestable(false);
    rebuild();
}

UIBuildView::~UIBuildView() { *handle_ = nullptr; }

void UIBuildView::setLayout(UIBuild layout) {
    layout_ = std::move(layout);
    rebuild();
}

void UIBuildView::rebuild() {
    // Held while the tree changes: removals may notify focus callbacks.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    removeAllChildren();
    built_.clear();
    std::optional<float> safe = layout_.safeArea ? length(*layout_.safeArea) : std::nullopt;
    setPadding(safe ? EdgeInsets(*safe) : EdgeInsets::zero);

    const UIBuildIndex index(layout_.widgets);
    std::unordered_map<std::string_view, std::shared_ptr<Widget>> byID;
    built_.reserve(layout_.widgets.size());
    for (std::size_t i = 0; i < layout_.widgets.size(); ++i) {
        const UIBuildWidget& record = layout_.widgets[i];
        std::shared_ptr<Widget> made = makeWidget(i);
        built_.push_back(Built{i, made});
        byID.try_emplace(record.id, made);

        const std::string& parentID = index.effectiveParent(record);
        const UIBuildWidget* parentRecord = parentID.empty() ? nullptr : index.widget(parentID);
        auto parent = parentRecord ? byID.find(parentID) : byID.end();
        // Stacks lay their children out in a row or column; a panel and the
        // screen place theirs by anchor.
        const bool inStack = parentRecord && parentRecord->type != UIBuildWidgetType::panel;
        made->modifyStyle([&](LayoutStyle& s) {
            s.width = length(record.width);
            s.height = length(record.height);
            if (record.type != UIBuildWidgetType::spacer) s.grow = std::max(finiteOr(record.grow, 0), 0.0f);
            if (!inStack) s.position = AbsolutePosition{anchorsFor(record)};
        });
        if (parent != byID.end() && parent->second != made)
            parent->second->addChild(made);
        else
            addChild(made);
    }
    applyValues();
    setNeedsLayout();
}

std::shared_ptr<Widget> UIBuildView::makeWidget(std::size_t record) {
    const UIBuildWidget& w = layout_.widgets[record];
    // Callbacks reach the view through its handle, which it clears when it
    // goes: a control may outlive it. (No weak self yet while constructing.)
    std::weak_ptr<UIBuildView*> handle = handle_;
    auto raiser = [handle](UIBuildEvent event) {
        std::shared_ptr<UIBuildView*> h = handle.lock();
        if (!h || !*h) return;
        UIBuildView& self = **h;
        if (event.key && event.value) self.values_[*event.key] = *event.value;
        self.raise(event);
    };
    std::optional<std::string> key = w.bind.empty() ? std::nullopt : std::optional<std::string>(w.bind);
    const float padding = std::max(finiteOr(w.padding, 0), 0.0f);
    const float spacing = std::max(finiteOr(w.spacing, 0), 0.0f);
    std::shared_ptr<Widget> made;
    switch (w.type) {
    case UIBuildWidgetType::vstack:
        made = std::make_shared<VStack>(spacing, crossAlignment(w.align, true), EdgeInsets(padding), w.id,
                                        std::vector<std::shared_ptr<Widget>>{});
        std::static_pointer_cast<Stack>(made)->setJustify(mainAlignment(w.justify));
        break;
    case UIBuildWidgetType::hstack:
        made = std::make_shared<HStack>(spacing, crossAlignment(w.align, false), EdgeInsets(padding), w.id,
                                        std::vector<std::shared_ptr<Widget>>{});
        std::static_pointer_cast<Stack>(made)->setJustify(mainAlignment(w.justify));
        break;
    case UIBuildWidgetType::spacer: {
        const float grow = finiteOr(w.grow, 0);
        made = std::make_shared<Spacer>(grow > 0 ? grow : 1, 0);
        made->setName(w.id);
        break;
    }
    case UIBuildWidgetType::label:
        if (w.shadow) {
            auto label = std::make_shared<IconLabel>(w.text, std::nullopt, fontSize(w.fontSize), w.id);
            label->setShadow(true);
            label->setColor(color(w.color));
            made = label;
        } else {
            auto label = std::make_shared<Label>(w.text, LabelRole::body, w.id);
            label->setFontSize(fontSize(w.fontSize));
            label->setColor(color(w.color));
            label->setWraps(w.wrap);
            label->setAlignment(textAlignment(w.textAlign));
            made = label;
        }
        break;
    case UIBuildWidgetType::button:
        made = std::make_shared<Button>(w.text, w.primary ? Button::Role::primary : Button::Role::normal, w.id,
                                        [raiser, name = w.eventName(), id = w.id] { raiser(UIBuildEvent{name, id}); });
        break;
    case UIBuildWidgetType::toggle:
        made = std::make_shared<Checkbox>(
            w.text, w.on, w.toggleStyle == UIBuildToggleStyle::switch_ ? Checkbox::Kind::toggleSwitch
                                                                       : Checkbox::Kind::checkbox,
            w.id, [raiser, name = w.eventName(), id = w.id, key](bool on) {
                raiser(UIBuildEvent{name, id, JSONValue(on), key});
            });
        break;
    case UIBuildWidgetType::slider: {
        float lo = finiteOr(w.min, 0), hi = finiteOr(w.max, 1);
        if (hi < lo) std::swap(lo, hi);
        const float step = std::isfinite(w.step) && w.step > 0 ? w.step : 0;
        made = std::make_shared<Slider>(finiteOr(w.value, lo), FloatRange(lo, hi), step, w.id,
                                        [raiser, name = w.eventName(), id = w.id, key](float value) {
                                            raiser(UIBuildEvent{name, id, JSONValue(double(value)), key});
                                        });
        break;
    }
    case UIBuildWidgetType::bar: {
        const float max = std::isfinite(w.max) && w.max > 0 ? w.max : 1;
        auto bar = std::make_shared<ProgressBar>(finiteOr(w.value, 0) / max,
                                                 w.kind == UIBuildBarKind::health ? ProgressBar::Kind::health
                                                                                  : ProgressBar::Kind::progress,
                                                 w.id);
        bar->setSegments(std::max<int64_t>(w.segments, 0));
        bar->setShowsTrail(w.trail);
        made = bar;
        break;
    }
    case UIBuildWidgetType::panel:
    case UIBuildWidgetType::image:
    case UIBuildWidgetType::textField:
        made = std::make_shared<Widget>(w.id);
        made->setHitTestable(false);
        made->setPadding(EdgeInsets(padding));
        break;
    }
    made->setBackground(color(w.background));
    made->setBorderColor(color(w.borderColor));
    made->setCornerRadius(std::max(finiteOr(w.cornerRadius, 0), 0.0f));
    made->setOpacity(std::clamp(finiteOr(w.opacity, 1), 0.0f, 1.0f));
    return made;
}

void UIBuildView::applyValues() {
    const Values values = effectiveValues();
    auto bound = [&](const UIBuildWidget& w) -> const JSONValue* {
        if (w.bind.empty()) return nullptr;
        auto found = values.find(w.bind);
        return found == values.end() ? nullptr : &found->second;
    };
    for (const Built& b : built_) {
        const UIBuildWidget& w = layout_.widgets[b.record];
        const JSONValue* value = bound(w);
        Widget* widget = b.widget.get();
        switch (w.type) {
        case UIBuildWidgetType::label: {
            std::string text = value ? UIBuild::display(*value) : UIBuild::fill(w.text, values);
            if (w.shadow)
                static_cast<IconLabel*>(widget)->setText(std::move(text));
            else
                static_cast<Label*>(widget)->setText(std::move(text));
            break;
        }
        case UIBuildWidgetType::button: static_cast<Button*>(widget)->setTitle(UIBuild::fill(w.text, values)); break;
        case UIBuildWidgetType::toggle: {
            auto* toggle = static_cast<Checkbox*>(widget);
            toggle->setTitle(UIBuild::fill(w.text, values));
            if (value) toggle->setOn(UIBuild::truthy(value));
            break;
        }
        case UIBuildWidgetType::slider:
            if (std::optional<double> n = UIBuild::number(value); n && std::isfinite(*n))
                static_cast<Slider*>(widget)->setValue(narrowed(*n));
            break;
        case UIBuildWidgetType::bar: {
            auto* bar = static_cast<ProgressBar*>(widget);
            if (std::optional<double> n = UIBuild::number(value); n && std::isfinite(*n)) {
                const double max = std::isfinite(w.max) && w.max > 0 ? w.max : 1;
                bar->setValue(narrowed(*n / max));
            }
            if (!w.text.empty()) bar->setText(UIBuild::fill(w.text, values));
            break;
        }
        default: break;
        }
        widget->setHidden(w.hidden || !UIBuild::isVisible(w.visibleWhen, values));
    }
}

void UIBuildView::setImages(Images images) {
    images_ = std::move(images);
    setNeedsLayout();
}

UIBuildView::Values UIBuildView::effectiveValues() const {
    if (!usesSampleValues_) return values_;
    Values out = values_;
    for (const auto& [key, value] : layout_.values) out.try_emplace(key, value);
    return out;
}

const JSONValue* UIBuildView::effectiveValue(const std::string& key) const {
    if (auto found = values_.find(key); found != values_.end()) return &found->second;
    if (!usesSampleValues_) return nullptr;
    auto sample = layout_.values.find(key);
    return sample == layout_.values.end() ? nullptr : &sample->second;
}

void UIBuildView::setUsesSampleValues(bool uses) {
    if (uses == usesSampleValues_) return;
    usesSampleValues_ = uses;
    applyValues();
}

void UIBuildView::set(const Values& values) {
    for (const auto& [key, value] : values) values_[key] = value;
    applyValues();
}

void UIBuildView::set(const std::string& key, const JSONValue& value) {
    auto found = values_.find(key);
    if (found != values_.end() && found->second == value) return;
    values_[key] = value;
    applyValues();
}

void UIBuildView::raise(const UIBuildEvent& event) {
    // Handlers may release the view (hiding or removing it): keep it to the end.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (EventHandler own = onEvent) own(event);
    if (EventHandler layer = layerHandler) layer(event);
}

void UIBuildView::show(bool animated) {
    if (shown_ && !isHidden()) return;
    shown_ = true;
    setHidden(false);
    const bool plays = animated && layout_.show && layout_.show->animates() && contextPointer();
    // A hide that is cut short never completes.
    transition_.reset();
    if (plays) {
        transition_ = Running{true, 0, *layout_.show, nullptr};
        advance(0);
    } else {
        resetPose();
    }
    if (wantsFocus_) tryFocus();
}

void UIBuildView::hide(bool animated, std::function<void()> completion) {
    const bool wasShown = shown_ && !isHidden();
    shown_ = false;
    const bool plays = animated && wasShown && layout_.hide && layout_.hide->duration > 0 && contextPointer();
    transition_.reset();
    if (plays) {
        transition_ = Running{false, 0, *layout_.hide, std::move(completion)};
        advance(0);
        return;
    }
    setHidden(true);
    resetPose();
    if (completion) completion();
}

void UIBuildView::advance(double dt) {
    if (!transition_ || !std::isfinite(dt) || dt < 0) return;
    Running& run = *transition_;
    run.elapsed += dt;
    const double delay = std::max<double>(finiteOr(run.transition.delay, 0), 0);
    const double duration = std::max<double>(finiteOr(run.transition.duration, 0), 0);
    double raw;
    if (duration > 0)
        raw = (run.elapsed - delay) / duration;
    else
        raw = run.elapsed >= delay ? 1 : 0;
    const float eased = run.transition.easing(float(std::clamp(raw, 0.0, 1.0)));
    if (raw < 1) {
        const UIBuildPose pose = run.transition.pose(run.showing ? eased : 1 - eased);
        setOpacity(std::clamp(finiteOr(pose.opacity, 1), 0.0f, 1.0f));
        // Scaled about the middle of the view rather than its corner.
        const float scale = std::max(finiteOr(pose.scale, 1), 0.001f);
        setVisualScale(scale);
        const float half = (1 - scale) / 2;
        setVisualOffset({finiteOr(pose.offset[0], 0) + frame().width * half,
                         finiteOr(pose.offset[1], 0) + frame().height * half});
        setNeedsDisplay();
        return;
    }
    finishTransition();
}

void UIBuildView::finishTransition() {
    Running done = std::move(*transition_);
    transition_.reset();
    resetPose();
    if (done.showing) return;
    setHidden(true);
    if (done.completion) done.completion();
}

void UIBuildView::resetPose() {
    // The resting pose: fully opaque, unscaled, in place.
    setOpacity(1);
    setVisualScale(1);
    setVisualOffset({0, 0});
}

bool UIBuildView::follow(const std::shared_ptr<AssetDatabase>& database, const AssetID& asset) {
    if (!database) return false;
    std::optional<UIBuildForGame> found = uiBuildForGame(*database, asset);
    if (!found) return false;
    database_ = database;
    followed_ = asset;
    followedRevision_ = found->revision;
    databaseRevision_ = database->revision();
    setLayout(std::move(found->build));
    return true;
}

bool UIBuildView::reloadIfChanged() {
    if (!followed_) return false;
    std::shared_ptr<AssetDatabase> database = database_.lock();
    // Most frames nothing in the database moved: one number says so.
    if (!database || database->revision() == databaseRevision_) return false;
    databaseRevision_ = database->revision();
    if (database->revision(*followed_) == followedRevision_) return false;
    std::optional<UIBuildForGame> found = uiBuildForGame(*database, *followed_);
    if (!found) return false;
    followedRevision_ = found->revision;
    setLayout(std::move(found->build));
    return true;
}

std::shared_ptr<Widget> UIBuildView::widget(std::string_view id) const {
    for (const Built& b : built_)
        if (layout_.widgets[b.record].id == id) return b.widget;
    return nullptr;
}

std::shared_ptr<Widget> UIBuildView::startWidget() const {
    auto takes = [](const std::shared_ptr<Widget>& w) { return w && w->acceptsFocus() && w->isEffectivelyEnabled(); };
    if (!layout_.focus.empty())
        if (std::shared_ptr<Widget> w = widget(layout_.focus); takes(w)) return w;
    for (const std::string& id : layout_.navigation)
        if (std::shared_ptr<Widget> w = widget(id); takes(w)) return w;
    return nullptr;
}

bool UIBuildView::focusStartWidget() {
    wantsFocus_ = true;
    return tryFocus();
}

bool UIBuildView::tryFocus() {
    UIContext* context = contextPointer();
    if (!context || !isEffectivelyVisible()) return false;
    std::shared_ptr<Widget> start = startWidget();
    if (!start) return false;
    wantsFocus_ = false;
    context->focus(start, true);
    return true;
}

void UIBuildView::draw(UIDrawList& list, const UITheme& theme) {
    if (wantsFocus_) tryFocus();
    Widget::draw(list, theme);
}

} // namespace quarn
