/*
 * Supplies script nodes for path followers, navigation, game UI, timelines and dialogue, and polls
 * two event sources for them. Five group functions build the nodes, definitions joins the groups,
 * and registerNodes offers the result through a provider. Nodes that edit a component go through
 * changeComponent, which works on a copy and writes it back. Follower events are read from the
 * world at each poll, whereas UI events are pushed by a layer listener into a GameUIWatch queue
 * that the next poll empties. addEventSource creates that watch and ties it to the UI source.
 */
#include "Engine/VisualScript/VisualScriptBuilderLinkNodes.h"

#include "Engine/VisualScript/VisualScriptUINodes.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/Dialogue/DialogueRunner.h"
#include "EngineAssets/UIBuild/UILayoutPlayer.h"
#include "EngineAssets/VisualScript/VisualScriptActionNode.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineRendering/Navigation/NavigationWorld.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"

#include <cmath>
#include <unordered_set>

namespace quarn::VisualScriptBuilderLinkNodes {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

constexpr const char* noLayerMessage =
    "this world has no game UI layer (the editor's Game view, GameRunner and exported games have one)";
constexpr const char* followerEntityDoc = "The entity with the PathFollower (unconnected: this entity or a child)";
constexpr const char* timelineEntityDoc = "The entity with the TimelinePlayer (unconnected: this entity or a child)";
constexpr const char* speakerEntityDoc = "The entity with the DialoguePlayer (unconnected: this entity or a child)";
constexpr const char* anyEntityDoc = "Hear every entity's events (default: only this entity's and its children's)";

/// Remembers that a script's path search baked a world that gave nothing,
/// so later searches do not bake again on every evaluation.
struct ScriptNavigationBakeNote {
    // Kept in the world's state, so each world has its own. Nothing here sets it back to false, so
    // path searches start at most one bake per world.
    bool tried = false;
};

// The category is a parameter because the node groups differ in it, and outputs are allowed so
// that an action can report a result such as `baked` or `released`.
VisualScriptDefinitionRef linkAction(std::string id, std::string title, std::string category, std::string doc,
                                     std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                     std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), std::move(category), std::move(doc)},
                              std::move(inputs), std::move(outputs), std::move(run));
}

// `id` names the node, while `event` is the string the pollers raise: "event.gameUI" is the node,
// "gameUI" its event. Changing the latter means changing the poller as well.
VisualScriptDefinitionRef linkEvent(std::string id, std::string title, std::string doc, std::string event,
                                    std::vector<VisualScriptConfigKey> config, std::vector<VisualScriptPin> outputs) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), "Events", std::move(doc)}, K::event,
        std::move(config), std::move(event), std::vector<VisualScriptPin>{}, std::move(outputs));
}

// Throws instead of returning null, so callers can use the reference at once. The layout query
// asks for the layer itself because it has a useful answer without one.
GameUILayer& requireLayer(const Context& c) {
    // The world keeps its layer alive for the whole node run.
    std::shared_ptr<GameUILayer> layer = GameUILayer::layer(c.world());
    if (!layer) throw VisualScriptError(noLayerMessage);
    return *layer;
}

// Edits a copy and then adds the whole component back. If the entity has no such component,
// `change` is not called and nothing happens.
template <Component C, class Change> void changeComponent(World& world, Entity entity, Change&& change) {
    std::optional<C> copy = world.get<C>(entity);
    if (!copy) return;
    change(*copy);
    // Checked again because `change` is arbitrary code that could take the component off the
    // entity; adding the copy then would bring it back.
    if (world.has<C>(entity)) world.add(std::move(*copy), entity);
}

