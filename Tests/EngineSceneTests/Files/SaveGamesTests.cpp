/*
 * Saves, loads, lists and removes slots in a real temporary folder, and checks the timer that
 * saves at intervals. A save is a JSON file with the slot's info, the game's state and, if a world
 * is given, its saveable entities with links to their parents. Loading checks and if needed
 * migrates that file, and apply then swaps the saveable entities of a world for the loaded ones.
 * The thumbnail is a second file beside it, so several tests make one of the two writes fail and
 * check that both still agree. Steps that kill, starve or hang a process run in a forked child.
 */
#include "EngineScene/Files/SaveGames.h"

#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/UserData.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace quarn;
using namespace quarn::test;
namespace fs = std::filesystem;

namespace {

// Stands in for a game's own state. The migration test sets "hero" in the raw JSON, so the key
// names here have to match the ones it uses.
struct Progress {
    int64_t level = 0;
    std::string hero;
    bool operator==(const Progress&) const = default;
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(level, "level");
        c.encode(hero, "hero");
    }
    static Progress decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        return Progress{c.decode<int64_t>("level"), c.decode<std::string>("hero")};
    }
};

// The folder is declared before the store because the store is built from its path. GoogleTest
// makes a new fixture for each test, so slots do not carry over.
struct SaveGamesTest : testing::Test {
    TemporaryFolder folder;
    SaveGames store{"Game", folder.path()};

    // Runs the body and returns the SaveError it throws. If nothing is thrown, it records a
    // failure and returns a filler so the test can go on; any other exception passes through to
    // the test.
    SaveError saveErrorOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const SaveError& error) {
            return error;
        }
        ADD_FAILURE() << "no SaveError";
        return SaveError::notFound("");
    }
    std::string saveFileText(std::string_view slot) { return readText(store.saveFile(slot)); }
    // Returns the first entity with this name, or Entity::invalid if there is none.
    Entity named(World& world, std::string_view name) {
        for (Entity e : world.store<Name>().entities())
            if (world.get<Name>(e)->value == name) return e;
        return Entity::invalid;
    }
};

} // namespace

TEST(SaveError, Messages) {
    EXPECT_STREQ(SaveError::invalidSlotName("a b").what(), "Invalid save slot name 'a b'");
    EXPECT_STREQ(SaveError::notFound("one").what(), "No save in slot 'one'");
    EXPECT_STREQ(SaveError::corrupt("one", "not valid JSON").what(), "Save slot 'one' is damaged: not valid JSON");
    EXPECT_STREQ(SaveError::unsupportedVersion(3).what(), "Save version 3 is newer than this game supports");
    // Equality takes in the kind, the slot and the reason, so the tests below can compare whole
    // errors instead of their texts.
    EXPECT_EQ(SaveError::corrupt("a", "x"), SaveError::corrupt("a", "x"));
    EXPECT_NE(SaveError::corrupt("a", "x"), SaveError::corrupt("a", "y"));
    EXPECT_NE(SaveError::notFound("a"), SaveError::invalidSlotName("a"));
}

