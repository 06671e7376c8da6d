/*
 * Keeps a registry of named UI layouts for a script runtime, and offers nodes that show, hide,
 * fill, read and press them. The registry is stored among the host's services and is made on first
 * use. Adding a view wraps its event callback in a recorder that appends to the registry's list of
 * presses; poll later takes that list and raises "uiButton" in the scripts that handle it. Views
 * are held weakly, so a name can outlast its view and lookups must allow for that. An owned entry
 * is taken off screen when removed, while one added by game code is only forgotten.
 */
#include "Engine/VisualScript/VisualScriptUINodes.h"

#include "Engine/GameUI/GameUILayer.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"
#include "EngineAssets/VisualScript/VisualScriptHost.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineUI/LayoutValues.h"

#include <any>

namespace quarn {

namespace {

/// What a registered view's `onEvent` becomes: the view's own callback,
/// then the record in the registry. A view registered again gets a new
/// recorder around the same own callback, so a press is recorded once.
struct ScriptUIRecorder {
    // May be empty. It is never itself a recorder, because add unwraps one before storing it here.
    UIBuildView::EventHandler own;
    // Weak, so that a view which outlives the registry neither keeps it alive nor writes to it.
    std::weak_ptr<VisualScriptUI> registry;
    /// Read only while `registry` has not expired: everything runs on the
    /// main thread, so nothing ends it between the check and the append.
    VisualScriptUI* live = nullptr;
    // The name the view was registered under, copied into the record of each press.
    std::string name;