// Either adds a new follower to the entity or edits the one that is found. The request is made by
// calling play on the component value before it is stored.
void playFollower(Context& c) {
    // Trimmed first, so a path of blanks counts as none given.
    const std::string path(utf8::trimmingSpacesAndTabs(c.stringInput("path")));
    const float speed = c.floatInput("speed");
    const bool restart = c.boolInput("restart");
    World& world = c.world();
    // The search below can settle on a child's follower, but a new follower goes on this entity
    // itself.
    const Entity target = c.liveEntity("entity");
    const std::optional<Entity> found = Support::find<PathFollower>(target, world);
    if (!found) {
        if (path.empty()) throw VisualScriptError("the entity has no PathFollower (give `path` to add one)");
        // A speed of 2 is used as it is, while 0, a negative number or NaN gives 5, since a new
        // follower has no earlier speed to keep.
        PathFollower follower(path, speed > 0 ? speed : 5.0f, PathFollowMode::loop, PathFollowOrient::heading, 0,
                              vec3{0, 0, 0}, "", false, false);
        // Called before the add, so the follower already has its play request when it enters the
        // world.
        follower.play(std::nullopt);
        world.add(std::move(follower), target);
        return;
    }
    changeComponent<PathFollower>(world, *found, [&](PathFollower& follower) {
        // Naming the path already followed is no change, so a graph may repeat the call without
        // sending the follower back. With "a.path" in use, "a.path" or an empty input carries on,
        // while "b.path" counts as changed.
        const bool changed = !path.empty() && path != follower.path;
        if (changed) follower.path = path;
        if (speed > 0) follower.speed = speed;
        // The condition is the whole of `restart || changed`. A new path begins at the start
        // offset even without `restart`, because the old distance was measured along another path;
        // otherwise play gets no distance.
        follower.play(restart || changed ? std::optional<float>(follower.startOffset) : std::nullopt);
    });
}

// The pause, resume and stop nodes differ just in the member function they pass. It is called on
// the copy inside changeComponent, so it must take no arguments; seek needs a distance and is
// built separately.
VisualScriptDefinitionRef control(std::string id, std::string title, std::string doc,
                                  void (PathFollower::*request)()) {
    return linkAction(std::move(id), std::move(title), "Path", std::move(doc),
                      {Support::dataPin("entity", T::entity, {.doc = followerEntityDoc})}, {}, [request](Context& c) {
                          const Entity entity = Support::entity<PathFollower>(c, "entity");
                          changeComponent<PathFollower>(c.world(), entity,
                                                        [request](PathFollower& f) { (f.*request)(); });
                      });
}

// Sets `found`, `length` and `count` itself and returns the points for the caller to set. The
// four-argument findPath called below is the navigation function of the same name, not a
// recursion.
VisualScriptValue findPath(Context& c) {
    const vec3 from = c.vec3Input("from");
    const vec3 to = c.vec3Input("to");
    const bool partial = c.boolInput("partial");
    World& world = c.world();
    // Once navigation exists the note is not consulted. It matters only for a world where a bake
    // gave nothing, which would otherwise be baked again at each evaluation.
    if (!navigation(world)) {
        ScriptNavigationBakeNote& note = world.state<ScriptNavigationBakeNote>();
        if (!note.tried) {
            // Set before the bake, so the attempt counts however the bake ends.
            note.tried = true;
            bakeNavigation(world);
        }
    }
    // A failed search becomes an empty list instead of an error, which gives `found` false and
    // zero for both `length` and `count`.
    const std::vector<vec3> points = findPath(world, from, to, partial).value_or(std::vector<vec3>{});
    float length = 0;
    // Starts at the second point, so a list of none or one has length 0. For (0,0,0), (3,0,0),
    // (3,0,4) the sum is 3 + 4 = 7. The function is qualified because the local variable `length`
    // hides it.
    for (size_t i = 1; i < points.size(); ++i) length += quarn::length(points[i] - points[i - 1]);
    VisualScriptArray::Items items(points.begin(), points.end());
    c.set("found", VisualScriptValue(!points.empty()));
    c.set("length", VisualScriptValue(double(length)));
    c.set("count", VisualScriptValue(int64_t(points.size())));
    return VisualScriptValue(VisualScriptArray(std::move(items)));
}