TEST_F(SaveGamesTest, SlotNamesAreCheckedByEveryOperation) {
    // "A" + 62 letters + "9" makes 64 characters, the longest name allowed; one more is refused
    // below.
    std::string longest(62, 'a');
    longest = "A" + longest + "9";
    ASSERT_EQ(longest.size(), 64u);
    for (std::string good : {longest, std::string("slot-1_b.c"), std::string("x.")}) {
        SCOPED_TRACE(good);
        EXPECT_NO_THROW(SaveGames::checkName(good));
    }
    // A dot may end a name but not start it, which rules out hidden files and "..". A slash or a
    // space is refused, and so is the two-byte accented letter.
    for (std::string bad : {longest + "b", std::string(""), std::string(".hidden"), std::string("a/b"),
                            std::string("a b"), std::string("caf\xc3\xa9"), std::string("..")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(saveErrorOf([&] { SaveGames::checkName(bad); }), SaveError::invalidSlotName(bad));
        EXPECT_EQ(saveErrorOf([&] { store.save(bad, Progress()); }), SaveError::invalidSlotName(bad));
        EXPECT_EQ(saveErrorOf([&] { store.load(bad); }), SaveError::invalidSlotName(bad));
        EXPECT_EQ(saveErrorOf([&] { store.remove(bad); }), SaveError::invalidSlotName(bad));
        // The two queries answer no for a bad name, where the other operations throw.
        EXPECT_FALSE(store.exists(bad));
        EXPECT_FALSE(store.thumbnail(bad));
    }
    // A refused save must not even create the save folder.
    EXPECT_FALSE(fs::exists(store.directory()));
}

TEST_F(SaveGamesTest, StateWithoutAWorld) {
    // Without a folder argument the store goes by this variable and uses "saves" below it.
    ScopedEnvironment data("ENGINE_USER_DATA_DIR", folder.path().string());
    EXPECT_EQ(SaveGames("Game").directory(), folder.path() / "saves");

    // The last argument fixes the save time at 100, so the info can be compared exactly.
    SaveSlotInfo info = store.save("one", Progress{3, "Ana"}, nullptr, "Cave", 12.5, nullptr, 100);
    EXPECT_EQ(info, (SaveSlotInfo{"one", 100, 12.5, "Cave", false}));
    JSONValue file = JSONValue::parse(saveFileText("one"));
    EXPECT_EQ(*file.member("format"), JSONValue("Quarn.Save"));
    // No world was given, so the file has no "world" member at all. That differs from a world
    // without saveable entities, and apply depends on the difference.
    EXPECT_EQ(file.member("world"), nullptr);
    EXPECT_EQ(file.member("parents"), nullptr);

    SaveGame game = store.load("one");
    EXPECT_EQ(game.info, info);
    EXPECT_EQ(game.stateAs<Progress>(), (Progress{3, "Ana"}));
    EXPECT_FALSE(game.hasWorld());
    World world;
    // Applying a save without a world must leave the saveable entities that are already there.
    Entity kept = world.spawn(Saveable());
    EXPECT_TRUE(game.apply(world).empty());
    EXPECT_TRUE(world.isAlive(kept));

    // The slot a file is read for wins over the one it names.
    fs::copy_file(store.saveFile("one"), store.saveFile("two"));
    EXPECT_EQ(store.load("two").info.slot, "two");
    EXPECT_EQ(saveErrorOf([&] { store.load("three"); }), SaveError::notFound("three"));
}

TEST_F(SaveGamesTest, SaveableSubtreesComeBackUnderTheirParentOrWhereTheyWere) {
    World world;
    // The hero is the middle one of three children, so its place among them can be checked, and
    // the parent is off the origin, so local and world positions differ.
    Entity parent = world.spawn(Name("parent"), Transform(vec3(10, 0, 0)));
    Entity before = world.spawn(Name("before"));
    world.setParent(before, parent);
    Entity hero = world.spawn(Name("hero"), Transform(vec3(1, 2, 3)), Saveable());
    world.setParent(hero, parent);
    Entity after = world.spawn(Name("after"));
    world.setParent(after, parent);
    Entity sword = world.spawn(Name("sword"), Transform(vec3(0, 1, 0)), Saveable());
    world.setParent(sword, hero);
    Entity chest = world.spawn(Name("chest"), Transform(vec3(5, 0, 0)), Saveable());
    world.spawn(Name("scenery"));
    // The save records where the hero is in the world, (10, 0, 0) + (1, 2, 3) = (11, 2, 3), so the
    // global transforms have to be up to date first.
    world.propagateTransforms(JobSystem::shared());

    store.save("s", Progress(), &world);
    SaveGame game = store.load("s");
    ASSERT_TRUE(game.hasWorld());
    // The nested saveable entity is written once, inside its ancestor, and has no link.
    ASSERT_EQ(game.parents.size(), 1u);
    // root is an index into the saved roots, with the hero first, and index is its place among the
    // parent's children, after "before". The chest has no parent and so gets no link.
    EXPECT_EQ(game.parents[0].root, 0);
    EXPECT_EQ(game.parents[0].parent, *world.id(parent));
    EXPECT_EQ(game.parents[0].index, 1);
    EXPECT_EQ(game.parents[0].world.position, vec3(11, 2, 3));
    EXPECT_EQ(World().load(*game.worldData).size(), 2u);

    // The parent survived: the root goes back at its old position.
    world.modify<Transform>(hero, [](Transform& t) { t.position = vec3(-50, 0, 0); });
    world.despawn(chest);
    std::vector<Entity> made = game.apply(world);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(world.isAlive(hero));
    // The new hero stands between the same neighbours, and its local position is the saved (1, 2,
    // 3) because the parent is still there to add its own.
    EXPECT_EQ(world.children(parent), (std::vector<Entity>{before, made[0], after}));
    EXPECT_EQ(world.get<Transform>(made[0])->position, vec3(1, 2, 3));
    EXPECT_EQ(world.get<Name>(world.children(made[0]).at(0))->value, "sword");
    EXPECT_EQ(world.get<Transform>(made[1])->position, vec3(5, 0, 0));
    // These are the hero, the sword below it and the chest. A larger number would mean that apply
    // left old copies beside the new ones.
    EXPECT_EQ(world.saveableRoots().size(), 3u);

    // The parent is gone: the root stays at the top level where it was in the world.
    World other;
    other.spawn(Name("scenery"));
    made = game.apply(other);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_FALSE(other.parent(made[0]));
    EXPECT_EQ(other.get<Transform>(made[0])->position, vec3(11, 2, 3));
    // The sword is at (11, 2, 3) + (0, 1, 0). The test does not propagate transforms in this
    // world, so apply has to leave the global ones up to date.
    EXPECT_EQ(other.get<GlobalTransform>(other.children(made[0]).at(0))->position(), vec3(11, 3, 3));
    EXPECT_NE(named(other, "scenery"), Entity::invalid);
}

TEST_F(SaveGamesTest, AWorldWithoutSaveableEntitiesReplacesThemWithNothing) {
    World empty;
    empty.spawn(Name("scenery"));
    store.save("s", Progress(), &empty);
    JSONValue file = JSONValue::parse(saveFileText("s"));
    // The member is written even with nothing in it. It tells apply to remove the target's
    // saveable entities, while those without the mark stay.
    ASSERT_NE(file.member("world"), nullptr);
    EXPECT_EQ(file.member("parents"), nullptr);

    World target;
    Entity old = target.spawn(Saveable());
    Entity scenery = target.spawn(Name("scenery"));
    EXPECT_TRUE(store.load("s").apply(target).empty());
    EXPECT_FALSE(target.isAlive(old));
    EXPECT_TRUE(target.isAlive(scenery));
}

TEST_F(SaveGamesTest, DamagedAndForeignFiles) {
    // Holds every field but the version, so the cases that use it can fail on the version alone.
    const std::string header = R"("format": "Quarn.Save", "info": {"slot": "x", "savedAt": 1, "playtime": 0,
                                  "sceneName": "", "hasThumbnail": false}, "state": null)";
    struct Case {
        std::string text;
        SaveError error;
    };
    const Case cases[] = {
        {"hello", SaveError::corrupt("s", "not valid JSON")},
        {"[1]", SaveError::corrupt("s", "not a JSON object")},
        {R"({"format": "Quarn.Scene", "version": 1})", SaveError::corrupt("s", "not a save file")},
        {R"({"format": "Quarn.Save", "version": "1"})", SaveError::corrupt("s", "not a save file")},
        {R"({"version": 1})", SaveError::corrupt("s", "not a save file")},
        {R"({"format": "Quarn.Save", "version": 1, "state": 1})", SaveError::corrupt("s", "missing field 'info'")},
        {"{" + header + R"(, "version": 3})", SaveError::unsupportedVersion(3)},
    };
    // The store now reads versions up to 2, which makes 3 too new. The version 1 file without
    // "info" is still reported as damaged.
    store.version = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeText(store.saveFile("s"), c.text);
        EXPECT_EQ(saveErrorOf([&] { store.load("s"); }), c.error);
        // A failed load never touches the file.
        EXPECT_EQ(saveFileText("s"), c.text);
    }
    // A file with either format tag is read as a save.
    for (std::string tag : {"Quarn.Save", "Velkor.Save"}) {
        std::string text = "{" + header + R"(, "version": 2})";
        text.replace(text.find("Quarn.Save"), 10, tag);
        EXPECT_EQ(store.decode(text, "s").info.savedAt, 1);
    }
}

