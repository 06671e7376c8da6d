#pragma once
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineUI/Widget.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class AssetDatabase;
class GPUTexture;
class SceneRenderer;
class UIBuildView;
struct UIWidgetStyle;

/// What a layout's input widget raised: a button press, or a change of a
/// slider, toggle or text field.
struct UIBuildEvent {
    /// The widget's `event`, or its id when that is empty.
    std::string name;
    /// The widget's id.
    std::string widget;
    /// The new value of an input; none for a button.
    std::optional<JSONValue> value{};
    /// The widget's `bind`, when it carries a value and is bound.
    std::optional<std::string> key{};

    bool operator==(const UIBuildEvent&) const = default;
};

/// A container that places each child by an anchor (nine points of its
/// content rectangle, or `fill`) and an offset that pushes inwards from the
/// edges it is anchored to. A child it has no placement for sits top left.
class UIBuildPanel : public Widget {
public:
    struct Placement {
        UIBuildAnchor anchor = UIBuildAnchor::topLeft;
        std::array<float, 2> offset{0, 0};
    };

    explicit UIBuildPanel(std::string name);
    std::string_view className() const override { return "UIBuildPanel"; }

    /// By the child's identity; entries of children gone are never read.
    std::unordered_map<const Widget*, Placement> placements;

    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;

private:
    Placement placement(const Widget& child) const;
};

/// An image of a layout: its texture comes from the owning view's image
/// callback, drawn to fit inside, fill (cropping the middle) or stretch over
/// its content rectangle, or a placeholder when the view asks for one.
class UIBuildImage : public Widget {
public:
    UIBuildImage(const UIBuildView& owner, std::string path, UIBuildImageFit fit, UIColor tint, std::string name);
    std::string_view className() const override { return "UIBuildImage"; }

    const std::string& path() const { return path_; }
    /// Re-lays out when it changes.
    void setPath(std::string path);
    UIBuildImageFit fit() const { return fit_; }
    const UIColor& tint() const { return tint_; }
    std::shared_ptr<GPUTexture> texture() const;

    Size measureContent(std::optional<float> width) override;
    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    // The view outlives the widgets it builds.
    const UIBuildView* owner_;
    std::string path_;
    UIBuildImageFit fit_;
    UIColor tint_;
};

/// One UI layout on screen as live widgets: every record becomes the
/// control of its type under its effective parent, the layout's theme is
/// scaled with the design size fitted to the frame, named values flow into
/// the widgets and their inputs answer with named events (to the view's
/// handlers, then `onEvent`, then `layerHandler`). The whole view and single
/// widgets play their show and hide transitions; bound numbers tween. A view
/// that follows a layout asset rebuilds when the asset is reimported (never
/// while a pack is served). Made only through `make`. Main thread only.
class UIBuildView : public Widget {
    struct Token {};

public:
    using Images = std::function<std::shared_ptr<GPUTexture>(const std::string& name)>;
    using EventHandler = std::function<void(const UIBuildEvent&)>;
    using Handler = std::function<void()>;
    using Values = std::map<std::string, JSONValue>;
    using Styles = std::map<std::string, UIWidgetStyle, std::less<>>;

    /// A running show or hide transition.
    struct Fade {
        UIBuildTransition transition;
        /// Towards visible, or towards hidden.
        bool showing = true;
        /// Seconds since it started, delay included.
        double elapsed = 0;
        /// Called when a hide of the whole view finishes.
        Handler completion{};
    };
    /// A bound number counting towards its new value.
    struct Tween {
        double from = 0, to = 0;
        double elapsed = 0, duration = 0;
        /// Shown as a whole number.
        bool integral = false;
    };
    struct Entry {
        /// The record at the current scale.
        UIBuildWidget spec;
        std::shared_ptr<Widget> widget;
        /// The record's text holds placeholders.
        bool fills = false;
    };