// Clears the layer in three steps: it hides the players' layouts through their components, drops
// what this runtime's graphs own, then removes the remaining extra children directly.
void hideAll(Context& c) {
    // Comes first so that a world without a layer throws before any player has been changed.
    GameUILayer& layer = requireLayer(c);
    World& world = c.world();
    // Entities are gathered first because changeComponent writes components back, which should not
    // happen while the query is still going through them.
    std::vector<Entity> shown;
    world.query<UILayoutPlayer>([&](Entity entity, const UILayoutPlayer& player) {
        if (player.visible) shown.push_back(entity);
    });
    for (Entity entity : shown)
        changeComponent<UILayoutPlayer>(world, entity, [](UILayoutPlayer& player) { player.visible = false; });
    VisualScriptUI::of(c.runtime)->removeOwned();
    // Collected again without the `visible` test. A player that is already hidden can still have a
    // view on the layer, and that view must not be mistaken for an extra.
    std::vector<Entity> players;
    world.query<UILayoutPlayer>([&](Entity entity, const UILayoutPlayer&) { players.push_back(entity); });
    // The pointers serve just to compare identity with the layer's children and are not
    // dereferenced.
    std::unordered_set<const Widget*> kept;
    for (Entity entity : players)
        if (std::shared_ptr<UIBuildView> view = layer.view(entity)) kept.insert(view.get());
    // A copy of the list, because layer.remove changes the children while the loop runs. The
    // shared pointers also keep each widget alive until the loop is done.
    const std::vector<std::shared_ptr<Widget>> children = layer.container()->children();
    for (const std::shared_ptr<Widget>& child : children) {
        if (kept.contains(child.get())) continue;
        // The director's dialogue view stays: a conversation that starts
        // later must still show.
        if (dynamic_cast<const DialoguePresenter*>(child.get())) continue;
        // Only extras leave; the layer's other children stay.
        layer.remove(child);
    }
}

// The name must match the "anyEntity" string that pollGameUI looks up in a handler's config.
VisualScriptConfigKey anyEntityKey() { return {.name = "anyEntity", .type = T::bool_, .doc = anyEntityDoc}; }

} // namespace