// Plants something unreadable at both paths of a slot. Loading has to give a reason, while the
// thumbnail counts as absent.
TEST_F(SaveGamesTest, APipeADeviceOrAHugeFileInASlotFailsAtOnce) {
    const fs::path save = store.saveFile("s"), png = store.thumbnailFile("s");
    struct Case {
        std::function<void(const fs::path&)> plant;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {[](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "not a regular file"},
        {[](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, "not a regular file"},
        {[](const fs::path& at) {
             writeText(at, "{}");
             // Grows the file to one byte over the limit without writing its content, which keeps
             // the test quick.
             fs::resize_file(at, SaveGames::largestFile + 1);
         },
         "larger than 256 MiB"},
    };
    // Nothing has been saved yet, so the folder does not exist, and planting a file would fail.
    fs::create_directories(save.parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // mkfifo and create_symlink fail on a path that exists, so the previous case goes first.
        // Removing the symlink leaves the device it points to alone.
        fs::remove(save);
        fs::remove(png);
        c.plant(save);
        c.plant(png);
        // In a child with a second to finish, so a reader that waits on the
        // pipe or reads the device without end fails instead of hanging.
        EXPECT_EQ(answerInChild([&] {
                      store.load("s");
                      return "read";
                  }),
                  SaveError::corrupt("s", "couldn't read " + save.string() + ": " + c.reason).what());
        EXPECT_EQ(answerInChild([&] { return store.thumbnail("s") ? "a thumbnail" : "none"; }), "none");
    }
}

TEST_F(SaveGamesTest, OlderFilesAreMigratedWhole) {
    store.save("s", Progress{1, "Ana"}, nullptr, "", 0, nullptr, 5);
    std::vector<int64_t> calls;
    // Gets the whole file, state and info alike, and changes it in place before it is decoded.
    store.migrate = [&](JSONObject& file, int64_t from) {
        calls.push_back(from);
        file["state"].asObject()->set("hero", JSONValue("Bea"));
        file["info"].asObject()->set("sceneName", JSONValue("moved"));
    };
    // File and store are both at version 1, so nothing is migrated. The check on calls further
    // down confirms it.
    EXPECT_EQ(store.load("s").stateAs<Progress>().hero, "Ana");
    store.version = 3;
    SaveGame game = store.load("s");
    // Going from 1 to 3 is one call with the file's version, not one for each step, so a migration
    // has to cover the whole distance itself.
    EXPECT_EQ(calls, std::vector<int64_t>{1});
    EXPECT_EQ(game.stateAs<Progress>(), (Progress{1, "Bea"}));
    EXPECT_EQ(game.info.sceneName, "moved");

    // Whatever the migration throws reaches the caller as a damaged slot with the message inside,
    // so callers have one error type to handle.
    store.migrate = [](JSONObject&, int64_t) { throw Error("no path from 1"); };
    EXPECT_EQ(saveErrorOf([&] { store.load("s"); }), SaveError::corrupt("s", "migration failed: no path from 1"));
}

TEST_F(SaveGamesTest, ThumbnailsAreWrittenFirstAndTheRecordTellsTheTruth) {
    // 2 x 1 pixels at 4 bytes each make the 8 bytes.
    Image picture(2, 1, std::vector<uint8_t>(8, 200));
    EXPECT_TRUE(store.save("s", Progress(), nullptr, "", 0, &picture).hasThumbnail);
    EXPECT_TRUE(store.load("s").info.hasThumbnail);
    EXPECT_EQ(*store.thumbnail("s"), readText(store.thumbnailFile("s")));
    EXPECT_TRUE(store.thumbnail("s")->starts_with("\x89PNG"));

    // A picture that cannot be encoded leaves no thumbnail, and the file says so.
    Image empty(0, 0, {});
    // The thumbnail of the first save must go as well, or the slot would show a picture that
    // belongs to an older state.
    SaveSlotInfo info = store.save("s", Progress(), nullptr, "", 0, &empty);
    EXPECT_FALSE(info.hasThumbnail);
    EXPECT_FALSE(store.load("s").info.hasThumbnail);
    EXPECT_FALSE(fs::exists(store.thumbnailFile("s")));

    // Nor does one that cannot be written.
    fs::create_directories(store.thumbnailFile("s"));
    EXPECT_FALSE(store.save("s", Progress(), nullptr, "", 0, &picture).hasThumbnail);
    EXPECT_FALSE(store.load("s").info.hasThumbnail);
    EXPECT_FALSE(fs::exists(store.thumbnailFile("s")));

    // Saving without one removes what an earlier save left.
    store.save("s", Progress(), nullptr, "", 0, &picture);
    // The default is no picture, so a plain save over a slot with a thumbnail has to delete it.
    store.save("s", Progress());
    EXPECT_FALSE(fs::exists(store.thumbnailFile("s")));
    EXPECT_FALSE(store.thumbnail("s"));
}

TEST_F(SaveGamesTest, AFailedSaveLeavesTheSlotAsItWas) {
    Image picture(1, 1, std::vector<uint8_t>{1, 2, 3, 4});
    store.save("s", Progress{1, "old"}, nullptr, "", 0, &picture);
    std::string oldSave = saveFileText("s");
    std::string oldThumbnail = *store.thumbnail("s");

    // A folder that cannot be written to.
    fs::permissions(store.directory(), fs::perms::owner_read | fs::perms::owner_exec);
    Image other(1, 1, std::vector<uint8_t>{9, 9, 9, 9});
    // Root ignores permission bits, so the save would succeed and the check would mean nothing.
    if (::geteuid() != 0) {
        EXPECT_THROW(store.save("s", Progress{2, "new"}, nullptr, "", 0, &other), FileError);
        EXPECT_EQ(saveFileText("s"), oldSave);
        EXPECT_EQ(*store.thumbnail("s"), oldThumbnail);
    }
    // Needed for the writes below, and so that the folder can be emptied afterwards.
    fs::permissions(store.directory(), fs::perms::owner_all);

    // The save file cannot replace a folder: the new thumbnail is taken back.
    fs::create_directories(store.saveFile("t") / "inside");
    EXPECT_THROW(store.save("t", Progress(), nullptr, "", 0, &other), FileError);
    EXPECT_FALSE(fs::exists(store.thumbnailFile("t")));
    // The same failure with a thumbnail in place: the old picture has to come back, not just the
    // new one vanish.
    fs::copy_file(store.thumbnailFile("s"), store.thumbnailFile("t"));
    EXPECT_THROW(store.save("t", Progress(), nullptr, "", 0, &other), FileError);
    EXPECT_EQ(*store.thumbnail("t"), oldThumbnail);
}

TEST_F(SaveGamesTest, AProcessKilledWhileSavingLeavesThePreviousSave) {
    store.save("s", Progress{1, "before"});
    std::string before = saveFileText("s");
    Image picture(1, 1, std::vector<uint8_t>{1, 2, 3, 4});
    // The child dies with the new bytes on disk, just before they would replace the old file.
    std::string next = before;
    // Both words have six letters, so the new content is as long as the old and differs in the
    // hero alone.
    next.replace(next.find("before"), 6, "after!");
    // Empties the output buffers so that the child does not inherit text still waiting to be
    // written.
    fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The callback runs between writing the new bytes and replacing the file. SIGKILL cannot
        // be caught, so no cleanup runs in the child. Should the child survive, it exits normally
        // and the signal check below fails.
        AtomicFile::write(next, store.saveFile("s"), [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(saveFileText("s"), before);
    EXPECT_EQ(store.load("s").stateAs<Progress>().hero, "before");
    // The hidden leftover is not a slot.
    std::vector<SaveSlotEntry> slots = store.list();
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].slot, "s");
}

TEST_F(SaveGamesTest, ASaveThatRunsOutOfRoomLeavesThePreviousSaveWhole) {
    store.save("s", Progress{1, "before"});
    std::string before = saveFileText("s");
    // The child may write only a few bytes to any file, far fewer than the
    // save needs: the write fails partway, as on a full disk.
    int status = forkAndWait([&] {
        // A write past the limit raises SIGXFSZ, which would end the process. With the signal
        // ignored the write returns an error instead, and the store can turn that into a
        // FileError.
        rlimit tiny{64, 64};
        ::signal(SIGXFSZ, SIG_IGN);
        // The exit code tells the outcomes apart: 0 for the expected FileError, 1 for a save that
        // went through, 2 if the limit could not be set.
        if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0) ::_exit(2);
        try {
            // 500 letters go far beyond the 64 bytes allowed for a file.
            store.save("s", Progress{2, std::string(500, 'x')});
        } catch (const FileError&) {
            ::_exit(0);
        }
        ::_exit(1);
    });
    EXPECT_TRUE(exitedCleanly(status)) << status;
    EXPECT_EQ(saveFileText("s"), before);
    EXPECT_EQ(store.load("s").stateAs<Progress>().hero, "before");
}

TEST_F(SaveGamesTest, ListingNewestFirstWithUnreadableSlotsLast) {
    // A folder that does not exist yet gives an empty list, not an error.
    EXPECT_TRUE(store.list().empty());
    // Slot "b" is saved before "a" at the same time of 10, so the expected order shows that ties
    // go by name and not by writing order.
    store.save("b", Progress(), nullptr, "", 0, nullptr, 10);
    store.save("a", Progress(), nullptr, "", 0, nullptr, 10);
    store.save("c", Progress(), nullptr, "", 0, nullptr, 20);
    writeText(store.saveFile("d"), "not json");
    // A file with the save ending but a bad name is listed with an error, so it does not vanish
    // silently. The hidden file and the one with another ending are left out.
    writeText(store.directory() / "bad name.save.json", saveFileText("a"));
    writeText(store.directory() / ".hidden.save.json", saveFileText("a"));
    writeText(store.directory() / "notes.json", saveFileText("a"));
    std::string newer = saveFileText("a");
    // Relies on the encoder writing a space on both sides of the colon. If that changed, find
    // would return npos and replace would throw.
    newer.replace(newer.find("\"version\" : 1"), 13, "\"version\" : 9");
    writeText(store.saveFile("e"), newer);

    std::vector<SaveSlotEntry> slots = store.list();
    std::vector<std::string> names;
    for (const SaveSlotEntry& entry : slots) {
        names.push_back(entry.slot);
        // Exactly one of the two is set for each entry.
        EXPECT_NE(entry.info.has_value(), entry.error.has_value()) << entry.slot;
    }
    // Readable slots come newest first: "c" at 20, then "a" and "b" at 10. The unreadable ones
    // follow by name.
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b", "bad name", "d", "e"}));
    EXPECT_EQ(slots[0].info->savedAt, 20);
    EXPECT_EQ(slots[3].error, SaveError::invalidSlotName("bad name"));
    EXPECT_EQ(slots[4].error, SaveError::corrupt("d", "not valid JSON"));
    EXPECT_EQ(slots[5].error, SaveError::unsupportedVersion(9));
}

TEST_F(SaveGamesTest, ExistsAndRemove) {
    Image picture(1, 1, std::vector<uint8_t>{1, 2, 3, 4});
    store.save("s", Progress(), nullptr, "", 0, &picture);
    EXPECT_TRUE(store.exists("s"));
    store.remove("s");
    EXPECT_FALSE(store.exists("s"));
    EXPECT_FALSE(store.thumbnail("s"));
    // Removing an empty slot is not an error.
    EXPECT_NO_THROW(store.remove("s"));

    // A slot with only a thumbnail loses it too; exists looks at the save file only.
    writeText(store.thumbnailFile("t"), "png");
    EXPECT_FALSE(store.exists("t"));
    store.remove("t");
    EXPECT_FALSE(fs::exists(store.thumbnailFile("t")));
}

TEST(Autosaver, SavesEveryIntervalOfFrameTime) {
    int runs = 0;
    bool failing = false;
    // Counts the attempts, including those that throw, while saveCount goes up for successful ones
    // alone.
    Autosaver saver(30, [&] {
        ++runs;
        if (failing) throw Error("disk full");
    });
    saver.update(10);
    saver.update(10);
    EXPECT_EQ(runs, 0);
    // 10 + 10 + 10 reaches 30, and reaching the interval is enough; the timer then starts again
    // from 0.
    saver.update(10);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(saver.saveCount(), 1);
    EXPECT_EQ(saver.elapsed(), 0);

    saver.isEnabled = false;
    // Time spent disabled is not counted, so switching the timer back on does not cause a save at
    // once.
    saver.update(100);
    EXPECT_EQ(saver.elapsed(), 0);
    saver.isEnabled = true;

    failing = true;
    // The exception does not leave update; it is kept in lastError, so a full disk does not break
    // the frame loop.
    saver.update(30);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(saver.saveCount(), 1);
    ASSERT_TRUE(saver.lastError());
    EXPECT_THROW(std::rethrow_exception(saver.lastError()), Error);
    // After a failure the full interval runs again: 29 is too little, and 1 more makes 30. Without
    // that reset a failing save would be tried again in each frame.
    saver.update(29);
    EXPECT_EQ(runs, 2);
    failing = false;
    saver.update(1);
    EXPECT_EQ(saver.saveCount(), 2);
    // A successful save clears the error of the failed one.
    EXPECT_FALSE(saver.lastError());

    saver.isEnabled = false;
    // Works although the timer is switched off, as isEnabled governs update alone.
    saver.saveNow();
    EXPECT_EQ(saver.saveCount(), 3);

    // An interval of 0 or NaN means a save at every update, even one of no length. NaN needs
    // handling of its own, since elapsed >= NaN is false and would mean no save at all.
    for (double interval : {0.0, std::nan("")}) {
        Autosaver every(interval, [] {});
        every.update(0);
        every.update(0.016);
        EXPECT_EQ(every.saveCount(), 2) << interval;
    }
}
