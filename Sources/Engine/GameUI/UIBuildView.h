#pragma once
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class AssetDatabase;
class GPUTexture;

/// What a layout's input widget raised: a button press, or a user change of
/// a slider or toggle.
struct UIBuildEvent {
    /// The widget's `event`, or its id when that is empty.
    std::string name;
    /// The widget's id.
    std::string widget;
    /// The new value of a slider (a double) or toggle (a bool).
    std::optional<JSONValue> value{};
    /// The widget's `bind`, when it carries a value and is bound.
    std::optional<std::string> key{};

    bool operator==(const UIBuildEvent&) const = default;
};

/// One UI layout on screen as live widgets: every record becomes the
/// control of its type, placed under its effective parent (top-level ones
/// by their anchor and offset), filled from the bound values, and its
/// buttons, sliders and toggles raise `UIBuildEvent`s. Shows and hides with
/// the layout's transitions. Lengths are taken at the design size (no
/// scaling yet); images and text fields draw nothing of their own yet.
/// Main thread only.
class UIBuildView : public Widget {
public:
    using Images = std::function<std::shared_ptr<GPUTexture>(const std::string& name)>;
    using EventHandler = std::function<void(const UIBuildEvent&)>;
    using Values = std::map<std::string, JSONValue>;

    UIBuildView(UIBuild layout, std::string name);
    ~UIBuildView() override;
    std::string_view className() const override { return "UIBuildView"; }

    const UIBuild& layout() const { return layout_; }
    /// Replaces the layout and rebuilds the widgets.
    void setLayout(UIBuild layout);
    /// Makes the widgets anew from the layout, with the values applied.
    void rebuild();

    const Images& images() const { return images_; }
    /// Stores the source and re-lays out.
    void setImages(Images images);

    /// The view's own bound values.
    const Values& values() const { return values_; }
    /// The layout's sample values overlaid by the view's own, or the own
    /// alone when sample values are off.
    Values effectiveValues() const;
    /// The effective value of one key, or null.
    const JSONValue* effectiveValue(const std::string& key) const;
    bool usesSampleValues() const { return usesSampleValues_; }
    void setUsesSampleValues(bool uses);
    /// Stores every entry, then applies the values once.
    void set(const Values& values);
    /// An equal own value does nothing; otherwise stores it and applies.
    void set(const std::string& key, const JSONValue& value);

    /// Shown means asked to show, whether or not a transition still runs.
    bool isShown() const { return shown_; }
    /// Nothing when already shown and not hidden; otherwise shows it, with
    /// the layout's show transition when animated and in a UI context.
    void show(bool animated);
    /// Hides it, with the hide transition when animated, shown, in a UI
    /// context and the transition moves; the completion runs when it ends
    /// (at once without one).
    void hide(bool animated, std::function<void()> completion = nullptr);
    /// True while a show or hide transition runs.
    bool isTransitioning() const { return transition_.has_value(); }
    /// Runs the transitions by `dt` seconds; a hide that ends hides the view
    /// and then calls its completion.
    void advance(double dt);

    /// Reads the asset's layout and, when found, takes it and remembers the
    /// database (weakly), the asset and its revision; false otherwise.
    bool follow(const std::shared_ptr<AssetDatabase>& database, const AssetID& asset);
    /// Rebuilds from the followed asset when its revision moved; true when
    /// it did. A database that is gone, or a layout that no longer reads,
    /// keeps the view as it is.
    bool reloadIfChanged();
    const std::optional<AssetID>& followedAsset() const { return followed_; }

    /// The widget built for the first record with the id, or null.
    std::shared_ptr<Widget> widget(std::string_view id) const;
    /// The layout's `focus` widget when it takes focus, else the first of
    /// `navigation` that does, or null.
    std::shared_ptr<Widget> startWidget() const;
    /// Asks for the start widget's focus: at once when the view is in a UI
    /// context, visible and has one, else the next time it is drawn so.
    /// True when it focused a widget now.
    bool focusStartWidget();

    /// The view's own event callback, called first.
    EventHandler onEvent;
    /// The game UI layer's callback, called after `onEvent`.
    EventHandler layerHandler;

    void draw(UIDrawList& list, const UITheme& theme) override;

private:
    struct Built {
        std::size_t record = 0;
        std::shared_ptr<Widget> widget;
    };
    struct Running {
        bool showing = true;
        double elapsed = 0;
        UIBuildTransition transition;
        std::function<void()> completion;
    };

    std::shared_ptr<Widget> makeWidget(std::size_t record);
    void applyValues();
    void raise(const UIBuildEvent& event);
    void resetPose();
    void finishTransition();
    bool tryFocus();

    UIBuild layout_;
    Images images_;
    Values values_;
    bool usesSampleValues_ = true;
    bool shown_ = false;
    bool wantsFocus_ = false;
    std::optional<Running> transition_;
    std::vector<Built> built_;
    std::weak_ptr<AssetDatabase> database_;
    std::optional<AssetID> followed_;
    int64_t followedRevision_ = 0;
    int64_t databaseRevision_ = -1;
    std::shared_ptr<UIBuildView*> handle_;
};

} // namespace quarn
