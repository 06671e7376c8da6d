#pragma once
#include "Engine/GameUI/UIBuildView.h"
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The layout views visual scripts reach by name, and the node library that
// shows them, drives their values, presses their buttons and hears their
// events. Main thread only.

namespace quarn {

/// One runtime's named layout views. Owned views were shown by a script
/// node and are taken off screen again by the registry; the others were
/// handed over by game code and are only remembered. Views are held weakly:
/// whoever shows a view owns it. Events the views report wait in `pressed`
/// for the "engine.ui" source.
class VisualScriptUI : public std::enable_shared_from_this<VisualScriptUI> {
public:
    /// The host service that holds the registry.
    static constexpr std::string_view service = "engine.ui";
    /// The host service that holds the widget parenting script-shown views
    /// when the world has no game UI layer.
    static constexpr std::string_view layerService = "engine.ui.layer";

    struct Entry {
        std::weak_ptr<UIBuildView> view;
        bool owned = false;
        /// Takes the view off screen; without one, the view leaves its parent.
        std::function<void()> detach;
    };
    struct Pressed {
        std::string view;
        UIBuildEvent event;
        bool operator==(const Pressed&) const = default;
    };

    /// The runtime's registry, made on first use and kept in its host under
    /// `service`; a made registry takes its owned views off screen when the
    /// runtime detaches.
    static std::shared_ptr<VisualScriptUI> of(VisualScriptRuntime& runtime);
    /// The runtime's registry when one was made; never makes one.
    static std::shared_ptr<VisualScriptUI> find(const VisualScriptRuntime& runtime);

    /// Registers the view under the name in place of any earlier entry; an
    /// earlier owned view other than this one leaves the screen. The view's
    /// events are recorded under the name after its own callback runs.
    void add(const std::shared_ptr<UIBuildView>& view, const std::string& name, bool owned,
             std::function<void()> detach = {});
    /// Forgets the name; an owned view also leaves the screen.
    void remove(const std::string& name);
    /// Every owned view leaves the screen and is forgotten; `pressed` stays.
    void removeOwned();
    /// The live view under the name, or null.
    std::shared_ptr<UIBuildView> view(const std::string& name) const;
    /// The live views by name; entries of destroyed views are skipped.
    std::vector<std::pair<std::string, std::shared_ptr<UIBuildView>>> views() const;
    std::vector<std::string> names() const;

    const std::map<std::string, Entry, std::less<>>& entries() const { return entries_; }
    /// The events reported and not yet raised, oldest first.
    std::vector<Pressed> pressed;
    /// Hands over `pressed` and leaves it empty; the list stays valid until
    /// the next call. Both buffers keep their room, so a steady stream of
    /// presses allocates nothing.
    std::vector<Pressed>& takePressed();

private:
    static void takeOff(const Entry& entry);

    std::vector<Pressed> taken_;

    std::map<std::string, Entry, std::less<>> entries_;
};

/// The runtime's registry (`VisualScriptUI::of`).
std::shared_ptr<VisualScriptUI> scriptUI(VisualScriptRuntime& runtime);
/// Hands game code's view to the runtime's scripts under the name, not owned.
void addUI(VisualScriptRuntime& runtime, const std::shared_ptr<UIBuildView>& view, const std::string& name);
/// The same through the world's runtime; false, changing nothing, without one.
bool scriptUI(World& world, const std::shared_ptr<UIBuildView>& view, const std::string& name);

namespace VisualScriptUINodes {

/// The six definitions, in registration order.
std::vector<VisualScriptDefinitionRef> definitions();
/// Adds the provider "engine.ui", which registers the definitions.
void registerNodes();
/// The views a node's "view" input selects: every live view for an empty
/// name, else the one named; throws when the name names none.
std::vector<std::shared_ptr<UIBuildView>> views(const VisualScriptNodeContext& context);
/// A script value as a bound value: bools, ints and floats as themselves,
/// no value as null, anything else as its text.
JSONValue jsonValue(const VisualScriptValue& value);
/// Raises "uiButton" for every event the registry recorded since the last
/// poll, on every instance that handles it.
void poll(VisualScriptRuntime& runtime);
/// Adds the source "engine.ui".
void addEventSource(VisualScriptRuntime& runtime);

} // namespace VisualScriptUINodes

} // namespace quarn
