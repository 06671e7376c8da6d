/*
 * Builds the timeline nodes and feeds what timeline players report back to scripts as events. An
 * action node finds an entity holding a TimelinePlayer and calls a request method on it through
 * World::modify; the state node only reads the component. In the other direction, poll copies the
 * fired keys and the finished flag out of the players, then raises them through the support
 * library. Nothing is stored between calls: the state lives in the player components and in the
 * runtime passed in. The pin and event names are plain strings, so a definition, its callback and
 * poll must spell them alike.
 */
#include "Engine/VisualScript/VisualScriptTimelineNodes.h"

#include "EngineAssets/VisualScript/VisualScriptActionNode.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"

#include <cmath>
#include <utility>

namespace quarn::VisualScriptTimelineNodes {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

// Shared by the nodes that need an existing player. The callbacks read the pin back by the name
// "entity"; "timeline.play" declares its own version because it can also add a player.
VisualScriptPin playerPin() {
    return Support::dataPin("entity", T::entity,
                            {.doc = "The entity with the TimelinePlayer (unconnected: this entity or a child)"});
}

// Fixes the category to "Timeline" and passes an empty output list, so an action made here can
// report a problem only by throwing.
VisualScriptDefinitionRef timelineAction(std::string id, std::string title, std::string doc,
                                         std::vector<VisualScriptPin> inputs, std::function<void(Context&)> run) {
    return visualScriptAction({std::move(id), std::move(title), "Timeline", std::move(doc)}, std::move(inputs), {},
                              std::move(run));
}

// A copy of what one player reported, taken while the world is being walked. Events are raised
// from these copies after the walk, so a script that adds or removes players does not disturb the
// iteration.
struct TimelineRecord {
    Entity entity;
    std::vector<TimelineFiredEvent> events;
    bool finished = false;
};

} // namespace

std::vector<VisualScriptDefinitionRef> definitions() {
    // Makes an action that takes only the entity and calls one TimelinePlayer method without
    // arguments. The method pointer is captured by value, because the callback outlives this
    // function.
    auto control = [](std::string id, std::string title, std::string doc, void (TimelinePlayer::*request)()) {
        return timelineAction(std::move(id), std::move(title), std::move(doc), {playerPin()}, [request](Context& c) {
            const Entity found = Support::entity<TimelinePlayer>(c, "entity");
            c.world().modify<TimelinePlayer>(found, [request](TimelinePlayer& p) { (p.*request)(); });
        });
    };
    // Copied into both event definitions, so the option has the same name and text in each.
    const VisualScriptConfigKey anyEntity{
        .name = "anyEntity",
        .type = T::bool_,
        .doc = "Hear every entity's events (default: only this entity's and its children's)"};
    return {
        timelineAction(
            "timeline.play", "Play Timeline",
            "Plays `entity`'s TimelinePlayer (from the start when stopped or finished, or always with `restart`). "
            "With `timeline` (a .timeline file) it plays that one, adding a TimelinePlayer to the entity if it has "
            "none. Applies on the timeline system's next update.",
            {Support::dataPin("entity", T::entity,
                              {.doc = "Unconnected: this entity (or a child with a TimelinePlayer)"}),
             Support::dataPin("timeline", T::asset,
                              {.doc = "Optional: the .timeline to play (asset:<id> or a path under Assets/)"}),
             Support::dataPin("restart", T::bool_)},
            [](Context& c) {
                // Trimmed so that a pin holding only spaces counts as no timeline given.
                const std::string timeline(utf8::trimmingWhiteSpace(c.stringInput("timeline")));
                const bool restart = c.boolInput("restart");
                // The starting entity is kept apart from the search result: an existing player may
                // be found on another entity, such as a child, but a new one is added to this
                // entity itself.
                const Entity start = c.liveEntity("entity");
                World& world = c.world();
                std::optional<Entity> found = Support::find<TimelinePlayer>(start, world);
                if (!found) {
                    // With neither a player nor a path there is nothing to play, so this throws
                    // before the world is touched.
                    if (timeline.empty())
                        throw VisualScriptError("the entity has no TimelinePlayer (give `timeline` to add one)");
                    TimelinePlayer player(timeline, false, 1, false);
                    // Requested before the component is moved into the world, so the player
                    // arrives there with its play request already made.
                    player.play(0);
                    world.add(std::move(player), start);
                    return;
                }
                world.modify<TimelinePlayer>(*found, [&](TimelinePlayer& p) {
                    // No path, or the path already set, keeps the current timeline. If the player
                    // holds "a.timeline" and gets it again, play receives 0 with `restart` and
                    // nullopt without, which leaves the starting point to the player.
                    if (timeline.empty() || timeline == p.timeline) {
                        p.play(restart ? std::optional<float>(0) : std::nullopt);
                    } else {
                        // Another timeline starts from 0 whatever `restart` says, since the old
                        // playhead belongs to the old timeline.
                        p.timeline = timeline;
                        p.play(0);
                    }
                });
            }),
        control("timeline.pause", "Pause Timeline", "Freezes `entity`'s timeline where it is (the scene stays posed).",
                &TimelinePlayer::pause),
        control("timeline.resume", "Resume Timeline", "Carries on a paused timeline.", &TimelinePlayer::resume),
        control("timeline.stop", "Stop Timeline",
                "Stops `entity`'s timeline, removing the sounds and effects it started.", &TimelinePlayer::stop),
        control("timeline.skip", "Skip Timeline",
                "Jumps to the end, firing the event keys not reached yet (only for skippable timelines).",
                &TimelinePlayer::skip),
        timelineAction("timeline.seek", "Seek Timeline",
                       "Moves `entity`'s playhead to `time` seconds without firing the keys in between.",
                       {playerPin(), Support::dataPin("time", T::float_)},
                       [](Context& c) {
                           // For example -2, NaN and infinity all become 0, while 3.5 is kept. The
                           // isfinite test is needed as well because NaN <= 0 is false. No upper
                           // limit is applied here.
                           float time = c.floatInput("time");
                           // A time that is not finite would reach the playhead; it counts as the start.
                           if (!std::isfinite(time) || time <= 0) time = 0;
                           const Entity found = Support::entity<TimelinePlayer>(c, "entity");
                           c.world().modify<TimelinePlayer>(found, [time](TimelinePlayer& p) { p.seek(time); });
                       }),
        Support::pure("timeline.state", "Timeline State", "Timeline",
                      "`entity`'s timeline: seconds in, its state (stopped, playing, paused, finished) and whether "
                      "it plays.",
                      {playerPin()},
                      {Support::dataPin("time", T::float_), Support::dataPin("state", T::string),
                       Support::dataPin("playing", T::bool_)},
                      [](Context& c) {
                          const Entity found = Support::entity<TimelinePlayer>(c, "entity");
                          // The dereference relies on the entity just returned holding a
                          // TimelinePlayer. The reference points into the world's storage, so it
                          // is used only within this callback, which changes nothing in the world.
                          const TimelinePlayer& player = *c.world().find<TimelinePlayer>(found);
                          c.set("time", VisualScriptValue(double(player.time)));
                          c.set("state", VisualScriptValue(EnumText<TimelinePlaybackState>::name(player.state)));
                          c.set("playing", VisualScriptValue(player.isPlaying()));
                      }),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"event.timelineEvent", "On Timeline Event", "Events",
                                              "Runs when this entity's timeline passes an event key (config name; "
                                              "empty: any), with the key's value, time and track."},
            K::event,
            std::vector<VisualScriptConfigKey>{
                {.name = "name", .type = T::string, .doc = "The event key's name (empty: any)"}, anyEntity},
            std::string("timelineEvent"), std::vector<VisualScriptPin>{},
            std::vector<VisualScriptPin>{Support::dataPin("name", T::string), Support::dataPin("value", T::string),
                                         Support::dataPin("time", T::float_), Support::dataPin("track", T::string),
                                         Support::dataPin("entity", T::entity)}),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"event.timelineFinished", "On Timeline Finished", "Events",
                                              "Runs when this entity's timeline reaches its end (or is skipped "
                                              "there)."},
            K::event, std::vector<VisualScriptConfigKey>{anyEntity}, std::string("timelineFinished"),
            std::vector<VisualScriptPin>{}, std::vector<VisualScriptPin>{Support::dataPin("entity", T::entity)}),
    };
}