std::vector<VisualScriptDefinitionRef> pathFollowerNodes() {
    return {
        linkAction("pathFollower.play", "Play Path Follower", "Path",
                   "Moves `entity` along its PathFollower's path (from the start offset when stopped or finished, or "
                   "always with `restart`). With `path` (a .path file) it follows that one, adding a PathFollower to "
                   "the entity if it has none. Applies on the follower system's next update.",
                   {Support::dataPin("entity", T::entity,
                                     {.doc = "Unconnected: this entity (or a child with a PathFollower)"}),
                    Support::dataPin("path", T::asset,
                                     {.doc = "Optional: the .path to follow (asset:<id> or a path under Assets/)"}),
                    Support::dataPin("speed", T::float_, {.doc = "Optional: meters per second (0: unchanged)"}),
                    Support::dataPin("restart", T::bool_)},
                   {}, playFollower),
        control("pathFollower.pause", "Pause Path Follower", "Stops `entity` where it is on its path.",
                &PathFollower::pause),
        control("pathFollower.resume", "Resume Path Follower", "Carries on a paused path follower.",
                &PathFollower::resume),
        control("pathFollower.stop", "Stop Path Follower", "Stops `entity` and puts it back at its start offset.",
                &PathFollower::stop),
        linkAction("pathFollower.seek", "Seek Path Follower", "Path",
                   "Moves `entity` to `distance` meters along its path without firing end events (a stopped "
                   "follower waits there, paused).",
                   {Support::dataPin("entity", T::entity, {.doc = followerEntityDoc}),
                    Support::dataPin("distance", T::float_)},
                   {},
                   [](Context& c) {
                       // The test is written as a negation so that NaN fails it too: -2, NaN and
                       // infinity all become 0, while 12.5 stays 12.5.
                       float distance = c.floatInput("distance");
                       // Not finite counts as 0, like at or below 0.
                       if (!(std::isfinite(distance) && distance > 0)) distance = 0;
                       const Entity entity = Support::entity<PathFollower>(c, "entity");
                       changeComponent<PathFollower>(c.world(), entity,
                                                     [distance](PathFollower& f) { f.seek(distance); });
                   }),
        Support::pure(
            "pathFollower.state", "Path Follower State", "Path",
            "Where `entity` is on its path: meters along it, the path's length (0 until it loads), `progress` 0...1, "
            "its state (stopped, playing, paused, finished), whether it moves and its direction (+1 forward, -1 "
            "back).",
            {Support::dataPin("entity", T::entity, {.doc = followerEntityDoc})},
            {Support::dataPin("distance", T::float_), Support::dataPin("length", T::float_),
             Support::dataPin("progress", T::float_), Support::dataPin("state", T::string),
             Support::dataPin("playing", T::bool_), Support::dataPin("direction", T::float_)},
            [](Context& c) {
                const Entity entity = Support::entity<PathFollower>(c, "entity");
                // Dereferenced directly, relying on Support::entity having picked an entity with a
                // PathFollower. All six outputs come from this one copy, so they agree with each
                // other.
                const PathFollower follower = *c.world().get<PathFollower>(entity);
                c.set("distance", VisualScriptValue(double(follower.distance)));
                c.set("length", VisualScriptValue(double(follower.length)));
                // The length is 0 until the path loads, so the guard avoids dividing by zero. At 5
                // meters of 20 the result is 0.25.
                c.set("progress",
                      VisualScriptValue(follower.length > 0 ? double(follower.distance / follower.length) : 0.0));
                c.set("state", VisualScriptValue(std::string(EnumText<PathFollowState>::name(follower.state))));
                c.set("playing", VisualScriptValue(follower.isPlaying()));
                c.set("direction", VisualScriptValue(double(follower.direction)));
            }),
        linkEvent(
            "event.pathFollower", "On Path Follower Event",
            "Runs when this entity's PathFollower reaches an end of its path: `kind` reachedEnd, reachedStart, "
            "looped (after reachedEnd, going round) or finished (stopped at the end in `once` mode); config "
            "kind filters (empty: any).",
            "pathFollower",
            {{.name = "kind", .type = T::string, .doc = "reachedEnd, reachedStart, looped or finished (empty: any)"},
             anyEntityKey()},
            {Support::dataPin("kind", T::string), Support::dataPin("distance", T::float_),
             Support::dataPin("entity", T::entity)}),
    };
}

// Find Path is a pure node, yet its first evaluation may bake. Bake Navigation neither reads nor
// sets the bake note, so it still works after an automatic bake that gave nothing.
std::vector<VisualScriptDefinitionRef> navigationNodes() {
    return {
        Support::pure(
            "navigation.findPath", "Find Path", "Navigation",
            "A walkable path from `from` to `to` on the world's navmesh, or its grid without one "
            "(`world.findPath`; both are baked from the static colliders the first time they are needed). "
            "`points` are world positions from start to goal; `found` is false when there is no grid or "
            "no way through. With `partial`, an unreachable goal gives the path to the nearest reachable "
            "cell.",
            {Support::dataPin("from", T::vec3), Support::dataPin("to", T::vec3), Support::dataPin("partial", T::bool_)},
            {Support::dataPin("points", T::array), Support::dataPin("found", T::bool_),
             Support::dataPin("length", T::float_), Support::dataPin("count", T::int_)},
            [](Context& c) { c.set("points", findPath(c)); }),
        linkAction("navigation.bake", "Bake Navigation", "Navigation",
                   "Bakes the world's navmesh and navigation grid again from its static colliders (after the level "
                   "changed); `baked` is false when there is nothing to bake.",
                   {}, {Support::dataPin("baked", T::bool_)},
                   [](Context& c) { c.set("baked", VisualScriptValue(bakeNavigation(c.world()) != nullptr)); }),
    };
}

