/*
 * Drives SaveStore against real files in a scratch folder and checks what it writes, reads back
 * and refuses. SaveFolderEnvironment points DUSKMERE_SAVE_DIR at that folder before the first test
 * runs, and the SaveStoreTest fixture empties it around its tests. The fixture's helpers put raw
 * text in the save's place and fetch the load's message, so bad input is judged by the exact words
 * given. A save that fails throws and a bad save is reported, while settings that fail to save are
 * logged and bad settings become defaults. The last two tests need neither the fixture nor a file.
 */
#include "Duskmere/GameData/SaveStore.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/JSON/JSONValue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace duskmere {
namespace {

namespace fs = std::filesystem;
using quarn::JSONValue;
using Kind = SaveStore::LoadResult::Kind;

// The store works out its folder once per process, so every test of this
// program shares one scratch folder that DUSKMERE_SAVE_DIR names, emptied
// around each test and removed at the end.
class SaveFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The folder must exist first, because the variable's value is built from its path.
        scratch_.emplace();
        environment_.emplace("DUSKMERE_SAVE_DIR", (scratch_->path() / "Saves").string());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so the variable never names a scratch folder that
        // is already gone.
        environment_.reset();
        scratch_.reset();
    }

private:
    std::optional<quarn::test::TemporaryFolder> scratch_;
    std::optional<quarn::test::ScopedEnvironment> environment_;
};
// Registered during static initialization, before the tests start. GoogleTest takes ownership of
// the object and deletes it, so nothing here may; the pointer exists only to run the registration.
[[maybe_unused]] ::testing::Environment* const saveFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new SaveFolderEnvironment);

class SaveStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment's SetUp has run by now, so getenv finds a value. A mismatch ends SetUp
        // here, and GoogleTest then skips the test body.
        ASSERT_EQ(SaveStore::directory(), fs::path(std::getenv("DUSKMERE_SAVE_DIR")));
        fs::remove_all(SaveStore::directory());
    }
    void TearDown() override { fs::remove_all(SaveStore::directory()); }

    static fs::path saveFile() { return SaveStore::directory() / SaveStore::saveFileName; }
    static fs::path settingsFile() { return SaveStore::directory() / SaveStore::settingsFileName; }
    static void writeSave(const std::string& text) { quarn::test::writeText(saveFile(), text); }
    // Takes no arguments and captures nothing, so it can also be handed to answerInChild as a
    // plain function.
    static std::string loadMessage() { return SaveStore::load().message; }
};

// A save with all five optional fields present. The version is left at its default, so a test that
// needs another one sets it on the copy.
SaveData fullSave() {
    SaveData s;
    s.playTimeS = 1234.5;
    s.map = "zone2";
    s.checkpoint = std::vector<int64_t>{2, 3};
    s.maxHearts = 5;
    s.shards = 42;
    s.deaths = 7;
    s.hasGrapple = true;
    s.relics = {"verdant"};
    s.heartVesselsTaken = {"zone1:7,5"};
    s.upgrades = {"swift_step", "heart_vessel"};
    s.doorsOpen = {"zone1:3,4"};
    s.arenasCleared = {"zone1_glade"};
    s.lumenLinesSeen = {"welcome"};
    // Flags 1, 0, 1 pack to the byte 5, stored as "BQ==".
    s.mapRevealed = {{"hub", SaveStore::encodeBits({true, false, true})}};
    s.bossDefeated = false;
    s.visitedMaps = std::vector<std::string>{"hub", "zone1", "zone2"};
    s.shardsCollected = 64;
    s.chargesLit = std::vector<std::string>{"zone1:2,3"};
    // Present but empty, which is not the same as absent: it must come out as an empty list under
    // its key, where an absent one writes no key at all.
    s.pickupsTaken = std::vector<std::string>{};
    return s;
}