    static std::shared_ptr<UIBuildView> make(UIBuild build, std::string name);
    /// The layout asset at the path (a leading "Assets/" ignored), followed
    /// for live reload; none when the path names no layout that reads.
    static std::shared_ptr<UIBuildView> make(const std::shared_ptr<AssetDatabase>& assets, std::string_view path,
                                             std::string name);
    UIBuildView(Token, UIBuild build, std::string name);
    ~UIBuildView() override;
    std::string_view className() const override { return "UIBuildView"; }

    // MARK: Building

    const UIBuild& build() const { return build_; }
    /// Replaces the layout and rebuilds.
    void load(UIBuild build);
    /// Makes every widget anew from the layout at the current scale; running
    /// widget fades and tweens are dropped, values and handlers kept.
    void rebuild();
    /// One engine widget for a (scaled) record; button, bar, toggle and text
    /// field styles go into `styles` under "uiBuild." and the id.
    std::shared_ptr<Widget> makeWidget(const UIBuildWidget& spec, const UITheme& theme, Styles& styles);

    /// The widget built for the id, or null.
    std::shared_ptr<Widget> widget(std::string_view id) const;
    /// The layout id of the built widget holding `widget` (itself or its
    /// nearest built ancestor inside the view).
    std::optional<std::string> layoutID(const Widget& widget) const;
    const std::vector<Entry>& entries() const { return entries_; }
    /// The root of the built widgets, the view's only child.
    const std::shared_ptr<UIBuildPanel>& screen() const { return screen_; }
    /// The design size's factor on the current frame.
    float layoutScale() const { return layoutScale_; }

    /// The first usable of: the layout's `focus`, its `navigation`, every
    /// built widget in order.
    std::shared_ptr<Widget> startWidget() const;
    /// Focuses the start widget now when it can, else when the view is next
    /// drawn able to; true when it focused now.
    bool focusStartWidget();

    const Images& images() const { return images_; }
    void setImages(Images images);
    bool showsPlaceholders() const { return showsPlaceholders_; }
    void setShowsPlaceholders(bool shows);

    // MARK: Values

    const Values& values() const { return values_; }
    /// The layout's sample values under the caller's, or the caller's alone.
    const Values& effectiveValues() const;
    std::optional<JSONValue> value(const std::string& key) const;
    /// The effective value held under the key, or null.
    const JSONValue* effectiveValue(const std::string& key) const;
    bool usesSampleValues() const { return usesSampleValues_; }
    /// Applies the values again.
    void setUsesSampleValues(bool uses);
    /// An equal value does nothing; else stores it and applies the values.
    void set(const std::string& key, const JSONValue& value);
    void set(const std::string& key, double value) { set(key, JSONValue(value)); }
    void set(const std::string& key, float value) { set(key, JSONValue(double(value))); }
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    void set(const std::string& key, I value) {
        set(key, JSONValue(int64_t(value)));
    }
    void set(const std::string& key, std::string value) { set(key, JSONValue(std::move(value))); }
    void set(const std::string& key, const char* value) { set(key, JSONValue(std::string(value))); }
    void set(const std::string& key, bool value) { set(key, JSONValue(value)); }
    /// Stores every entry, then applies the values once.
    void set(const Values& values);
    /// Removes the caller's value (a sample value shows through again).
    void clear(const std::string& key);
    /// Pushes the effective values into the widgets, then relinks navigation.
    void applyValues();

    // MARK: Events

    /// Handlers run in the order added, before `onEvent`.
    void on(const std::string& name, Handler handler);
    void removeHandlers(const std::string& name);
    /// The owner's callback, called with every event after the handlers.
    EventHandler onEvent;
    /// The game UI layer's callback, called last.
    EventHandler layerHandler;
    /// Presses an enabled, visible button as a user would; false for
    /// anything else, with nothing sent.
    bool press(std::string_view id);
    /// Sets an enabled, visible input as a user would: a slider from a
    /// number, a toggle from a bool, a text field from a text.
    bool change(std::string_view id, const JSONValue& value);
    /// Delivers the record's event with a value (none for a button).
    void send(const UIBuildWidget& spec, std::optional<JSONValue> value);
    /// An input of the id changed: stores the value under its `bind` and,
    /// when `sends`, delivers its event.
    void inputChanged(std::string_view id, const JSONValue& value, bool sends);

