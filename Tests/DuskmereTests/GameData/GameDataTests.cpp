/*
 * Loads whole data sets through GameData and DataLoader, from a folder named by DUSKMERE_DATA_DIR
 * or from an asset database, and checks both the values and the first error reported. Fault tests
 * work on a DataCopy, which points the variable at its scratch folder, so a plain DataLoader{}
 * reads the edited files. Several of them plant more than one fault and then repair them one at a
 * time, which pins the order in which files are read and checked. The last test reloads tuning on
 * a live GameData and checks that a failed reload leaves it as it was.
 */
#include "Duskmere/GameData/GameData.h"
#include "DuskmereTests/GameData/GameDataTestSupport.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace duskmere {
namespace {

namespace fs = std::filesystem;
using quarn::JSONObject;
using quarn::JSONValue;
using quarn::vec3;

// A project whose Assets/Data holds the fixture data, with its database.
struct DataProject {
    // Declared first because the project is created inside it. Members are destroyed in reverse
    // order, so the folder also outlives the database that refers to it.
    quarn::test::TemporaryFolder scratch;
    quarn::Project project = quarn::Project::create(scratch.path() / "Game");
    std::shared_ptr<quarn::AssetDatabase> db;

    DataProject() {
        // The files have to be in place before refresh() scans the project, or the database would
        // not know them.
        fs::copy(test::fixtureData(), project.root / "Assets" / "Data", fs::copy_options::recursive);
        db = std::make_shared<quarn::AssetDatabase>(project);
        db->refresh();
    }
};

// Shared by the folder and database tests, so both sources must give the same result. The ASSERT
// leaves only this helper on failure, not the calling test.
void expectFixtureData(const GameData& data) {
    EXPECT_EQ(data.tuning.world.tileSizeM, 2.0f);
    EXPECT_EQ(data.levels.maps.size(), 5u);
    ASSERT_EQ(data.grids.size(), 5u);
    for (std::string_view map : GameData::mapNames) {
        const LevelGrid& grid = data.grids.at(std::string(map));
        EXPECT_EQ(grid.name, map);
        EXPECT_EQ(grid.width, 10);
        EXPECT_EQ(grid.height, 8);
    }
    EXPECT_EQ(data.grids.at("hub").find('N'), (std::vector<Tile>{{1, 1}}));
    EXPECT_EQ(data.dialogue.lumen.front().id, "welcome");
    EXPECT_EQ(data.inputMap.deadzones.triggers, 0.5f);
    EXPECT_EQ(data.colors.size(), 5u);
    EXPECT_EQ(data.color("ember"), *GameData::parseHex("FF8000"));
    EXPECT_EQ(data.color("crystal_glow"), *GameData::parseHex("7fe0ff"));
    // Colour names are not converted between cases, so this one is unknown. An unknown name gives
    // magenta instead of throwing.
    EXPECT_EQ(data.color("crystalGlow"), vec3(1, 0, 1));
}

TEST(GameData, LoadsFromTheDataFolder) {
    quarn::test::ScopedEnvironment folder("DUSKMERE_DATA_DIR", test::fixtureData().string());
    expectFixtureData(GameData(DataLoader{}));
}

TEST(GameData, LoadsFromTheAssetDatabaseWhenNoFolderIsSet) {
    DataProject p;
    for (std::optional<std::string> unset : {std::optional<std::string>(), std::optional<std::string>("")}) {
        // Scoped to one round, so each way of leaving the folder unset is tried on its own and the
        // old value is back afterwards.
        quarn::test::ScopedEnvironment folder("DUSKMERE_DATA_DIR", unset);
        expectFixtureData(GameData(DataLoader{p.db}));
    }
}

TEST(GameData, TheLoaderNamesTheFileItCouldNotRead) {
    DataProject p;
    {
        // A set folder is the only place looked at, database or not.
        test::DataCopy copy;
        // The database still holds its own palette.json, so a loader that fell back on it would
        // load without an error here.
        fs::remove(copy.file("palette.json"));
        EXPECT_EQ(test::thrownMessage([&] { GameData data(DataLoader{p.db}); }),
                  "Missing data file: " + copy.file("palette.json").string());
    }
    // Clears the variable for the rest of the test. A value inherited from the shell would
    // otherwise send the loader to a folder instead of the database.
    quarn::test::ScopedEnvironment noFolder("DUSKMERE_DATA_DIR", std::nullopt);
    EXPECT_EQ(test::thrownMessage([] { DataLoader{}.data("tuning.json"); }),
              "No asset database: can't read Data/tuning.json");
    EXPECT_EQ(test::thrownMessage([&] { DataLoader{p.db}.data("levels/nowhere.txt"); }),
              "Missing data file: Assets/Data/levels/nowhere.txt");
    // A source that went away after the scan.
    fs::path tuning = p.project.root / "Assets" / "Data" / "tuning.json";
    fs::remove(tuning);
    // A folder under the same name keeps the path in existence, so the failure comes from reading
    // it and not from the file being missing. The end of the message is left unchecked because
    // only its start is fixed.
    fs::create_directory(tuning);
    std::string message = test::thrownMessage([&] { DataLoader{p.db}.data("tuning.json"); });
    EXPECT_TRUE(message.starts_with("Can't read Assets/Data/tuning.json: ")) << message;
}

TEST(GameData, APipeADeviceOrAHugeFileInTheDataFolderFailsAtOnce) {
    test::DataCopy copy;
    const fs::path tuning = copy.file("tuning.json");
    struct Case {
        std::function<void()> plant;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {[&] { ASSERT_EQ(::mkfifo(tuning.c_str(), 0600), 0); }, "not a regular file"},
        {[&] { fs::create_symlink("/dev/zero", tuning); }, "not a regular file"},
        {[&] {
             quarn::test::writeText(tuning, "{}");
             // One byte past the limit, reached by resizing a two-byte file instead of writing
             // that much text.
             fs::resize_file(tuning, DataLoader::largestFile + 1);
         },
         "larger than 64 MiB"},
    };
    for (const Case& c : cases) {
        // The fixture's file, or what the previous case planted, is still there, and neither
        // mkfifo nor create_symlink replaces an existing path. For the symlink this removes the
        // link and not the device.
        fs::remove(tuning);
        c.plant();
        // In a child with a second to finish: a reader that waits on the pipe
        // or reads the device without end fails here instead of hanging.
        EXPECT_EQ(quarn::test::answerInChild([] {
                      // Nothing is captured: the child finds the folder through the variable that
                      // the DataCopy has set. An answer of "read" would mean the load went
                      // through.
                      GameData data(DataLoader{});
                      return "read";
                  }),
                  "Can't read " + tuning.string() + ": " + c.reason);
    }
}

TEST(GameData, FilesLoadInOrderAndTheFirstFailureIsReported) {
    test::DataCopy copy;
    copy.edit("tuning.json", [](JSONValue& tree) { test::eraseAt(tree, {"world"}); });
    copy.edit("palette.json", [](JSONValue& tree) { test::eraseAt(tree, {"emissive"}); });
    // Both files are broken, so getting the tuning message shows that tuning.json is read first.
    // Once it is repaired, the palette's fault surfaces.
    EXPECT_EQ(test::thrownMessage([] { GameData data(DataLoader{}); }), "tuning.json: missing key 'world' at <root>");
    copy.write("tuning.json", test::fixtureText("tuning.json"));
    EXPECT_EQ(test::thrownMessage([] { GameData data(DataLoader{}); }),
              "palette.json: missing key 'emissive' at <root>");
    copy.write("palette.json", test::fixtureText("palette.json"));
    copy.write("input_map.json", "{\"deadzones\": ");
    std::string invalid = test::thrownMessage([] { GameData data(DataLoader{}); });
    // Only the start is compared, which leaves the byte position after it free to differ.
    EXPECT_TRUE(invalid.starts_with("input_map.json: invalid JSON (The given data was not valid JSON.) JSON at byte"))
        << invalid;
}

TEST(GameData, GridsAreCheckedAsTextBeforeTheirEntryAndThenParsed) {
    test::DataCopy copy;
    copy.edit("levels/levels.json", [](JSONValue& tree) { test::eraseAt(tree, {"maps", "zone2"}); });
    EXPECT_EQ(test::thrownMessage([] { GameData data(DataLoader{}); }), "levels.json has no entry for map 'zone2'");
    // The entry for zone2 is still missing here. The message changes all the same, which shows
    // that the text check comes before the lookup of the entry.
    copy.write("levels/zone2.txt", "####\xFF#####\n");
    EXPECT_EQ(test::thrownMessage([] { GameData data(DataLoader{}); }),
              "Level grid levels/zone2.txt is not UTF-8 text");
    copy.write("levels/levels.json", test::fixtureText("levels/levels.json"));
    // With the entry back, parsing is reached: row 0 has 10 columns and sets the width, row 1 has
    // 9.
    copy.write("levels/zone2.txt", "##########\n#........\n");
    EXPECT_EQ(test::thrownMessage([] { GameData data(DataLoader{}); }), "zone2.txt row 1 has 9 columns; expected 10");
}

TEST(GameData, BadPaletteColoursAreReportedInNameOrder) {
    test::DataCopy copy;
    copy.edit("palette.json", [](JSONValue& tree) {
        JSONObject& colors = *test::memberAt(tree, {"colors"}).asObject();
        // "zenith" is added before "ash", so a report in file order would name it first. Expecting
        // "ash" shows that the names are sorted.
        colors.set("zenith", "#FFF");
        colors.set("ash", "#12345g");
    });
    EXPECT_EQ(test::thrownMessage([] { GameData data(DataLoader{}); }), "palette.json: bad color '#12345g' for 'ash'");
    copy.edit("palette.json", [](JSONValue& tree) { test::memberAt(tree, {"colors"}).asObject()->erase("ash"); });
    EXPECT_EQ(test::thrownMessage([] { GameData data(DataLoader{}); }), "palette.json: bad color '#FFF' for 'zenith'");
}

TEST(GameData, ReloadingTuningReplacesAllOfItOrNothing) {
    test::DataCopy copy;
    GameData data{DataLoader{}};
    // A full copy taken before the failed reload, to compare every section with afterwards.
    const Tuning before = data.tuning;

    // A file that fails late (its last section) changes nothing read before it.
    copy.edit("tuning.json", [](JSONValue& tree) {
        // A valid change ahead of the bad one. If sections were stored as they were read, the tile
        // size would be 3 after the failure and the comparison with `before` would catch it.
        test::memberAt(tree, {"world", "tile_size_m"}) = 3;
        test::memberAt(tree, {"puzzles", "pressure_plate_hold_s"}) = "long";
    });
    EXPECT_EQ(test::thrownMessage([&] { data.reloadTuning(); }),
              "tuning.json: wrong type at puzzles.pressurePlateHoldS: Expected to decode a number but found a string "
              "instead.");
    EXPECT_EQ(data.tuning, before);

    copy.edit("tuning.json", [](JSONValue& tree) { test::memberAt(tree, {"puzzles", "pressure_plate_hold_s"}) = 5; });
    data.reloadTuning();
    // The 3 was written by the first edit and has stayed in the file since, so this reload brings
    // in both changes.
    EXPECT_EQ(data.tuning.world.tileSizeM, 3.0f);
    EXPECT_EQ(data.tuning.puzzles.pressurePlateHoldS, 5.0f);
}

} // namespace
} // namespace duskmere