TEST_F(SaveStoreTest, ASaveReadsBackAsItWasWritten) {
    EXPECT_EQ(SaveStore::load().kind, Kind::none);
    SaveData s = fullSave();
    SaveStore::save(s);
    SaveStore::LoadResult loaded = SaveStore::load();
    ASSERT_EQ(loaded.kind, Kind::ok) << loaded.message;
    EXPECT_EQ(*loaded.save, s);

    std::string text = quarn::test::readText(saveFile());
    // Pins the layout as well as the content: a filled list puts its elements on lines of their
    // own, indented by two more spaces, and an empty list stays on one line.
    EXPECT_NE(text.find("\"checkpoints_lit\" : [\n    \"zone1:2,3\"\n  ]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"pickups_taken\" : []"), std::string::npos) << text;
    EXPECT_LT(text.find("\"arenas_cleared\""), text.find("\"boss_defeated\"")) << "keys sorted";
    // Written atomically: nothing but the file is left, and a second save replaces it.
    EXPECT_EQ(quarn::test::folderNames(SaveStore::directory()), (std::vector<std::string>{"duskmere_save.json"}));
    // The count goes from 42 to 3, so reading 3 shows that the second save took the first one's
    // place.
    s.shards = 3;
    SaveStore::save(s);
    EXPECT_EQ(SaveStore::load().save->shards, 3);
    EXPECT_EQ(quarn::test::folderNames(SaveStore::directory()), (std::vector<std::string>{"duskmere_save.json"}));

    SaveStore::deleteSave();
    EXPECT_EQ(SaveStore::load().kind, Kind::none);
    SaveStore::deleteSave(); // no file: nothing happens
}

TEST_F(SaveStoreTest, ANewGameWritesNoAbsentOptionalKeys) {
    SaveStore::save(SaveData());
    JSONValue tree = JSONValue::parse(quarn::test::readText(saveFile()));
    for (const char* key : {"checkpoint", "visited_maps", "shards_collected", "checkpoints_lit", "pickups_taken"})
        EXPECT_FALSE(tree.asObject()->contains(key)) << key;
    EXPECT_EQ(*tree.member("relics"), JSONValue(quarn::JSONArray{}));
    EXPECT_EQ(*tree.member("map_revealed"), JSONValue(quarn::JSONObject{}));
    EXPECT_EQ(*tree.member("version"), JSONValue(1));
    // fullSave sets 19 fields; without the five optional ones 14 remain, and the version makes 15.
    // A new field that is always written raises this number.
    EXPECT_EQ(tree.asObject()->size(), 15u);
}

TEST_F(SaveStoreTest, TheVersionIsReadFirstAndAbsentKeysTakeTheirDefaults) {
    writeSave(R"({"version": 1})");
    SaveStore::LoadResult bare = SaveStore::load();
    ASSERT_EQ(bare.kind, Kind::ok) << bare.message;
    EXPECT_EQ(*bare.save, SaveData());
    EXPECT_EQ(bare.save->map, "hub");
    EXPECT_EQ(bare.save->maxHearts, 3);
    EXPECT_FALSE(bare.save->checkpoint);
    EXPECT_FALSE(bare.save->chargesLit);

    // Every other key valid, or not: a version of 2 is all that is read.
    SaveData valid = fullSave();
    // Only the version differs from a save that loads, so the refusal can have no other cause.
    valid.version = 2;
    writeSave(SaveStore::encodeSave(valid));
    EXPECT_EQ(SaveStore::load().kind, Kind::incompatible);
    EXPECT_EQ(loadMessage(), "Save incompatible (version 2)");
    // The map has the wrong type too, yet the message names the version, which shows that the
    // version is judged before the other keys.
    writeSave(R"({"version": -7, "map": 5})");
    EXPECT_EQ(loadMessage(), "Save incompatible (version -7)");

    struct Case {
        const char* text;
        const char* message;
    };
    // A null counts as absent, so the first text loads, while a wrong type, a missing version or a
    // root that is not an object is refused. The string "inf" gets as far as the finite check
    // instead of failing as a wrong type.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"version": 1, "map": null, "checkpoints_lit": ["zone1:2,3"]})", ""},
             {R"({"version": 1, "map": 5})", "Save incompatible (expected a string at 'map')"},
             {R"({"map": "hub"})", "Save incompatible (missing field 'version')"},
             {R"({"version": "1"})", "Save incompatible (expected an integer at 'version')"},
             {R"({"version": 1, "play_time_s": "inf"})",
              "Save incompatible (play time is not a finite number at 'play_time_s')"},
             {"[1]", "Save incompatible (expected a JSON object)"},
         }) {
        writeSave(c.text);
        EXPECT_EQ(loadMessage(), c.message) << c.text;
    }
    writeSave(R"({"version": 1, "map": null, "checkpoints_lit": ["zone1:2,3"]})");
    SaveStore::LoadResult lit = SaveStore::load();
    EXPECT_EQ(lit.save->map, "hub");
    // The JSON key is "checkpoints_lit" but the field is chargesLit; the two names differ, so a
    // search for one does not find the other.
    EXPECT_EQ(lit.save->chargesLit, std::optional<std::vector<std::string>>({"zone1:2,3"}));

    // Cut off after the comma. Just the start of the message is compared, leaving the byte offset
    // and the parser's wording free to change.
    writeSave("{\"version\": 1,");
    EXPECT_TRUE(loadMessage().starts_with("Save incompatible (JSON at byte ")) << loadMessage();
}

