/*
 * Tests the timeline nodes from both sides: what they ask of a TimelinePlayer, and what a player's
 * keys and end raise in scripts. A node does not move the player itself; it leaves a request on
 * the component, which the system from addTimelinePlayers acts on during world.update(). Tests
 * that call only runtime->update() can therefore read the request as it was left. The two tests
 * with a playing timeline add that system first and remove it at the end.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "Engine/VisualScript/VisualScriptTimelineNodes.h"
#include "EngineRendering/TimelinePlayer/TimelineAssetSource.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/World/Name.h"

#include <limits>

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

using TimelineRequest = TimelinePlayer::Request;

TimelineKey timelineCue(float time, std::string name, std::string value) {
    TimelineKey key;
    key.time = time;
    key.name = std::move(name);
    key.value = std::move(value);
    return key;
}

/// One second with the keys "open" and "close".
Timeline twoCues() {
    // The keys at 0.2 and 0.5 both lie inside the length, so playing or skipping through it fires
    // open before close.
    return Timeline(1, false, true, false,
                    {TimelineTrack("cues", TimelineTrackKind::event, "", "", false,
                                   {timelineCue(0.2f, "open", "gate"), timelineCue(0.5f, "close", "gate")})});
}

/// Handlers of the custom events "add", "same", "again" and "other", each
/// playing a timeline on the script's own entity.
VisualScriptGraph playGraph() {
    ScriptGraph g;
    // "same" differs from "add" only by spaces around the name, and "again" names no timeline but
    // asks for a restart.
    const std::vector<std::tuple<std::string, std::string, bool>> plays{
        {"add", "cue", false}, {"same", " cue ", false}, {"again", "", true}, {"other", "other", false}};
    for (const auto& [name, timeline, restart] : plays) {
        g.add("on" + name, "event.custom", {{"name", JSONValue(name)}});
        g.add("play" + name, "timeline.play", {},
              {{"timeline", JSONValue(timeline)}, {"restart", JSONValue(restart)}});
        g.chain({"on" + name, "play" + name});
    }
    return g.graph;
}

} // namespace

TEST_F(EngineScriptWorld, PlayAddsAPlayerSwitchesTimelinesAndCarriesOnTheSameOne) {
    std::shared_ptr<TimelinePlayerSystem> system =
        addTimelinePlayers(world, TimelineAssetSource::fixed({{"cue", twoCues()}, {"other", twoCues()}}));
    const Entity stage = scripted("stage", playGraph());
    // The scripts get one update before the first event is sent to them.
    runtime->update();
    auto send = [&](const std::string& name) { runtime->send(name, stage, VisualScriptValue(), stage); };

    send("add");
    ASSERT_TRUE(world.has<TimelinePlayer>(stage));
    // A player added by the node starts at 0, although restart is false.
    EXPECT_EQ(world.get<TimelinePlayer>(stage)->request, (TimelineRequest{TimelineRequest::Kind::play, 0.0f}));
    // Lets the system take up the request; 0.3 of a one-second timeline leaves it still playing,
    // with a time above 0.
    world.update(0.3);
    EXPECT_TRUE(world.get<TimelinePlayer>(stage)->isPlaying());
    const float played = world.get<TimelinePlayer>(stage)->time;
    EXPECT_GT(played, 0);

    // The same text, spaces aside, carries on from where it is.
    send("same");
    // An empty time means that the player keeps its position instead of jumping.
    EXPECT_EQ(world.get<TimelinePlayer>(stage)->request, (TimelineRequest{TimelineRequest::Kind::play, std::nullopt}));
    send("again");
    // With no name given the node keeps the current timeline, and restart sets the time to 0.
    EXPECT_EQ(world.get<TimelinePlayer>(stage)->request, (TimelineRequest{TimelineRequest::Kind::play, 0.0f}));
    // No world update lies between these sends, so each request simply replaces the one before it.
    send("other");
    EXPECT_EQ(world.get<TimelinePlayer>(stage)->timeline, "other");
    // A different timeline starts at 0 even without restart, since the old position belongs to the
    // other one.
    EXPECT_EQ(world.get<TimelinePlayer>(stage)->request, (TimelineRequest{TimelineRequest::Kind::play, 0.0f}));
    EXPECT_TRUE(runtime->errors.empty());
    system->remove();
}

TEST_F(EngineScriptWorld, ControlsLeaveTheirRequestOnTheFirstPlayerBelow) {
    struct Case {
        std::string type;
        std::map<std::string, JSONValue, std::less<>> inputs;
        TimelineRequest request;
    };
    // The seek to 1.5 is passed on as given, while -2 is raised to 0.
    const std::vector<Case> cases{
        {"timeline.pause", {}, {TimelineRequest::Kind::pause, std::nullopt}},
        {"timeline.resume", {}, {TimelineRequest::Kind::resume, std::nullopt}},
        {"timeline.stop", {}, {TimelineRequest::Kind::stop, std::nullopt}},
        {"timeline.skip", {}, {TimelineRequest::Kind::skip, std::nullopt}},
        {"timeline.seek", {{"time", JSONValue(1.5)}}, {TimelineRequest::Kind::seek, 1.5f}},
        {"timeline.seek", {{"time", JSONValue(-2.0)}}, {TimelineRequest::Kind::seek, 0.0f}},
    };
    std::vector<Entity> players;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Entity owner = scripted("case" + std::to_string(i), startGraph(cases[i].type, cases[i].inputs));
        players.push_back(world.spawn(TimelinePlayer("cue", false, 1, false)));
        // The player hangs below the scripted entity, so the node has to find it among the
        // children.
        world.setParent(players.back(), owner);
    }
    runtime->update();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(world.get<TimelinePlayer>(players[i])->request, cases[i].request) << cases[i].type << " " << i;
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "done"), int64_t(cases.size()));
}

TEST_F(EngineScriptWorld, ANonFiniteSeekGoesToTheStart) {
    VisualScriptNodes::registerNode(scripttest::node(
        "t.inf", VisualScriptNodeKind::pure, {}, {scripttest::pin("value", VisualScriptType::float_)},
        [](VisualScriptNodeContext& c) {
            c.set("value", VisualScriptValue(std::numeric_limits<double>::infinity()));
            return VisualScriptFlow::next();
        }));
    ScriptGraph g;
    g.add("start", "event.start").add("inf", "t.inf").add("seek", "timeline.seek").chain({"start", "seek"});
    g.link("inf.value", "seek.time");
    const Entity owner = scripted("seek", g.graph);
    world.add(TimelinePlayer("cue", false, 1, false), owner);
    runtime->update();
    // Infinity falls back to 0 rather than to the end of the timeline.
    EXPECT_EQ(world.get<TimelinePlayer>(owner)->request, (TimelineRequest{TimelineRequest::Kind::seek, 0.0f}));
}

TEST_F(EngineScriptWorld, TimelineNodesReportMissingPlayersAndReadState) {
    ScriptGraph state;
    state.add("start", "event.start").add("state", "timeline.state");
    state.add("mark", "t.mark", {{"tag", JSONValue("state")}}).add("playing", "t.mark", {{"tag", JSONValue("playing")}});
    // Both marks read the same pure node, one for its state as text and one for its playing flag.
    state.chain({"start", "mark", "playing"}).link("state.state", "mark.text").link("state.playing", "playing.text");
    world.add(TimelinePlayer("cue", false, 1, false), scripted("idle", state.graph));
    world.add(Name("Bare"), scripted("bare", startGraph("timeline.pause")));
    // A name of spaces counts as no name, and with no player on the entity there is nothing to
    // fall back on, which gets a message of its own.
    scripted("blank", startGraph("timeline.play", {{"timeline", JSONValue("  ")}}));
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"state=stopped", "playing=false"}));
    EXPECT_TRUE(reported("Bare has no TimelinePlayer"));
    EXPECT_TRUE(reported("the entity has no TimelinePlayer (give `timeline` to add one)"));
}

TEST_F(EngineScriptWorld, TheSourceRaisesKeysInFiringOrderBeforeTheEnd) {
    std::shared_ptr<TimelinePlayerSystem> system = addTimelinePlayers(world, TimelineAssetSource::fixed({{"cue", twoCues()}}));
    ScriptGraph own;
    own.add("key", "event.timelineEvent").add("fmt", "string.format", {}, {{"format", JSONValue("{a}:{b}")}});
    own.add("keyMark", "t.mark", {{"tag", JSONValue("key")}}).chain({"key", "keyMark"});
    own.link("key.name", "fmt.a").link("key.value", "fmt.b").link("fmt.text", "keyMark.text");
    own.add("end", "event.timelineFinished").add("endMark", "t.mark", {{"tag", JSONValue("finished")}});
    own.chain({"end", "endMark"});
    const Entity stage = scripted("stage", own.graph);
    world.add(TimelinePlayer("cue", true, 1, false), stage);
    // Listens from an unrelated entity, with anyEntity and a name filter, so it should hear close
    // but not open.
    scripted("far", handlerGraph("event.timelineEvent", {{"name", JSONValue("close")}, {"anyEntity", JSONValue(true)}},
                                 "far", "name"));
    // Has neither anyEntity nor a tie to the stage, so it must leave no mark.
    scripted("deaf", handlerGraph("event.timelineEvent", {}, "deaf", "name"));

    // Gets the player going before the skip is requested.
    world.update(0.05);
    // A skip fires both keys and finishes within one step.
    world.modify<TimelinePlayer>(stage, [](TimelinePlayer& p) { p.skip(); });
    world.update(0.05);
    ASSERT_TRUE(marks.empty()) << "scripts run before the step that fires";
    // The keys fired at the end of the previous update are still waiting and reach the scripts
    // now, one update later.
    world.update(0.05);
    // One key goes to all its listeners before the next is raised, so far=close comes between the
    // second key and the end.
    EXPECT_EQ(marks, (std::vector<std::string>{"key=open:gate", "key=close:gate", "far=close", "finished"}));
    system->remove();
}

TEST_F(EngineScriptWorld, TheTimelineSourceDoesNoWorkWithoutScripts) {
    // The mirror image of the sprite test: here a player exists but no script listens, and the
    // store must still not be walked.
    world.spawn(TimelinePlayer("cue", false, 1, false));
    runtime->update();
    EXPECT_EQ(VisualScriptEngineSupport::sourceCounters().storeWalks, 0);
}