    /// Images resolved through the database and drawn from the renderer's
    /// asset textures; holds both weakly.
    static Images imageLoader(const std::shared_ptr<SceneRenderer>& renderer,
                              const std::shared_ptr<AssetDatabase>& assets);
    void useImages(const std::shared_ptr<SceneRenderer>& renderer, const std::shared_ptr<AssetDatabase>& assets);

    /// Links the focusable widgets: the layout's order (wrapping), then each
    /// record's explicit links.
    void applyNavigation();

    // MARK: Live reload

    /// Takes the asset's layout and follows it; false (nothing changed) when
    /// it does not read.
    bool follow(const std::shared_ptr<AssetDatabase>& assets, const AssetID& asset);
    /// Rebuilds from the followed asset when its revision moved.
    bool reloadIfChanged();
    const std::optional<AssetID>& followedAsset() const { return followedAsset_; }

    // MARK: Transitions

    bool isShown() const { return isShown_; }
    bool isAnimating() const { return viewFade_ || !widgetFades_.empty() || !tweens_.empty(); }
    void show(bool animated);
    /// The completion is called exactly once when the hide ends, and never
    /// when a later show or hide replaces it first.
    void hide(bool animated, Handler completion = nullptr);
    void setVisible(const UIBuildWidget& spec, Widget& widget, bool visible);
    /// Runs fades and tweens by `dt` seconds.
    void advance(double dt);
    /// Advances by the context clock since the last animated frame and asks
    /// for the next frame while something animates; calling it again in the
    /// same frame advances nothing.
    void tick();
    void startTweens(const Values& current);
    Values tweenedValues(const Values& current) const;
    const std::optional<Fade>& viewFade() const { return viewFade_; }
    const std::map<std::string, Fade, std::less<>>& widgetFades() const { return widgetFades_; }
    const std::map<std::string, Tween, std::less<>>& tweens() const { return tweens_; }

    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    std::shared_ptr<Widget> hitTest(Point point) override;

private:
    const Entry* entry(std::string_view id) const;
    const JSONValue* lookup(const Values& values, std::string_view key) const;
    bool visibleWith(std::string_view condition, const Values& values) const;
    void fillInto(std::string& out, std::string_view text, const Values& values) const;
    void applyEntry(const Entry& entry, const Values& current, const Values& shown);
    void applyPose(Widget& widget, const UIBuildTransition& transition, float shown, float base);
    void resetPose(Widget& widget, float base);
    bool usable(const std::shared_ptr<Widget>& widget) const;
    bool linkable(const std::string& id) const;
    std::shared_ptr<Widget> focusTarget(std::string_view id) const;
    void markEffectiveDirty() { effectiveDirty_ = true; }
    void requestPaint();

    UIBuild build_;
    Values values_;
    Images images_;
    bool showsPlaceholders_ = false;
    bool usesSampleValues_ = true;
    float layoutScale_ = 1;
    std::map<std::string, std::vector<Handler>, std::less<>> handlers_;
    std::shared_ptr<UIBuildPanel> screen_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::shared_ptr<Widget>> byID_;
    std::unordered_map<const Widget*, std::string> idsByWidget_;
    std::weak_ptr<AssetDatabase> followedAssets_;
    std::optional<AssetID> followedAsset_;
    int64_t followedRevision_ = -1;
    bool isShown_ = true;
    std::optional<Fade> viewFade_;
    std::map<std::string, Fade, std::less<>> widgetFades_;
    std::unordered_map<std::string, bool> widgetVisible_;
    std::map<std::string, Tween, std::less<>> tweens_;
    Values lastValues_;
    std::optional<double> lastTime_;
    bool wantsFocus_ = false;

    // Kept between applications so a frame with nothing changed allocates
    // nothing: the merged values, the tweened keys and scratch texts.
    mutable Values effective_;
    mutable bool effectiveDirty_ = true;
    std::vector<std::pair<std::string, double>> tweenKeys_;
    std::vector<Widget*> navigationOrder_;
    mutable std::string scratchKey_;
    std::string scratchText_;
};

} // namespace quarn
