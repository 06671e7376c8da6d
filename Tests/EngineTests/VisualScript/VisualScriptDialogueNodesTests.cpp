/*
 * Plays a fixture conversation through the dialogue director and checks what listening scripts
 * hear of it and how nodes steer it. The director changes state at once, while scripts learn of
 * the change at the next poll, which a runtime update normally makes. A watch remembers what has
 * been raised so that nothing is repeated; some tests poll with a watch of their own beside the
 * runtime's. The fixture works on a copy of the dialogue in a temporary project, so a test can
 * rewrite it freely.
 */
#include "EngineTests/VisualScript/EngineScriptSupport.h"

#include "Engine/VisualScript/VisualScriptDialogueNodes.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineScene/World/Name.h"
#include "Support/TestSupport.h"

#include <filesystem>
#include <limits>

using namespace quarn;
using namespace quarn::enginescripttest;

namespace {

namespace TalkNodes = VisualScriptDialogueNodes;

/// The guard's conversation: the line "Halt!", the event "alarm", then a
/// choice of two options that ends it.
class DialogueScriptWorld : public EngineScriptWorld {
protected:
    void SetUp() override {
        EngineScriptWorld::SetUp();
        const std::filesystem::path fixture =
            std::filesystem::path(QUARN_FIXTURES_DIR) / "VisualScripts" / "guard" / "Assets" / "Dialogue" / "guard.dialogue";
        // The copy has to be in place before the refresh below, which is what lets the database
        // find it.
        test::writeText(project.root / "Assets" / "Dialogue" / "guard.dialogue", test::readText(fixture));
        db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
        // The director gets a getter, not the database itself, so the member is read when the
        // getter is called.
        director = addDialogueSystem(world, [this] { return db; });
    }
    void TearDown() override {
        // A test may have removed the system already, so this has to cope with a world without
        // one.
        removeDialogueSystem(world);
        EngineScriptWorld::TearDown();
    }
    Entity guard(const std::string& key, const VisualScriptGraph& graph) {
        const Entity entity = scripted(key, graph);
        world.add(Name("Guard"), entity);
        // The conversation stays idle until a test or a node starts it.
        world.add(DialoguePlayer("Dialogue/guard.dialogue", "", false, ""), entity);
        return entity;
    }

    // Has to stay above the project, which is created inside this folder: members are initialised
    // in the order they are declared and destroyed in reverse.
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db;
    std::shared_ptr<DialogueDirector> director;
};

/// Marks every line, choice, event and end of the script's conversation.
VisualScriptGraph listenerGraph() {
    ScriptGraph g;
    // Joins speaker and text, so the first line is marked as "line=Guard: Halt!".
    g.add("line", "event.dialogueLine").add("lineText", "string.format", {}, {{"format", JSONValue("{a}: {b}")}});
    g.add("lineMark", "t.mark", {{"tag", JSONValue("line")}}).chain({"line", "lineMark"});
    g.link("line.speaker", "lineText.a").link("line.text", "lineText.b").link("lineText.text", "lineMark.text");
    // Marks the number of options rather than their texts, so the guard's two options show as
    // "choices=2".
    g.add("choices", "event.dialogueChoices").add("count", "array.length");
    g.add("choicesMark", "t.mark", {{"tag", JSONValue("choices")}}).chain({"choices", "choicesMark"});
    g.link("choices.options", "count.array").link("count.length", "choicesMark.text");
    // Takes "level" out of the event's arguments, so the mark reads "alarm=2" only if they arrive
    // as a map.
    g.add("event", "event.dialogueEvent").add("level", "map.get", {}, {{"key", JSONValue("level")}});
    g.add("eventMark", "t.mark", {{"tag", JSONValue("alarm")}}).chain({"event", "eventMark"});
    g.link("event.args", "level.map").link("level.value", "eventMark.text");
    g.add("ended", "event.dialogueEnded").add("endedMark", "t.mark", {{"tag", JSONValue("ended")}});
    g.chain({"ended", "endedMark"});
    return g.graph;
}

} // namespace

TEST(VisualScriptDialogueValues, WholeNumbersBelowATrillionTimesAThousandReadAsInts) {
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers become ints while their size is below 1e15: 3.0 reads as 3, but 1e15 itself
    // stays a float, as do 2.5 and infinity.
    const std::vector<std::pair<DialogueValue, VisualScriptValue>> cases{
        {DialogueValue(3.0), VisualScriptValue(3)},          {DialogueValue(-4.0), VisualScriptValue(-4)},
        {DialogueValue(2.5), VisualScriptValue(2.5)},        {DialogueValue(1e15), VisualScriptValue(1e15)},
        {DialogueValue(inf), VisualScriptValue(inf)},        {DialogueValue(true), VisualScriptValue(true)},
        {DialogueValue("gate"), VisualScriptValue("gate")},
    };
    for (const auto& [dialogue, script] : cases) {
        const VisualScriptValue read = TalkNodes::value(dialogue);
        EXPECT_EQ(read, script) << dialogue.description();
        // The kind is compared as well, so a 3 read as a float can't pass merely by being
        // numerically equal.
        EXPECT_EQ(read.kind(), script.kind()) << dialogue.description();
    }
}