    void operator()(const UIBuildEvent& event) const {
        if (own) own(event);
        // Checked after the own callback has run, so a registry that ended during that callback is
        // not touched.
        if (!registry.expired()) live->pressed.push_back({name, event});
    }
};

// Gives null both when the name is missing and when the service has another type, since the
// pointer form of any_cast does not throw. The type must match exactly: a std::shared_ptr to a
// derived class stored under the name is not found as its base.
template <class T> std::shared_ptr<T> hostService(const VisualScriptHost& host, std::string_view name) {
    auto found = host.services.find(name);
    if (found == host.services.end()) return nullptr;
    const std::shared_ptr<T>* held = std::any_cast<std::shared_ptr<T>>(&found->second);
    return held ? *held : nullptr;
}

} // namespace

// Looks without creating, so polling a runtime that never used UI leaves the host unchanged.
std::shared_ptr<VisualScriptUI> VisualScriptUI::find(const VisualScriptRuntime& runtime) {
    if (!runtime.host) return nullptr;
    return hostService<VisualScriptUI>(*runtime.host, service);
}

std::shared_ptr<VisualScriptUI> VisualScriptUI::of(VisualScriptRuntime& runtime) {
    assertMainThread("VisualScriptUI.of");
    if (std::shared_ptr<VisualScriptUI> found = find(runtime)) return found;
    auto made = std::make_shared<VisualScriptUI>();
    // Without a host there is nowhere to keep the registry: it lives only as long as the caller's
    // pointer, and the next call makes another.
    if (!runtime.host) return made;
    // Stored as exactly std::shared_ptr<VisualScriptUI>, the type find asks for.
    runtime.host->services[std::string(service)] = made;
    std::weak_ptr<VisualScriptUI> weak = made;
    // When the runtime detaches, the layouts its graphs showed leave the screen, while those game
    // code added stay. The weak capture keeps this callback from prolonging the registry's life.
    runtime.onDetach([weak] {
        if (std::shared_ptr<VisualScriptUI> live = weak.lock()) live->removeOwned();
    });
    return made;
}

// Takes a view off screen without touching the table, so callers erase the entry first. A given
// detach replaces the default entirely; otherwise the view leaves its parent, if both still exist.
void VisualScriptUI::takeOff(const Entry& entry) {
    if (entry.detach) {
        entry.detach();
        return;
    }
    if (std::shared_ptr<UIBuildView> view = entry.view.lock(); view && view->parentPointer()) view->removeFromParent();
}

void VisualScriptUI::add(const std::shared_ptr<UIBuildView>& view, const std::string& name, bool owned,
                         std::function<void()> detach) {
    assertMainThread("VisualScriptUI.add");
    // Tested before the table changes, so a null view leaves an existing entry of that name in
    // place.
    if (!view) return;
    auto found = entries_.find(name);
    if (found != entries_.end()) {
        // Copied and erased before takeOff runs, so a detach that calls back into the registry no
        // longer finds the old entry.
        const Entry earlier = found->second;
        entries_.erase(found);
        // Only a different view pushes the earlier one off screen. With an owned view A under
        // "hud", adding B takes A down, whereas adding A again leaves it up and just renews the
        // entry.
        if (earlier.owned && earlier.view.lock() != view) takeOff(earlier);
    }
    entries_[name] = Entry{view, owned, std::move(detach)};
    UIBuildView::EventHandler own = view->onEvent;
    // Unwrapping also drops the earlier name: a view registered as "a" and then as "b" records its
    // presses as "b" only, although both names still lead to it.
    if (const ScriptUIRecorder* recorder = own.target<ScriptUIRecorder>()) own = recorder->own;
    // weak_from_this needs the registry to be held by a std::shared_ptr, as `of` makes it;
    // otherwise the recorder would see it as expired and record nothing.
    view->onEvent = ScriptUIRecorder{std::move(own), weak_from_this(), this, name};
}

void VisualScriptUI::remove(const std::string& name) {
    assertMainThread("VisualScriptUI.remove");
    auto found = entries_.find(name);
    if (found == entries_.end()) return;
    // Moved out before the erase, so the detach callback still exists when takeOff calls it on a
    // table that no longer has the entry. An unknown name has already returned, without an error.
    const Entry entry = std::move(found->second);
    entries_.erase(found);
    if (entry.owned) takeOff(entry);
}

void VisualScriptUI::removeOwned() {
    assertMainThread("VisualScriptUI.removeOwned");
    std::vector<Entry> leaving;
    for (auto at = entries_.begin(); at != entries_.end();) {
        if (at->second.owned) {
            leaving.push_back(std::move(at->second));
            // erase returns the next position, so only the other branch advances. Entries that are
            // not owned stay registered.
            at = entries_.erase(at);
        } else {
            ++at;
        }
    }
    // Off screen only once the table is settled, so a detach that reaches
    // the registry sees it whole.
    for (const Entry& entry : leaving) takeOff(entry);
}

std::vector<VisualScriptUI::Pressed>& VisualScriptUI::takePressed() {
    // Cleared before the swap; otherwise the presses of the previous call would go back into
    // `pressed` and be raised again. With three presses waiting, `taken_` ends with three and
    // `pressed` with none. The returned reference is to the registry's own buffer, whose contents
    // last only until the next call.
    taken_.clear();
    taken_.swap(pressed);
    return taken_;
}

// Null means either an unknown name or a view that has since gone, so ui.show builds a layout anew
// in both cases.
std::shared_ptr<UIBuildView> VisualScriptUI::view(const std::string& name) const {
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : found->second.view.lock();
}

std::vector<std::pair<std::string, std::shared_ptr<UIBuildView>>> VisualScriptUI::views() const {
    assertMainThread("VisualScriptUI.views");
    std::vector<std::pair<std::string, std::shared_ptr<UIBuildView>>> out;
    // Names whose view has gone are skipped but stay in the table. The returned pointers keep the
    // views alive while a caller works through them, even if one is removed meanwhile.
    for (const auto& [name, entry] : entries_)
        if (std::shared_ptr<UIBuildView> live = entry.view.lock()) out.emplace_back(name, std::move(live));
    return out;
}

std::vector<std::string> VisualScriptUI::names() const {
    std::vector<std::string> out;
    // Goes through views(), so only names with a living view are listed.
    for (auto& [name, view] : views()) out.push_back(name);
    return out;
}

std::shared_ptr<VisualScriptUI> scriptUI(VisualScriptRuntime& runtime) { return VisualScriptUI::of(runtime); }

void addUI(VisualScriptRuntime& runtime, const std::shared_ptr<UIBuildView>& view, const std::string& name) {
    // Registered as not owned: hiding it or detaching the runtime never takes the view off screen.
    VisualScriptUI::of(runtime)->add(view, name, false);
}

// False means the world has no runtime and nothing was registered. True says only that a runtime
// was there, as a null view is ignored further down.
bool scriptUI(World& world, const std::shared_ptr<UIBuildView>& view, const std::string& name) {
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(world);
    if (!runtime) return false;
    addUI(*runtime, view, name);
    return true;
}

namespace VisualScriptUINodes {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

VisualScriptDefinitionRef uiAction(std::string id, std::string title, std::string doc,
                                   std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                   std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), "UI", std::move(doc)}, std::move(inputs),
                              std::move(outputs), std::move(run));
}