// Setting or getting a value and hiding everything throw when the world has no layer; the layout
// query reports `shown` as false instead.
std::vector<VisualScriptDefinitionRef> gameUINodes() {
    return {
        linkAction("gameUI.setValue", "Set Game UI Value", "UI",
                   "Sets `key` on the game UI layer (`world.gameUI`): every layout on it reads it (UILayoutPlayer "
                   "layouts and ones `ui.show` added), now and when shown later. Numbers, bools and text.",
                   {Support::dataPin("key", T::string, {.required = true}), Support::dataPin("value", T::any)}, {},
                   [](Context& c) {
                       GameUILayer& layer = requireLayer(c);
                       const std::string key = c.stringInput("key");
                       // The layer holds JSON, so the script value is converted here, and the
                       // getter below converts it back with fromJSON.
                       layer.set(key, VisualScriptUINodes::jsonValue(c.input("value")));
                   }),
        Support::pure("gameUI.getValue", "Get Game UI Value", "UI",
                      "The value `key` on the game UI layer: set by a graph or game code, or by a slider, toggle or "
                      "text field bound to it.",
                      {Support::dataPin("key", T::string, {.required = true})},
                      {Support::dataPin("value", T::any), Support::dataPin("found", T::bool_)},
                      [](Context& c) {
                          GameUILayer& layer = requireLayer(c);
                          // `found` tells a key that was never set from one whose stored value is
                          // itself empty.
                          const std::optional<JSONValue> found = layer.value(c.stringInput("key"));
                          c.set("value", found ? VisualScriptValue::fromJSON(*found) : VisualScriptValue());
                          c.set("found", VisualScriptValue(found.has_value()));
                      }),
        Support::pure(
            "gameUI.layout", "Entity UI Layout", "UI",
            "Whether `entity`'s UILayoutPlayer layout is on the game UI layer, and the .ui file it shows.",
            {Support::dataPin("entity", T::entity,
                              {.doc = "The entity with the UILayoutPlayer (unconnected: this entity or a child)"})},
            {Support::dataPin("shown", T::bool_), Support::dataPin("layout", T::string)},
            [](Context& c) {
                const Entity entity = Support::entity<UILayoutPlayer>(c, "entity");
                std::shared_ptr<GameUILayer> layer = GameUILayer::layer(c.world());
                // The null test must come first, since a world may have no layer.
                const bool shown = layer && layer->view(entity) != nullptr;
                // Read from the component, not the layer, so the file name is reported even while
                // the layout isn't shown.
                const std::optional<UILayoutPlayer> player = c.world().get<UILayoutPlayer>(entity);
                c.set("shown", VisualScriptValue(shown));
                c.set("layout", VisualScriptValue(player ? player->layout : std::string()));
            }),
        linkAction("gameUI.hideAll", "Hide All Game UI", "UI",
                   "Hides everything on the game UI layer: turns off every UILayoutPlayer's `visible` (turn it on "
                   "again to show one) and takes off the layouts graphs (`ui.show`) and game code added; the dialogue "
                   "view stays.",
                   {}, {}, hideAll),
        linkEvent("event.gameUI", "On Game UI Event",
                  "Runs when a widget of a layout on the game UI layer sends its event (a button press, a slider, "
                  "toggle or text field change): `event`, the widget's id, its `value` (none for buttons) and the "
                  "bound `key`. config event filters (empty: any). Heard by the graph of the entity whose "
                  "UILayoutPlayer shows the layout; layouts shown by code reach graphs with anyEntity.",
                  "gameUI",
                  {{.name = "event", .type = T::string, .doc = "The widget's event name (empty: any)"}, anyEntityKey()},
                  {Support::dataPin("event", T::string), Support::dataPin("widget", T::string),
                   Support::dataPin("value", T::any), Support::dataPin("key", T::string),
                   Support::dataPin("entity", T::entity)}),
    };
}