TEST_F(DialogueScriptWorld, EventsComeBeforeLinesAndEachStateIsRaisedOnce) {
    const Entity entity = guard("guard", listenerGraph());
    // An idle conversation raises nothing, not even an end.
    runtime->update();
    EXPECT_TRUE(marks.empty());

    ASSERT_TRUE(director->start(entity));
    runtime->update();
    // The second update finds the same line still showing and must add no mark.
    runtime->update();
    EXPECT_EQ(marks, std::vector<std::string>{"line=Guard: Halt!"});

    marks.clear();
    // A single step runs past the event and stops at the choice, so one poll finds both and has to
    // put the event first.
    director->runner(entity)->advance();
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"alarm=2", "choices=2"}));

    // Stopping what shows raises the end on the next poll.
    marks.clear();
    director->stop(entity);
    runtime->update();
    runtime->update();
    EXPECT_EQ(marks, std::vector<std::string>{"ended"});
}

TEST_F(DialogueScriptWorld, ANewDirectorIsWatchedAfreshAndAGoneWatchHearsNothing) {
    const Entity entity = guard("guard", listenerGraph());
    director->start(entity);
    runtime->update();
    // The new director shows the same line for the same entity. A watch that compared just those
    // would stay silent, so it must also notice that the director has changed.
    director = addDialogueSystem(world, [this] { return db; });
    director->start(entity);
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"line=Guard: Halt!", "line=Guard: Halt!"}));

    auto watch = std::make_shared<TalkNodes::Watch>();
    TalkNodes::poll(*runtime, watch);
    // Polling has registered a listener with the director, without which the rest of this test
    // would prove nothing.
    ASSERT_TRUE(watch->listener);
    watch.reset();
    // This step passes the alarm event, which the director tells its listeners. The listener
    // outlives the watch, so it can't rely on the watch being there; getting past this call is the
    // whole check.
    director->runner(entity)->advance();
    SUCCEED() << "the director told a listener whose watch is gone";
}

TEST_F(DialogueScriptWorld, NodesActOnTheConversationAndReportWhatIsMissing) {
    ScriptGraph g;
    g.add("start", "event.start").add("begin", "dialogue.start").add("active", "t.mark", {{"tag", JSONValue("active")}});
    // Option 5 of a two-option choice is refused with chosen=false, and the chain carries on
    // instead of failing.
    g.add("advance", "dialogue.advance").add("pick", "dialogue.choose", {}, {{"option", JSONValue(5)}});
    g.add("chosen", "t.mark", {{"tag", JSONValue("chosen")}});
    g.add("state", "dialogue.state").add("stateMark", "t.mark", {{"tag", JSONValue("prompt")}});
    // With no entity wired, the node reads the shared variable. The second one below is wired to
    // the script's own entity and reads that conversation's value, hence 7 against 3.
    g.add("shared", "dialogue.getVariable", {}, {{"name", JSONValue("coins")}});
    g.add("sharedMark", "t.mark", {{"tag", JSONValue("shared")}});
    g.add("self", "world.self").add("own", "dialogue.getVariable", {}, {{"name", JSONValue("coins")}});
    g.add("ownMark", "t.mark", {{"tag", JSONValue("own")}});
    g.chain({"start", "begin", "active", "advance", "pick", "chosen", "stateMark", "sharedMark", "ownMark"});
    g.link("begin.active", "active.text").link("pick.chosen", "chosen.text").link("state.text", "stateMark.text");
    g.link("shared.value", "sharedMark.text").link("self.entity", "own.entity").link("own.value", "ownMark.text");
    const Entity entity = guard("guard", g.graph);
    // Reset silently, the conversation's own value parts from the shared one.
    director->setVariable("coins", DialogueValue(7));
    director->runner(entity)->resetVariables();
    ASSERT_EQ(director->runner(entity)->variable("coins"), DialogueValue(3.0));
    runtime->update();
    EXPECT_EQ(marks, (std::vector<std::string>{"active=true", "chosen=false", "prompt=Who goes there?", "shared=7",
                                               "own=3"}));

    // Unwired on an entity without a player: the conversation on screen.
    scripted("bystander", startGraph("dialogue.stop"));
    ScriptGraph wired;
    wired.add("start", "event.start").add("self", "world.self").add("stop", "dialogue.stop").chain({"start", "stop"});
    wired.link("self.entity", "stop.entity");
    scripted("wired", wired.graph);
    const Entity lost = scripted("lost", startGraph("dialogue.advance"));
    // This entity does have a player, but its file doesn't exist, which must give a different
    // message from having no player.
    world.add(DialoguePlayer("Dialogue/missing.dialogue", "", false, ""), lost);
    runtime->update();
    EXPECT_TRUE(director->runner(entity)->isIdle());
    EXPECT_TRUE(reported("the entity has no DialoguePlayer"));
    EXPECT_TRUE(reported("the DialoguePlayer's dialogue can't be read"));

    removeDialogueSystem(world);
    scripted("alone", startGraph("dialogue.advance"));
    runtime->update();
    EXPECT_TRUE(reported("no dialogue system is running"));
}

