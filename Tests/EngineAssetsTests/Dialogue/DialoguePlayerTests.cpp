/*
 * Follows dialogues as they play in a world: entities carry a component that names a dialogue, a
 * system run each frame gives them runners, and a director starts conversations, shares variables
 * and tells a presenter what to show. The tests step frames by hand and read the outcome from a
 * presenter that records its calls. They pin down what happens when a file changes or stops
 * decoding, when the component is edited or removed, when a second system takes over and when the
 * world is destroyed first. The last test plays from an asset pack in place of a project folder.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialogueImporter.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace dialogue_player_test {

namespace fs = std::filesystem;

// The first node is the start. From "a" the conversation passes the event node "e" to "b", which
// has no next and ends it; "late" is reached only by starting there. "gold" is declared without a
// value, so the first line reads "Hello 0".
const char* greeting = R"({"uiLayout": "UI/own.ui",
  "variables": [{"name": "gold", "type": "number"}],
  "nodes": [{"id": "a", "text": "Hello {gold}", "next": "e"},
            {"id": "e", "type": "event", "event": "wave", "args": {"hand": "left"}, "next": "b"},
            {"id": "b", "text": "Bye"},
            {"id": "late", "text": "Late"}]})";
// Declares no variables and names no layout, so it also serves as the dialogue that doesn't know
// "gold".
const char* plain = R"({"nodes": [{"id": "x", "text": "X"}]})";

/// Every call, with what it showed then.
struct RecordingPresenter : DialoguePresenter {
    struct Call {
        std::shared_ptr<DialogueRunner> runner;
        std::string layout;
        std::string text;
    };
    std::vector<Call> calls;

    // The marker text keeps a call without a layout apart from one whose layout is empty.
    void present(const std::shared_ptr<DialogueRunner>& runner) override { present(runner, "(no layout)"); }
    void present(const std::shared_ptr<DialogueRunner>& runner, const std::string& layout) override {
        // The text is copied because the runner is shared and moves on after the call. A null
        // runner, or one that isn't at a line, is recorded with an empty text.
        std::string text;
        if (runner && runner->line()) text = runner->line()->text;
        calls.push_back({runner, layout, text});
    }
    // Needs at least one recorded call, since back() on an empty vector is undefined.
    const Call& last() const { return calls.back(); }
};

// The order of the members matters: the project is created inside the temporary folder, and assets
// is derived from the project's root.
struct Stage {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path assets = project.root / "Assets";
    std::shared_ptr<AssetDatabase> db;
    World world;
    std::shared_ptr<DialogueDirector> director;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();

    // The files are written before the first refresh, so both dialogues are known before a test
    // begins.
    Stage() {
        test::writeText(assets / "Dialogue" / "greeting.dialogue", greeting);
        test::writeText(assets / "Dialogue" / "plain.dialogue", plain);
        db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
        // The function captures this, so a Stage has to stay where it was built for as long as the
        // director may call it.
        director = addDialogueSystem(world, [this] { return db; });
        director->setPresenter(presenter);
        // Drops whatever attaching the presenter recorded, so a test sees only the calls it
        // causes.
        presenter->calls.clear();
    }
    void frame() { world.update(1.0 / 60.0); }
    // The refresh makes the database notice the new contents. The director reacts only on the
    // following frame, so a test calls frame() before it looks.
    void edit(const std::string& path, const std::string& text) {
        test::writeText(assets / path, text);
        db->refresh();
    }
};

// Showing a line again after a reload adds another entry, so this count reveals a reload that
// shouldn't have happened.
std::size_t lines(const DialogueRunner& runner) {
    return std::size_t(std::count_if(runner.history().begin(), runner.history().end(), [](const auto& e) {
        return std::holds_alternative<DialogueLine>(e.value);
    }));
}

// Tells a conversation that ran to its end from one that was dropped, which leaves no such entry.
bool ended(const DialogueRunner& runner) {
    return std::any_of(runner.history().begin(), runner.history().end(), [](const auto& e) {
        return std::holds_alternative<DialogueHistoryEntry::Ended>(e.value);
    });
}


TEST(DialoguePlayer, WritesEveryKeyAndReadsMissingOnesAsDefaults) {
    const DialoguePlayer player("Dialogue/a.dialogue", "start", true, "UI/box.ui");
    // The whole text is compared: keys in alphabetical order, a fixed indent and a final newline.
    // Default values are written out as well, as the empty player below shows.
    EXPECT_EQ(AssetJSON::encode(player),
              "{\n  \"autoStart\" : true,\n  \"dialogue\" : \"Dialogue/a.dialogue\",\n  \"startNode\" : \"start\",\n"
              "  \"uiLayout\" : \"UI/box.ui\"\n}\n");
    EXPECT_EQ(AssetJSON::decodeFile<DialoguePlayer>(AssetJSON::encode(player)), player);
    EXPECT_EQ(AssetJSON::decodeFile<DialoguePlayer>("{}"), DialoguePlayer());
    EXPECT_EQ(AssetJSON::encode(DialoguePlayer()),
              "{\n  \"autoStart\" : false,\n  \"dialogue\" : \"\",\n  \"startNode\" : \"\",\n  \"uiLayout\" : \"\"\n}\n");
    // A missing key falls back to its default, but a key of the wrong type is an error.
    for (const char* bad : {R"({"autoStart": "yes"})", R"({"dialogue": 3})"})
        EXPECT_THROW(AssetJSON::decodeFile<DialoguePlayer>(bad), DecodingError) << bad;
    const FieldHintTable hints = DialoguePlayer::fieldHints();
    // One hint for each of the four keys that are written.
    ASSERT_EQ(hints.size(), 4u);
    EXPECT_EQ(hints.at("autoStart"), FieldHints{.tooltip = "Start the conversation when play begins"});
    EXPECT_EQ(hints.at("dialogue").tooltip, "A .dialogue file: a path under Assets/ or asset:<id>");
}

TEST(DialogueDirector, AutoStartsOnceAndReloadsInPlaceOnANewRevision) {
    Stage s;
    const Entity e = s.world.spawn(DialoguePlayer("Dialogue/greeting.dialogue", "", true, ""));
    // This frame both builds the runner and starts it, because autoStart is set.
    s.frame();
    const std::shared_ptr<DialogueRunner> runner = dialogue(s.world, e);
    ASSERT_TRUE(runner);
    ASSERT_TRUE(runner->line());
    EXPECT_EQ(s.director->activeEntity(), e);
    EXPECT_EQ(s.director->activeRunner(), runner);
    EXPECT_EQ(s.presenter->last().runner, runner);
    EXPECT_EQ(s.presenter->last().text, "Hello 0");
    // The dialogue's own layout, as no component layout is set.
    EXPECT_EQ(s.presenter->last().layout, "UI/own.ui");

    // The first advance leaves "a", passes the event node without stopping and lands on "b"; the
    // second ends the conversation.
    runner->advance();
    runner->advance();
    EXPECT_TRUE(runner->isFinished());
    EXPECT_EQ(s.director->activeEntity(), std::nullopt);
    EXPECT_EQ(s.presenter->last().runner, nullptr);
    // The automatic start happens once, so further frames must leave a finished conversation
    // alone.
    for (int i = 0; i < 3; ++i) s.frame();
    EXPECT_TRUE(runner->isFinished()) << "started again";

    // A new revision reloads into the same runner, which shows the new text.
    s.director->start(e);
    std::string edited = greeting;
    // 12 is the length of "Hello {gold}", so exactly that text is replaced.
    edited.replace(edited.find("Hello {gold}"), 12, "Welcome back");
    s.edit("Dialogue/greeting.dialogue", edited);
    s.frame();
    EXPECT_EQ(dialogue(s.world, e), runner);
    ASSERT_TRUE(runner->line());
    EXPECT_EQ(runner->line()->text, "Welcome back");
    EXPECT_EQ(s.presenter->last().text, "Welcome back");
    // The restart showed "Hello 0" and the reload showed "Welcome back", which makes two.
    EXPECT_EQ(lines(*runner), 2u);
    s.frame();
    EXPECT_EQ(lines(*runner), 2u) << "reloaded without a change";

    // A file that no longer decodes keeps the runner, and the reload is tried again.
    s.edit("Dialogue/greeting.dialogue", "[]");
    s.frame();
    EXPECT_EQ(dialogue(s.world, e), runner);
    s.edit("Dialogue/greeting.dialogue", greeting);
    s.frame();
    EXPECT_EQ(runner->line()->text, "Hello 0");
}

TEST(DialogueDirector, AnAssetThatFailsDelaysTheStartAndUnresolvableTextsHaveNoRunner) {
    Stage s;
    s.edit("Dialogue/broken.dialogue", R"({"nodes": 3})");
    // Three ways to have no runner: a file that doesn't decode, a path that names nothing, and
    // below a file of another kind.
    const Entity broken = s.world.spawn(DialoguePlayer("Dialogue/broken.dialogue", "", true, ""));
    const Entity nowhere = s.world.spawn(DialoguePlayer("Dialogue/none.dialogue", "", true, ""));
    const Entity layout = s.world.spawn(DialoguePlayer("UI/own.ui", "", false, ""));
    s.edit("UI/own.ui", "{}");
    // The second frame shows that a failed attempt leaves nothing behind that would later pass for
    // a runner.
    for (int i = 0; i < 2; ++i) {
        s.frame();
        EXPECT_EQ(dialogue(s.world, broken), nullptr);
        EXPECT_EQ(dialogue(s.world, nowhere), nullptr);
        EXPECT_EQ(dialogue(s.world, layout), nullptr);
        EXPECT_EQ(s.director->start(nowhere), nullptr);
        EXPECT_EQ(s.director->activeEntity(), std::nullopt);
    }
    s.edit("Dialogue/broken.dialogue", plain);
    // The failed frames must not have used up the one automatic start, so repairing the file is
    // enough to begin.
    s.frame();
    const std::shared_ptr<DialogueRunner> runner = dialogue(s.world, broken);
    ASSERT_TRUE(runner);
    EXPECT_TRUE(runner->line()) << "started on the frame it was built";
    // Stopping makes the runner idle, not finished, and the next frame must not take an idle
    // runner for one still waiting for its automatic start.
    s.director->stop();
    EXPECT_TRUE(runner->isIdle());
    s.frame();
    EXPECT_TRUE(runner->isIdle());

    // Without a database nothing changes.
    s.director->assets = [] { return std::shared_ptr<AssetDatabase>(); };
    s.frame();
    EXPECT_EQ(dialogue(s.world, broken), runner);
}

TEST(DialogueDirector, SharedVariablesAndEventsWithTheirEntity) {
    Stage s;
    const Entity a = s.world.spawn(DialoguePlayer("Dialogue/greeting.dialogue", "", false, ""));
    const Entity b = s.world.spawn(DialoguePlayer("Assets/Dialogue/plain.dialogue", "", false, ""));
    s.frame();
    std::vector<std::pair<Entity, DialogueEvent>> heard;
    const DialogueListener listener =
        s.director->onEvent([&](Entity entity, const DialogueEvent& event) { heard.emplace_back(entity, event); });
    EXPECT_EQ(listener.id, 1);

    // Every runner gets it, also one whose dialogue does not declare it;
    // the declared type converts it.
    s.director->setVariable("gold", DialogueValue("7"));
    EXPECT_EQ(dialogue(s.world, a)->variable("gold"), DialogueValue(7));
    EXPECT_EQ(dialogue(s.world, b)->variable("gold"), DialogueValue("7"));
    s.director->setVariable("mood", DialogueValue("calm"));
    EXPECT_EQ(s.director->variable("mood"), DialogueValue("calm"));

    // A runner's own change comes back into the shared map.
    dialogue(s.world, a)->setVariable("gold", DialogueValue(9));
    EXPECT_EQ(s.director->variable("gold"), DialogueValue(9));

    // One built later takes only what its dialogue declares.
    const Entity c = s.world.spawn(DialoguePlayer("Dialogue/greeting.dialogue", "", false, ""));
    // Asking for the runner builds it at once, with no frame in between.
    const std::shared_ptr<DialogueRunner> later = s.director->runner(c);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->variable("gold"), DialogueValue(9));
    EXPECT_EQ(later->variable("mood"), std::nullopt);

    s.director->start(a);
    // Leaving "a" passes the event node, and the listener hears the event together with the entity
    // whose runner sent it.
    dialogue(s.world, a)->advance();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, a);
    EXPECT_EQ(heard[0].second, DialogueEvent("wave", {{"hand", JSONValue("left")}}, "e"));
    s.director->removeListener(listener);
    // This starts on the event node itself, so a listener that was still attached would be called
    // again.
    s.director->start(c, "e");
    EXPECT_EQ(heard.size(), 1u);
}

TEST(DialogueDirector, StartNodesLayoutsAndPresenters) {
    Stage s;
    const Entity e = s.world.spawn(DialoguePlayer("Dialogue/greeting.dialogue", "late", false, "UI/mine.ui"));
    s.frame();
    // Nothing is active yet, so there is no layout to report although the component names one.
    EXPECT_EQ(s.director->activeLayout(), "");
    // Without a node argument the component's own start node is used.
    const std::shared_ptr<DialogueRunner> runner = s.director->start(e);
    ASSERT_TRUE(runner);
    EXPECT_EQ(runner->currentNode(), "late");
    // The component's layout takes precedence over the one in the dialogue, which is UI/own.ui.
    EXPECT_EQ(s.director->activeLayout(), "UI/mine.ui");
    EXPECT_EQ(s.presenter->last().layout, "UI/mine.ui");
    // An empty node is the dialogue's own start.
    s.director->start(e, "");
    EXPECT_EQ(runner->currentNode(), "a");
    s.director->start(e, "b");
    // The same runner object is started again at another node in the middle of a conversation.
    EXPECT_EQ(runner->currentNode(), "b");

    // A new presenter is shown the conversation at once; the old one is cleared.
    auto next = std::make_shared<RecordingPresenter>();
    s.director->setPresenter(next);
    // Showing a null runner with an empty layout is how a presenter is told to clear.
    EXPECT_EQ(s.presenter->last().runner, nullptr);
    EXPECT_EQ(s.presenter->last().layout, "");
    ASSERT_EQ(next->calls.size(), 1u);
    EXPECT_EQ(next->last().runner, runner);
    EXPECT_EQ(next->last().text, "Bye");

    // Removing the component of the active entity clears it on the next frame.
    s.world.remove<DialoguePlayer>(e);
    s.frame();
    EXPECT_EQ(s.director->activeEntity(), std::nullopt);
    EXPECT_EQ(next->last().runner, nullptr);
    EXPECT_EQ(dialogue(s.world, e), nullptr);
}

TEST(DialogueDirector, ReplacingTheActiveRunnerClearsTheBox) {
    Stage s;
    const Entity e = s.world.spawn(DialoguePlayer("Dialogue/greeting.dialogue", "", true, ""));
    s.frame();
    const std::shared_ptr<DialogueRunner> old = dialogue(s.world, e);
    ASSERT_TRUE(old && old->line());

    // Naming another dialogue replaces the runner, whereas a new revision of the same one is
    // loaded into the existing runner.
    s.world.modify<DialoguePlayer>(e, [](DialoguePlayer& p) { p.dialogue = "Dialogue/plain.dialogue"; });
    s.frame();
    const std::shared_ptr<DialogueRunner> fresh = dialogue(s.world, e);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old);
    // The box is told to show nothing rather than a line that can no longer advance.
    EXPECT_EQ(s.director->activeEntity(), std::nullopt);
    EXPECT_EQ(s.presenter->last().runner, nullptr);
    // The new runner waits to be started (it was auto-started once); the old
    // conversation is dropped without an end.
    EXPECT_TRUE(fresh->isIdle());
    EXPECT_FALSE(ended(*old));
    // The dropped runner no longer reaches the presenter.
    const std::size_t calls = s.presenter->calls.size();
    // The test still holds the old runner and can advance it, but the director must no longer be
    // listening to it.
    old->advance();
    EXPECT_EQ(s.presenter->calls.size(), calls);

    // A text that stops resolving drops the entry too.
    s.director->start(e);
    s.world.modify<DialoguePlayer>(e, [](DialoguePlayer& p) { p.dialogue = "Dialogue/gone.dialogue"; });
    s.frame();
    EXPECT_EQ(dialogue(s.world, e), nullptr);
    EXPECT_EQ(s.presenter->last().runner, nullptr);
    EXPECT_EQ(s.director->activeEntity(), std::nullopt);
}

TEST(DialogueDirector, ASecondSystemReplacesTheFirstAndOutlivingTheWorldIsSafe) {
    Stage s;
    // Held here so that the first director can still be examined after it has been replaced.
    const std::shared_ptr<DialogueDirector> first = s.director;
    const std::shared_ptr<DialogueDirector> second = addDialogueSystem(s.world, [&s] { return s.db; });
    EXPECT_NE(first, second);
    EXPECT_EQ(dialogues(s.world), second.get());
    // Installing the second system clears the first director's presenter and detaches it, so the
    // old conversation can't stay on screen.
    EXPECT_EQ(s.presenter->last().runner, nullptr);
    EXPECT_EQ(first->presenter(), nullptr);
    const std::vector<std::string> systems = s.world.systemNames(SystemStage::update);
    // The system is registered under a fixed name. Finding it twice would mean that the old one
    // still ran each frame beside the new one.
    EXPECT_EQ(std::count(systems.begin(), systems.end(), "dialogue.players"), 1);

    removeDialogueSystem(s.world);
    EXPECT_EQ(dialogues(s.world), nullptr);
    const std::vector<std::string> after = s.world.systemNames(SystemStage::update);
    EXPECT_EQ(std::count(after.begin(), after.end(), "dialogue.players"), 0);

    // A director kept past its world reads nothing of it.
    std::shared_ptr<DialogueDirector> kept;
    {
        // The inner scope destroys the world while the director lives on, so the calls after it
        // run with no entities or components left to read.
        World world;
        kept = addDialogueSystem(world, [&s] { return s.db; });
        const Entity e = world.spawn(DialoguePlayer("Dialogue/plain.dialogue", "", false, ""));
        world.update(0.1);
        EXPECT_TRUE(kept->runner(e));
    }
    kept->update();
    EXPECT_EQ(kept->activeLayout(), "");
}

TEST(DialogueDirector, PlaysFromAMountedPackWithoutReloading) {
    AssetPackFormat::Writer writer;
    const AssetID id(3, 3);
    const std::string bytes = plain;
    AssetPackManifest::Asset entry{id, "Dialogue/plain.dialogue", "dialogue", std::nullopt, std::nullopt, {}, {},
                                   writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    AssetPackManifest manifest("Fixture", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry});
    auto db = std::make_shared<AssetDatabase>(
        std::make_shared<const AssetPack>(writer.finish(manifest), "game.pack", true));
    EXPECT_EQ(dialogue(*db, "Dialogue/plain.dialogue"), DialogueAsset::fromFileData(plain));

    World world;
    auto director = addDialogueSystem(world, [db] { return db; });
    // The component names the dialogue by reference, so the id in the manifest has to lead to it.
    const Entity e = world.spawn(DialoguePlayer(AssetReference(id).description(), "", true, ""));
    world.update(0.1);
    const std::shared_ptr<DialogueRunner> runner = dialogue(world, e);
    ASSERT_TRUE(runner && runner->line());
    for (int i = 0; i < 3; ++i) world.update(0.1);
    EXPECT_EQ(dialogue(world, e), runner);
    // A reload would have shown the line again, so a single entry after four updates means that
    // none took place.
    EXPECT_EQ(lines(*runner), 1u);
}

} // namespace dialogue_player_test