/// "menus/pause.ui" gives "pause"; a name of dots alone gives "layout".
std::string layoutNameOf(std::string_view path) {
    // Folders go first, so a dot in a folder name cannot cut the result short.
    if (size_t slash = path.find_last_of('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    while (!path.empty() && path.front() == '.') path.remove_prefix(1);
    // Cuts at the first dot, not the last: "pause.menu.ui" gives "pause". Since leading dots are
    // already gone, ".hud.ui" gives "hud" and not an empty name.
    const std::string_view first = path.substr(0, path.find('.'));
    return first.empty() ? std::string("layout") : std::string(first);
}

/// A database the view can follow: the layer's shared one when it is the
/// host's, else one the view only reads now (it then does not reload).
std::shared_ptr<AssetDatabase> followable(AssetDatabase& database, const std::shared_ptr<GameUILayer>& layer) {
    // Compared by address, so the shared pointer is used only when it holds the very database the
    // asset was looked up in.
    if (layer && layer->assets)
        if (std::shared_ptr<AssetDatabase> shared = layer->assets(); shared.get() == &database) return shared;
    // An aliasing pointer with an empty owner: it points at the database without keeping it alive,
    // and a std::weak_ptr made from it counts as expired at once.
    return std::shared_ptr<AssetDatabase>(std::shared_ptr<AssetDatabase>(), &database);
}

// Resolves the asset and the name, reuses a living layout of that name, and otherwise builds a
// view, attaches it and registers it as owned. Failures throw before the view is attached or
// registered.
void show(Context& c) {
    VisualScriptHost& host = c.host();
    // `assets` may be unset or may return null; both end in the same error.
    AssetDatabase* database = host.assets ? host.assets() : nullptr;
    if (!database) throw VisualScriptError("no asset database to load the layout from");
    const std::string text = c.stringInput("layout");
    const std::optional<AssetID> asset = database->assetIDForScriptValue(text);
    if (!asset) throw VisualScriptError("no layout '" + text + "'");
    std::string name(utf8::trimmingWhiteSpace(c.stringInput("name")));
    // With no name given, an asset at "menus/pause.ui" is shown as "pause". If the database has no
    // path for the asset, the text from the pin is used instead.
    if (name.empty()) name = layoutNameOf(database->path(*asset).value_or(text));

    const std::shared_ptr<VisualScriptUI> registry = VisualScriptUI::of(c.runtime);
    // A living layout of this name is left as it is, whichever file `layout` names, so a graph may
    // run the node repeatedly without stacking views.
    if (!registry->view(name)) {
        std::shared_ptr<GameUILayer> layer = GameUILayer::layer(c.world());
        // The host's own widget is looked up only when the world has no game UI layer; one of the
        // two must exist before a view is built.
        std::shared_ptr<Widget> parent = layer ? nullptr : hostService<Widget>(host, VisualScriptUI::layerService);
        if (!layer && !parent)
            throw VisualScriptError("nowhere to show UI: this host has no game UI layer (game code can add layouts "
                                    "with world.scriptUI)");
        UIBuild empty;
        empty.theme = "game";
        empty.size = {1280, 720};
        std::shared_ptr<UIBuildView> view = UIBuildView::make(std::move(empty), "vscriptUI." + name);
        // The view starts from an empty build. If it cannot follow the asset, the node ends here,
        // with the view in neither the screen nor the registry.
        if (!view->follow(followable(*database, layer), *asset))
            throw VisualScriptError("'" + text + "' isn't a .ui layout");
        view->modifyStyle([](LayoutStyle& s) { s.position = AbsolutePosition{Anchors::fill(0)}; });
        if (layer) {
            // The layer's bound values show in script layouts too.
            view->set(layer->values());
            // Its events reach the layer as the showing entity's, so this
            // graph hears them on its "gameUI" event.
            layer->hookEvents(*view, c.entity());
            layer->add(view, 0);
            // Weak on both sides: the callback is stored in the registry, and a strong pointer
            // there would keep the view alive, so its entry would never count as gone.
            std::weak_ptr<GameUILayer> weakLayer = layer;
            std::weak_ptr<UIBuildView> weakView = view;
            // Registered last, because add wraps the onEvent the view has at that moment; a
            // handler assigned afterwards would replace the recorder and its presses would be
            // missed.
            registry->add(view, name, true, [weakLayer, weakView] {
                std::shared_ptr<GameUILayer> liveLayer = weakLayer.lock();
                std::shared_ptr<UIBuildView> liveView = weakView.lock();
                if (liveLayer && liveView) liveLayer->remove(liveView);
            });
        } else {
            parent->addChild(view);
            // No detach is passed, so takeOff falls back to removing the view from this parent.
            registry->add(view, name, true);
        }
    }
    // Set for a reused layout too, so the graph can pass the name on to the `view` pins of other
    // nodes.
    c.set("view", VisualScriptValue(name));
}

// Writes one value to each selected layout. A value of kind none becomes JSON null, which here
// means removing the key.
void setValue(Context& c) {
    const std::string key = c.stringInput("key");
    const JSONValue value = jsonValue(c.input("value"));
    for (const std::shared_ptr<UIBuildView>& view : views(c)) {
        if (value.isNull()) {
            // Re-applies only when a value was there to remove.
            view->clear(key);
            continue;
        }
        auto held = view->values().find(key);
        // An unchanged value is skipped, so a graph that sets the same number every frame costs a
        // lookup and a comparison instead of another set.
        if (held != view->values().end() && held->second == value) continue;
        view->set(key, value);
    }
}

} // namespace

// Bools and numbers keep their type and none becomes null. The remaining kinds go over as text.
JSONValue jsonValue(const VisualScriptValue& value) {
    using Kind = VisualScriptValue::Kind;
    switch (value.kind()) {
    case Kind::bool_: return JSONValue(value.asBool());
    case Kind::int_: return JSONValue(value.asInt());
    case Kind::float_: return JSONValue(value.asDouble());
    case Kind::none: return JSONValue();
    default: return JSONValue(value.asString());
    }
}

// A blank name selects every living layout, which may be none, and gives an empty list without an
// error; a name that leads to no living view throws. Callers must therefore test for an empty list
// before using front().
std::vector<std::shared_ptr<UIBuildView>> views(const Context& context) {
    const std::string name(utf8::trimmingWhiteSpace(context.stringInput("view")));
    const std::shared_ptr<VisualScriptUI> registry = VisualScriptUI::of(context.runtime);
    std::vector<std::shared_ptr<UIBuildView>> out;
    if (name.empty()) {
        for (auto& [named, view] : registry->views()) out.push_back(std::move(view));
        return out;
    }
    std::shared_ptr<UIBuildView> view = registry->view(name);
    if (!view)
        throw VisualScriptError("no UI layout named '" + name +
                                "' (show one with ui.show, or from game code with world.scriptUI)");
    out.push_back(std::move(view));
    return out;
}

std::vector<VisualScriptDefinitionRef> definitions() {
    return {
        uiAction("ui.show", "Show UI Layout",
                 "Shows the .ui layout `layout` over the game as `name` (default: the file's name), following edits "
                 "to the file. Needs a game UI layer: the game's (`world.gameUI`: the editor's Game view, GameRunner "
                 "and exported games), or game code adding layouts with world.scriptUI.",
                 {Support::dataPin("layout", T::asset,
                                   {.required = true, .doc = "A .ui file: asset:<id> or a path under Assets/"}),
                  Support::dataPin("name", T::string)},
                 {Support::dataPin("view", T::string)}, show),
        uiAction("ui.hide", "Hide UI Layout",
                 "Removes the layout `view` that a graph showed (layouts game code added just stop being reachable).",
                 {Support::dataPin("view", T::string, {.required = true})}, {},
                 [](Context& c) { VisualScriptUI::of(c.runtime)->remove(c.stringInput("view")); }),
        uiAction("ui.setValue", "Set UI Value",
                 "Sets the value `key` of layout `view`: bars, `{key}` text, bindings and visibleWhen read it. "
                 "Numbers, bools and text.",
                 {Support::dataPin("view", T::string, {.doc = "The layout's name (empty: every layout shown)"}),
                  Support::dataPin("key", T::string, {.required = true}), Support::dataPin("value", T::any)},
                 {}, setValue),
        Support::pure("ui.getValue", "Get UI Value", "UI",
                      "The value `key` of layout `view` (set by code, else the file's sample).",
                      {Support::dataPin("view", T::string, {.required = true}),
                       Support::dataPin("key", T::string, {.required = true})},
                      {Support::dataPin("value", T::any), Support::dataPin("found", T::bool_)},
                      [](Context& c) {
                          const std::vector<std::shared_ptr<UIBuildView>> selected = views(c);
                          std::optional<JSONValue> found;
                          // A blank name reads from the first living layout. If there is none,
                          // `found` stays empty and the node gives no value with `found` false.
                          if (!selected.empty()) found = selected.front()->value(c.stringInput("key"));
                          c.set("value", found ? VisualScriptValue::fromJSON(*found) : VisualScriptValue());
                          c.set("found", VisualScriptValue(found.has_value()));
                      }),
        uiAction("ui.press", "Press UI Button",
                 "Presses the button `button` (its id) of layout `view` as if clicked; `pressed` is false when it "
                 "isn't there or is disabled.",
                 {Support::dataPin("view", T::string, {.required = true}),
                  Support::dataPin("button", T::string, {.required = true})},
                 {Support::dataPin("pressed", T::bool_)},
                 [](Context& c) {
                     const std::vector<std::shared_ptr<UIBuildView>> selected = views(c);
                     const std::string button = c.stringInput("button");
                     // The emptiness test comes first, so front() is never reached on an empty
                     // list. `selected` holds the view during the press, so a handler that takes
                     // the layout down does not destroy it midway.
                     c.set("pressed", VisualScriptValue(!selected.empty() && selected.front()->press(button)));
                 }),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"event.uiButton", "On UI Button", "Events",
                                              "Runs when a button of a layout graphs can reach is pressed (config "
                                              "view and event; empty: any). `event` is the button's event name, "
                                              "`button` its id."},
            K::event,
            std::vector<VisualScriptConfigKey>{
                {.name = "view", .type = T::string, .doc = "The layout's name (empty: any)"},
                {.name = "event", .type = T::string, .doc = "The button's event name (empty: any)"}},
            std::string("uiButton"), std::vector<VisualScriptPin>{},
            std::vector<VisualScriptPin>{Support::dataPin("event", T::string), Support::dataPin("button", T::string),
                                         Support::dataPin("view", T::string)}),
    };
}