std::vector<VisualScriptDefinitionRef> timelineNodes() {
    return {
        linkAction("timeline.clearFade", "Clear Timeline Fade", "Timeline",
                   "Takes the screen fade off `entity`'s timeline: a finished timeline whose file has `holdFade` "
                   "keeps its last fade until this (or until it stops or plays again). While it plays, the fade "
                   "track sets it again on the next update.",
                   {Support::dataPin("entity", T::entity, {.doc = timelineEntityDoc})}, {},
                   [](Context& c) {
                       const Entity entity = Support::entity<TimelinePlayer>(c, "entity");
                       // Two steps are needed: the flag records on the player that its fade was
                       // cleared, and the removal below takes off the ScreenFade that is there
                       // now.
                       changeComponent<TimelinePlayer>(c.world(), entity,
                                                       [](TimelinePlayer& player) { player.fadeCleared = true; });
                       c.world().remove<ScreenFade>(entity);
                   }),
        Support::pure("timeline.dialogue", "Timeline Dialogue", "Timeline",
                      "The conversations `entity`'s timeline started with dialogue keys: `waiting` while a key with "
                      "`wait` holds the playhead, `conversation` the entity whose conversation it waits for (else "
                      "the newest one it started), for the Dialogue nodes.",
                      {Support::dataPin("entity", T::entity, {.doc = timelineEntityDoc})},
                      {Support::dataPin("waiting", T::bool_), Support::dataPin("conversation", T::entity),
                       Support::dataPin("count", T::int_)},
                      [](Context& c) {
                          const Entity entity = Support::entity<TimelinePlayer>(c, "entity");
                          const TimelinePlayer player = *c.world().get<TimelinePlayer>(entity);
                          // Stays empty when none of the started conversations is still alive.
                          std::optional<Entity> newest;
                          int64_t count = 0;
                          // The last living entry wins, which relies on the list being in starting
                          // order. For [A, B, C] with C gone, `newest` is B and `count` is 2.
                          for (Entity started : player.dialogues)
                              if (c.world().isAlive(started)) {
                                  newest = started;
                                  ++count;
                              }
                          // The conversation being waited on takes precedence, even if a later one
                          // has started. With neither, the output is an empty value, not an
                          // entity.
                          const std::optional<Entity> conversation = player.waitingOn ? player.waitingOn : newest;
                          c.set("waiting", VisualScriptValue(player.waitingOn.has_value()));
                          c.set("conversation", conversation ? VisualScriptValue(*conversation) : VisualScriptValue());
                          c.set("count", VisualScriptValue(count));
                      }),
        linkAction("timeline.releaseDialogue", "Release Timeline Dialogue", "Timeline",
                   "Ends the conversation a `wait` dialogue key holds `entity`'s timeline for, so the timeline "
                   "carries on (as when the player finishes it); `released` is false when it isn't waiting.",
                   {Support::dataPin("entity", T::entity, {.doc = timelineEntityDoc})},
                   {Support::dataPin("released", T::bool_)},
                   [](Context& c) {
                       const Entity entity = Support::entity<TimelinePlayer>(c, "entity");
                       // Copied before the stop below, so `released` tells whether the timeline
                       // was waiting when the node ran, whatever the stop then changes.
                       const std::optional<Entity> waiting = c.world().get<TimelinePlayer>(entity)->waitingOn;
                       if (waiting)
                           if (DialogueDirector* director = dialogues(c.world())) director->stop(*waiting);
                       c.set("released", VisualScriptValue(waiting.has_value()));
                   }),
    };
}