TEST_F(SaveStoreTest, ASaveThatCannotBeReadIsNeverTakenForNoSave) {
    // Makes a folder at the save file's own path, so that something is there but cannot be read as
    // a file.
    fs::create_directories(saveFile());
    EXPECT_EQ(SaveStore::load().kind, Kind::incompatible);
    EXPECT_EQ(loadMessage(), "Save unreadable (Is a directory)");
    // A pipe or a device is named for what it is, never waited on or read.
    for (bool pipe : {true, false}) {
        // Clears the folder made above in the first round and the pipe in the second; mkfifo and
        // create_symlink both fail if the name is taken.
        fs::remove_all(saveFile());
        if (pipe) ASSERT_EQ(::mkfifo(saveFile().c_str(), 0600), 0);
        else fs::create_symlink("/dev/zero", saveFile());
        // Opening a pipe to read blocks until a writer comes, and /dev/zero has no end, so a load
        // that skipped the file type check would hang. That is why the call goes through
        // answerInChild.
        EXPECT_EQ(quarn::test::answerInChild(loadMessage), "Save unreadable (not a regular file)") << pipe;
    }
}

TEST_F(SaveStoreTest, ASaveWithoutReadPermissionIsUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root; a folder in the file's place stands in";
    writeSave(SaveStore::encodeSave(fullSave()));
    ::chmod(saveFile().c_str(), 0);
    // Mode 0 stops the reading but not the cleanup: deleting a file needs write permission on its
    // folder, not on the file.
    EXPECT_EQ(loadMessage(), "Save unreadable (Permission denied)");
}

TEST_F(SaveStoreTest, ANonFiniteNumberIsNeverWrittenAndNeverRead) {
    SaveStore::save(fullSave());
    // The good file on disk is the reference: a save that throws must leave these bytes as they
    // are.
    const std::string before = quarn::test::readText(saveFile());
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        SaveData s = fullSave();
        s.playTimeS = bad;
        std::string message = test::thrownMessage([&] { SaveStore::save(s); });
        EXPECT_NE(message.find("at 'play_time_s'"), std::string::npos) << message;
        EXPECT_EQ(quarn::test::readText(saveFile()), before);
    }
    // The failed saves also left no second file behind in the folder.
    EXPECT_EQ(quarn::test::folderNames(SaveStore::directory()), (std::vector<std::string>{"duskmere_save.json"}));

    SettingsData settings;
    settings.sfxVolume = std::numeric_limits<float>::infinity();
    EXPECT_THROW(SaveStore::encodeSettings(settings), quarn::EncodingError);
    // The valid "vsync": false is dropped along with the bad volume. Had it been kept, the result
    // would differ from the defaults, where vsync is true.
    EXPECT_EQ(SaveStore::decodeSettings(R"({"master_volume": "nan", "vsync": false})"), SettingsData());
}

TEST_F(SaveStoreTest, SettingsFallBackToAllDefaultsAndWriteShortFloats) {
    EXPECT_EQ(SaveStore::loadSettings(), SettingsData());
    quarn::test::writeText(settingsFile(), R"({"music_volume": 0.25})");
    SettingsData read = SaveStore::loadSettings();
    EXPECT_EQ(read.masterVolume, 1.0f);
    EXPECT_EQ(read.musicVolume, 0.25f);
    EXPECT_EQ(read.sfxVolume, 1.0f);
    // These four are on by default, and the file above named none of them.
    EXPECT_TRUE(read.fullscreen && read.vsync && read.screenShake && read.aimAssist);
    // One key of the wrong type loses every setting, not that one alone.
    quarn::test::writeText(settingsFile(), R"({"music_volume": "loud", "vsync": false})");
    EXPECT_EQ(SaveStore::loadSettings(), SettingsData());

    SettingsData changed;
    changed.masterVolume = 0.35f;
    changed.aimAssist = false;
    SaveStore::saveSettings(changed);
    EXPECT_EQ(SaveStore::loadSettings(), changed);
    std::string text = quarn::test::readText(settingsFile());
    // 0.35f widened to double is about 0.34999999, so this holds only if the shortest digits that
    // read back as the same float are written. The comma in the pattern shows that no digits
    // follow.
    EXPECT_NE(text.find("\"master_volume\" : 0.35,"), std::string::npos) << text;
    // musicVolume was not changed, so 0.7 is its default, written out like the rest.
    EXPECT_NE(text.find("\"music_volume\" : 0.7,"), std::string::npos) << text;
}