void registerNodes() {
    VisualScriptNodes::addProvider("engine.ui", [] { VisualScriptNodes::registerNodes(definitions()); });
}

void poll(VisualScriptRuntime& runtime) {
    const std::shared_ptr<VisualScriptUI> registry = VisualScriptUI::find(runtime);
    // The usual quiet case returns before the instances are walked.
    if (!registry || registry->pressed.empty()) return;
    // Taken whole first: what handlers record waits for the next poll. The
    // list is the registry's buffer, so a press is copied only when someone
    // hears it, and read by index in case a handler polls again.
    const std::vector<VisualScriptUI::Pressed>& taken = registry->takePressed();
    // Holds shared pointers, so a script removed by a handler stays alive until this press has
    // been raised. The list is rebuilt for each press, so scripts started or ended by earlier
    // handlers are accounted for.
    std::vector<std::shared_ptr<VisualScriptInstance>> hearing;
    for (size_t i = 0; i < taken.size(); ++i) {
        hearing.clear();
        for (const auto& [entity, instance] : runtime.instances)
            if (instance->program && instance->program->handles("uiButton")) hearing.push_back(instance);
        if (hearing.empty()) continue;
        // Copied because a handler that polls again would clear the buffer `taken` refers to,
        // while the outputs and the filter still need this press.
        const VisualScriptUI::Pressed press = taken[i];
        const VSEventOutput outputs[] = {
            {"event", press.event.name}, {"button", press.event.widget}, {"view", press.view}};
        // Both settings must match. A press of event "resume" in view "pause" passes a handler set
        // to that view with an empty event, but not one set to view "hud".
        const VSEventFilter filter = [&press](const VSCompiledNodeView& handler) {
            return Support::nameMatches(handler.source(), press.view, "view") &&
                   Support::nameMatches(handler.source(), press.event.name, "event");
        };
        // Each script that handles the event is offered the press, not only the one that showed
        // the layout.
        for (const std::shared_ptr<VisualScriptInstance>& instance : hearing)
            runtime.raise("uiButton", *instance, outputs, filter);
    }
}

void addEventSource(VisualScriptRuntime& runtime) { runtime.addEventSource("engine.ui", poll); }

} // namespace VisualScriptUINodes

} // namespace quarn