std::vector<VisualScriptDefinitionRef> dialogueNodes() {
    return {
        linkAction("dialogue.setLayout", "Set Dialogue Layout", "Dialogue",
                   "Picks the .ui layout that shows `entity`'s conversation (`DialoguePlayer.uiLayout`; see "
                   "DialogueLayoutKeys). Empty goes back to the dialogue file's own layout, else the default box. A "
                   "conversation on screen switches at once.",
                   {Support::dataPin("entity", T::entity, {.doc = speakerEntityDoc}),
                    Support::dataPin("layout", T::asset,
                                     {.doc = "A .ui file (asset:<id> or a path under Assets/); empty: the default"})},
                   {},
                   [](Context& c) {
                       // Trimmed so that blanks count as empty, which gives up the player's own
                       // layout.
                       const std::string layout(utf8::trimmingSpacesAndTabs(c.stringInput("layout")));
                       const Entity entity = Support::entity<DialoguePlayer>(c, "entity");
                       changeComponent<DialoguePlayer>(c.world(), entity,
                                                       [&layout](DialoguePlayer& player) { player.uiLayout = layout; });
                   }),
        Support::pure("dialogue.layout", "Dialogue Layout", "Dialogue",
                      "The .ui layout `entity`'s conversation uses: the DialoguePlayer's own, else its dialogue "
                      "file's (empty: the default box).",
                      {Support::dataPin("entity", T::entity, {.doc = speakerEntityDoc})},
                      {Support::dataPin("layout", T::string), Support::dataPin("own", T::bool_)},
                      [](Context& c) {
                          const Entity entity = Support::entity<DialoguePlayer>(c, "entity");
                          // Must be a copy: get returns a temporary, and a reference to its string
                          // would dangle after this statement.
                          const std::string own = c.world().get<DialoguePlayer>(entity)->uiLayout;
                          std::string layout = own;
                          // The fallback needs a director and then a runner for this entity; if
                          // either is missing, the layout stays empty. With no own layout and a
                          // dialogue file naming "talk.ui", the outputs are "talk.ui" and false.
                          if (own.empty())
                              if (DialogueDirector* director = dialogues(c.world()))
                                  if (std::shared_ptr<DialogueRunner> runner = director->runner(entity))
                                      layout = runner->dialogue().uiLayout;
                          c.set("layout", VisualScriptValue(layout));
                          c.set("own", VisualScriptValue(!own.empty()));
                      }),
    };
}

// The order of the groups in the loop is the registration order.
std::vector<VisualScriptDefinitionRef> definitions() {
    std::vector<VisualScriptDefinitionRef> all;
    // The braces hold function pointers, so each group function must keep the same signature.
    // Calling one builds fresh definitions, which are moved out of its temporary vector.
    for (auto group : {pathFollowerNodes, navigationNodes, gameUINodes, timelineNodes, dialogueNodes})
        for (VisualScriptDefinitionRef& definition : group()) all.push_back(std::move(definition));
    return all;
}

// The callback builds the definitions when the provider runs, so calling this creates no nodes by
// itself.
void registerNodes() {
    VisualScriptNodes::addProvider("engine.builderLinks", [] { VisualScriptNodes::registerNodes(definitions()); });
}

// Needs no memory between polls, unlike the UI source, because the events are asked from the world
// each time.
void pollPathFollowers(VisualScriptRuntime& runtime) {
    World& world = runtime.world;
    // Skips the walk, and its count below, when no script could hear an event or no follower could
    // have caused one.
    if (runtime.instances.empty() || world.count<PathFollower>() == 0) return;
    ++Support::sourceCounters().storeWalks;
    // Gathered whole before anything is raised.
    const std::vector<std::pair<Entity, PathFollowerEvent>> events = pathFollowerEvents(world);
    for (const auto& [entity, event] : events) {
        // The same text serves as the output and as the value that a handler's `kind` config is
        // matched against, so the two cannot differ.
        const std::string kind(EnumText<PathFollowerEvent::Kind>::name(event.kind));
        const VSEventOutput outputs[] = {
            {"kind", kind}, {"distance", VisualScriptValue(double(event.distance))}, {"entity", entity}};
        Support::raise("pathFollower", entity, outputs, runtime, [&kind](const VSCompiledNodeView& handler) {
            return Support::nameMatches(handler.source(), kind, "kind");
        });
    }
}