TEST_F(DialogueScriptWorld, SetVariableStoresNumbersAsNumbersAndOtherValuesAsText) {
    ScriptGraph g;
    g.add("start", "event.start").add("count", "dialogue.setVariable", {}, {{"name", JSONValue("coins")}, {"value", JSONValue(7)}});
    g.add("self", "world.self").add("who", "dialogue.setVariable", {}, {{"name", JSONValue("who")}});
    // An entity is neither a number nor a text, so it shows what happens to other kinds of value:
    // the dialogue stores its text form.
    g.chain({"start", "count", "who"}).link("self.entity", "who.value");
    const Entity entity = guard("guard", g.graph);
    runtime->update();
    // The integer 7 goes in and a floating-point 7.0 comes out. No conversation was started, so
    // the values are read from the director's shared variables.
    EXPECT_EQ(director->variable("coins"), DialogueValue(7.0));
    EXPECT_EQ(director->variable("who"), DialogueValue(VisualScriptValue(entity).asString()));
}

TEST_F(DialogueScriptWorld, ASettledPollSkipsItsWalkYetSeesEveryLaterChange) {
    const Entity first = guard("guard", listenerGraph());
    director->start(first);
    // The runtime's own poll hears it too; from here this test's watch polls.
    runtime->update();
    marks.clear();
    auto watch = std::make_shared<TalkNodes::Watch>();
    TalkNodes::poll(*runtime, watch);
    ASSERT_TRUE(watch->settled);
    // A new watch has no memory of what the runtime's watch raised, so the line comes once more.
    EXPECT_EQ(marks, std::vector<std::string>{"line=Guard: Halt!"});

    // Each change after a settled poll, what the next poll raises and how
    // many conversations it then keeps.
    const std::filesystem::path asset = project.root / "Assets" / "Dialogue" / "guard.dialogue";
    const std::string text = test::readText(asset);
    // Declared outside the table because the lambdas share it: one step fills it in and the last
    // one despawns it. The steps build on each other and must run in this order.
    Entity second;
    struct Change {
        std::string raised;
        size_t kept;
        std::function<void()> make;
    };
    const std::vector<Change> changes{
        {"alarm=2 choices=2", 1, [&] { director->runner(first)->advance(); }},
        {"line=Guard: Halt!", 2,
         [&] {
             second = guard("second", listenerGraph());
             director->start(second);
             // Starts the second script so that it can hear events. The line this update raises is
             // wiped before the test's own poll, which must raise it again for its own watch.
             runtime->update();
         }},
        {"ended", 2, [&] { director->stop(first); }},
        {"line=Guard: Stop!", 2,
         [&] {
             std::string changed = text;
             changed.replace(changed.find("Halt!"), 5, "Stop!");
             test::writeText(asset, changed);
             // After the refresh, the second conversation shows its first line with new text, and
             // that counts as a new line. The first has been stopped and stays silent.
             db->refresh();
         }},
        {"", 1, [&] { world.despawn(second); }},
    };
    for (const Change& change : changes) {
        change.make();
        // Cleared after the change rather than before it, because a change may update the runtime
        // and leave marks of its own.
        marks.clear();
        TalkNodes::poll(*runtime, watch);
        std::string seen;
        for (const std::string& mark : marks) seen += (seen.empty() ? "" : " ") + mark;
        EXPECT_EQ(seen, change.raised);
        EXPECT_EQ(watch->states.size(), change.kept) << change.raised;
        // Nothing more until the next change.
        marks.clear();
        TalkNodes::poll(*runtime, watch);
        TalkNodes::poll(*runtime, watch);
        // Looked at after two quiet polls, so the watch has had time to settle again; being
        // settled must not hide the next change in the table.
        EXPECT_TRUE(watch->settled) << change.raised;
        EXPECT_TRUE(marks.empty()) << change.raised;
    }
}