TEST_F(SaveStoreTest, AFailedSettingsSaveIsLoggedOnceAndNotThrown) {
    std::vector<std::string> lines;
    // The callback keeps a reference to lines, so it may stay installed only while lines exists.
    SaveStore::Log previous = SaveStore::setLog([&](const std::string& line) { lines.push_back(line); });
    // A file where the folder should be.
    quarn::test::writeText(SaveStore::directory().parent_path() / "Saves", "not a folder");
    SaveStore::saveSettings(SettingsData());
    // Put back before the checks, since a failing ASSERT returns from the test and would leave the
    // callback pointing at a dead vector.
    SaveStore::setLog(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Duskmere: settings save failed: couldn't create ")) << lines[0];
    // The same obstacle makes a game save throw: a caller of save has to handle the failure, a
    // caller of saveSettings does not.
    EXPECT_THROW(SaveStore::save(SaveData()), quarn::FileError);
    fs::remove(SaveStore::directory());
}

TEST(SaveStore, BitSetsPackEightFlagsToAByteInBase64) {
    using Bits = std::vector<bool>;
    EXPECT_EQ(SaveStore::encodeBits({}), "");
    // The first flag is the lowest bit: 1 + 4 = 5, the byte 0x05.
    EXPECT_EQ(SaveStore::encodeBits({true, false, true}), "BQ==");
    // Nine flags need two bytes, 0xFF and 0x01; the unused high bits of the last byte are zero.
    EXPECT_EQ(SaveStore::encodeBits(Bits(9, true)), "/wE=");
    EXPECT_EQ(SaveStore::decodeBits("", 5), Bits(5, false));
    // The text does not store how many flags it holds, so the caller gives the count. One byte
    // holds eight; asking for four returns the first four.
    EXPECT_EQ(SaveStore::decodeBits("BQ==", 4), (Bits{true, false, true, false}));
    // The same text as for nine flags: the ninth is dropped when eight are asked for.
    EXPECT_EQ(SaveStore::decodeBits("/wE=", 8), Bits(8, true));
    EXPECT_EQ(SaveStore::decodeBits("/wE=", 12), (Bits{true, true, true, true, true, true, true, true, true, false,
                                                       false, false}));
    // Missing padding, too much padding and a trailing newline are all refused, and the result is
    // then all false rather than partly decoded.
    for (const char* invalid : {"not base64!", "BQ", "B===", "BQ==\n"})
        EXPECT_EQ(SaveStore::decodeBits(invalid, 3), Bits(3, false)) << invalid;
    EXPECT_TRUE(SaveStore::decodeBits("BQ==", -1).empty());
    Bits pattern(77);
    // 77 flags fill nine bytes and five bits of a tenth. The pattern repeats after 21 flags, which
    // is no multiple of 8, so a slip in byte or bit order would show.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = i % 3 == 0 || i % 7 == 0;
    EXPECT_EQ(SaveStore::decodeBits(SaveStore::encodeBits(pattern), 77), pattern);
}

// Calls directoryFromEnvironment rather than directory(), whose answer is fixed for the whole
// process and would not follow the changes made here.
TEST(SaveStore, TheFolderComesFromTheEnvironment) {
    using quarn::test::ScopedEnvironment;
    ScopedEnvironment xdg("XDG_DATA_HOME", "/xdg/data");
    ScopedEnvironment home("HOME", "/home/knight");
    {
        ScopedEnvironment dir("DUSKMERE_SAVE_DIR", "relative/saves");
        EXPECT_EQ(SaveStore::directoryFromEnvironment(), fs::path("relative/saves"));
    }
    ScopedEnvironment dir("DUSKMERE_SAVE_DIR", "");
    EXPECT_EQ(SaveStore::directoryFromEnvironment(), fs::path("/xdg/data/Duskmere"));
    {
        // A relative XDG_DATA_HOME is passed over, as the XDG rules ask, and HOME is used; a
        // relative DUSKMERE_SAVE_DIR was accepted as given.
        ScopedEnvironment relative("XDG_DATA_HOME", "data");
        EXPECT_EQ(SaveStore::directoryFromEnvironment(), fs::path("/home/knight/.local/share/Duskmere"));
        // std::nullopt removes the variable, which leaves the system's temporary folder as the
        // last resort.
        ScopedEnvironment noHome("HOME", std::nullopt);
        EXPECT_EQ(SaveStore::directoryFromEnvironment(), fs::temp_directory_path() / "Duskmere");
    }
}

} // namespace
} // namespace duskmere