// First makes sure the watch listens to the world's present layer, then takes the queued events
// and raises them. An event goes to its entity when that is alive, else just to handlers that hear
// any entity.
void pollGameUI(VisualScriptRuntime& runtime, const std::shared_ptr<GameUIWatch>& watch) {
    const std::shared_ptr<GameUILayer> current = GameUILayer::layer(runtime.world);
    // A layer that was destroyed locks to null, so this also notices a new layer that follows a
    // dead one. If both are null there is nothing to move.
    if (watch->layer.lock() != current) {
        // The old layer may still be alive after being replaced. Its listener must then be
        // removed, or it would go on filling this same queue.
        if (std::shared_ptr<GameUILayer> former = watch->layer.lock(); former && watch->listener)
            former->removeListener(*watch->listener);
        watch->layer = current;
        // Events of the former layer that were not yet raised are dropped along with it.
        watch->queued.clear();
        watch->listener.reset();
        if (current) {
            // The layer keeps the callback, so a strong reference in it would keep the watch alive
            // for as long as the layer. With a weak one, the callback does nothing once the watch
            // is gone.
            std::weak_ptr<GameUIWatch> weak = watch;
            watch->listener = current->onEvent([weak](const UIBuildEvent& event, std::optional<Entity> entity) {
                if (std::shared_ptr<GameUIWatch> live = weak.lock()) live->queued.emplace_back(event, entity);
            });
        }
    }
    if (watch->queued.empty()) return;
    // Takes the whole queue and leaves an empty one. Events that arrive while handlers run wait
    // for the next poll and cannot disturb the loop below.
    const std::vector<std::pair<UIBuildEvent, std::optional<Entity>>> taken = std::exchange(watch->queued, {});
    // Tested after the queue is taken, so events are discarded while no scripts exist instead of
    // piling up for the first one that starts.
    if (runtime.instances.empty()) return;
    std::vector<std::shared_ptr<VisualScriptInstance>> hearing;
    for (const auto& [event, entity] : taken) {
        // A widget event without a value, such as a button press, gives an empty value, and one
        // without a key gives an empty string.
        const VSEventOutput outputs[] = {
            {"event", event.name},
            {"widget", event.widget},
            {"value", event.value ? VisualScriptValue::fromJSON(*event.value) : VisualScriptValue()},
            {"key", event.key.value_or(std::string())},
            {"entity", entity ? VisualScriptValue(*entity) : VisualScriptValue()}};
        const std::string& name = event.name;
        auto named = [&name](const VSCompiledNodeView& handler) {
            return Support::nameMatches(handler.source(), name, "event");
        };
        // An entity that died after its event was queued is treated like none at all: the event
        // falls through to the handlers with anyEntity.
        if (entity && runtime.world.isAlive(*entity)) {
            Support::raise("gameUI", *entity, outputs, runtime, named);
            continue;
        }
        // The instances are gathered before raising, so the raising loop doesn't iterate
        // runtime.instances, and the shared pointers keep each one alive through its call.
        hearing.clear();
        for (const auto& [scripted, instance] : runtime.instances)
            if (instance->program && instance->program->handles("gameUI")) hearing.push_back(instance);
        // A handler without the key, or with a value that isn't a bool, counts as off. Even with
        // the flag on, its event name must still match.
        const VSEventFilter anyEntity = [&named](const VSCompiledNodeView& handler) {
            auto flag = handler.source().config.find("anyEntity");
            if (flag == handler.source().config.end()) return false;
            const bool* on = flag->second.asBool();
            return on && *on && named(handler);
        };
        for (const std::shared_ptr<VisualScriptInstance>& instance : hearing)
            runtime.raise("gameUI", *instance, outputs, anyEntity);
    }
}

void addEventSource(VisualScriptRuntime& runtime) {
    runtime.addEventSource("engine.pathFollower", pollPathFollowers);
    // One watch per call, so each runtime gets its own queue and listener. The callback's capture
    // is the strong reference that lasts, so the watch lives as long as the source does.
    auto watch = std::make_shared<GameUIWatch>();
    runtime.addEventSource("engine.gameUI", [watch](VisualScriptRuntime& polled) { pollGameUI(polled, watch); });
}

} // namespace quarn::VisualScriptBuilderLinkNodes