void registerNodes() {
    // The definitions are built when the provider runs, not when it is added.
    VisualScriptNodes::addProvider("engine.timeline", [] { VisualScriptNodes::registerNodes(definitions()); });
}

void poll(VisualScriptRuntime& runtime) {
    World& world = runtime.world;
    // Leaves before the walk when no script could hear or no player exists, so storeWalks counts
    // only walks really made.
    if (runtime.instances.empty() || world.count<TimelinePlayer>() == 0) return;
    ++Support::sourceCounters().storeWalks;
    std::vector<TimelineRecord> records;
    world.query<TimelinePlayer>([&](Entity entity, const TimelinePlayer& player) {
        // Players with nothing to report are left out, so their event lists are not copied.
        if (!player.events.empty() || player.didFinish) records.push_back({entity, player.events, player.didFinish});
    });
    // A player that fired two keys and finished in one step gives two "timelineEvent" raises in
    // list order, then one "timelineFinished".
    for (const TimelineRecord& record : records) {
        for (const TimelineFiredEvent& fired : record.events) {
            const VSEventOutput outputs[] = {{"name", fired.name},
                                             {"value", fired.value},
                                             {"time", double(fired.time)},
                                             {"track", fired.track},
                                             {"entity", record.entity}};
            // The filter runs against a handler node and compares its "name" setting with the
            // fired key. Which entities' scripts are considered is left to raise, which gets the
            // player's entity. `fired` refers into `records`, which stays unchanged throughout the
            // loop.
            Support::raise("timelineEvent", record.entity, outputs, runtime, [&fired](const VSCompiledNodeView& view) {
                return Support::nameMatches(view.source(), fired.name, "name");
            });
        }
        if (record.finished) {
            const VSEventOutput outputs[] = {{"entity", record.entity}};
            // No filter here, because this event has no name setting to compare.
            Support::raise("timelineFinished", record.entity, outputs, runtime);
        }
    }
}

// Sources belong to one runtime, so this is needed for each runtime that should hear timelines,
// apart from registering the nodes.
void addEventSource(VisualScriptRuntime& runtime) { runtime.addEventSource("engine.timeline", poll); }

} // namespace quarn::VisualScriptTimelineNodes
