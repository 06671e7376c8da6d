/*
 * Checks the JSON text form of a PathBuild: what missing keys become, what is refused, what is
 * written, and that written text reads back to an equal build. Reading is lenient about absent,
 * null and unknown keys but throws DecodingError for a value of the wrong kind. The last test
 * compares the output with stored fixture files, so a change to the defaults, the presets or the
 * text layout shows up there. The editor hints of the path types are checked as well.
 */
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace quarn;

namespace path_file_test {

const std::filesystem::path pathFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Paths";

// A plain text search, not a parse: it finds the quoted word at any depth, and also where it is a
// value. The closing quote keeps "closed" from matching "closedShape".
bool pathFileHasKey(const std::string& text, const std::string& key) {
    return text.find("\"" + key + "\"") != std::string::npos;
}

} // namespace path_file_test

using namespace path_file_test;

TEST(PathBuildFile, AnEmptyObjectIsTheDefaultBuild) {
    const PathBuild b = PathBuild::fromFileData("{}");
    EXPECT_EQ(b, PathBuild());
    EXPECT_EQ(b.kind, PathKind::custom);
    // An ASSERT, because the lines below index into the points and would read past the end of a
    // shorter list.
    ASSERT_EQ(b.points.size(), 2u);
    EXPECT_EQ(b.points[0], PathPoint(vec3(-10, 0, 0)));
    EXPECT_EQ(b.points[1], PathPoint(vec3(10, 0, 0)));
    EXPECT_TRUE(b.smooth);
    EXPECT_FALSE(b.closed);
    EXPECT_EQ(b.spacing, 0.5f);
    ASSERT_EQ(b.profiles.size(), 1u);
    EXPECT_EQ(b.profiles[0].name, "Surface");
    EXPECT_TRUE(b.pieces.empty());
    EXPECT_FALSE(b.terrain.isOn());
    EXPECT_EQ(b.terrain.height, 0.05f);
    EXPECT_TRUE(b.junctions.empty());
    // Null counts as missing; unknown keys are skipped.
    EXPECT_EQ(PathBuild::fromFileData(R"({"kind": null, "spacing": null, "lanes": 4})"), PathBuild());
}

TEST(PathBuildFile, PointsReadBareOrAsObjectsAndProfilesFillTheirDefaults) {
    // The two forms of a point may be mixed in one list. A bare array sets only the position,
    // which leaves bank 0 and width 1.
    const PathBuild b = PathBuild::fromFileData(
        R"({"points": [[0, 0, 0], {"position": [5, 0, 0], "width": 2}],
            "profiles": [{"shape": "tube"}], "pieces": [{"shape": "cylinder", "spacing": -3}]})");
    ASSERT_EQ(b.points.size(), 2u);
    EXPECT_EQ(b.points[0], PathPoint(vec3(0, 0, 0), 0, 1));
    EXPECT_EQ(b.points[1], PathPoint(vec3(5, 0, 0), 0, 2));
    // Only the shape differs from a default profile, so comparing whole objects checks that every
    // other field was filled in.
    PathProfile tube;
    tube.shape = PathProfileShape::tube;
    EXPECT_EQ(b.profiles, std::vector<PathProfile>{tube});
    ASSERT_EQ(b.pieces.size(), 1u);
    EXPECT_EQ(b.pieces[0].shape, MeshBuildShape::cylinder);
    EXPECT_EQ(b.pieces[0].spacing, -3) << "nothing is clamped when reading";
}

TEST(PathBuildFile, UnknownCasesAndWrongKindsFailTheWholeRead) {
    // One bad value anywhere, however deep, fails the read instead of falling back to a default.
    // The cases include unknown names, a vector of two numbers, a fraction where a whole number is
    // needed, and an array at the top level.
    for (const char* text : {R"({"kind": "highway"})", R"({"profiles": [{"shape": "oval"}]})",
                             R"({"pieces": [{"shape": "blob"}]})", R"({"closed": "yes"})", R"({"points": [[1, 2]]})",
                             R"({"points": [{"position": [1, 2, 3], "bank": "steep"}]})",
                             R"({"terrain": {"asset": 3}})", R"({"profiles": [{"sides": 2.5}]})", "[]"}) {
        EXPECT_THROW(PathBuild::fromFileData(text), DecodingError) << text;
    }
}

TEST(PathBuildFile, WritesEveryKeyAndJunctionsOnlyWhenPresent) {
    PathBuild b;
    b.points = {PathPoint(vec3(1, 2, 3), 5, 0.5f), PathPoint(vec3(4, 5, 6))};
    // With no entry in `pieces` there would be no object in the text to show a piece's keys.
    b.pieces.emplace_back();
    // JSON has no number for infinity, so this checks that the writer uses a form the reader turns
    // back into it.
    b.spacing = std::numeric_limits<float>::infinity();
    const std::string text = b.fileData();
    for (const char* key : {"kind", "points", "closed", "smooth", "spacing", "bank", "autoBank", "profiles", "pieces",
                            "terrain", "position", "width", "closedShape", "textureScale", "upright", "mirror"})
        EXPECT_TRUE(pathFileHasKey(text, key)) << key;
    EXPECT_FALSE(pathFileHasKey(text, "junctions"));
    // Pins the layout as well as the value: spaces around the colon and a vector on one line.
    EXPECT_NE(text.find("\"position\" : [1, 2, 3]"), std::string::npos) << text;
    EXPECT_EQ(PathBuild::fromFileData(text), b);

    b.junctions.push_back(PathJunction("Paths/Side.path", 4, vec3(1, 0, 0)));
    const std::string withJunction = b.fileData();
    EXPECT_TRUE(pathFileHasKey(withJunction, "junctions"));
    EXPECT_EQ(PathBuild::fromFileData(withJunction), b);
}

TEST(PathBuildFile, TerrainIsOnTrimsOnlySpacesAndTabs) {
    // A name with spaces around it still counts as set. The newline is not trimmed, so the text is
    // not empty and the terrain is on.
    const std::pair<const char*, bool> cases[] = {
        {"", false}, {"   ", false}, {" \t ", false}, {" a.terrain ", true}, {"\n", true}};
    for (const auto& [asset, on] : cases) EXPECT_EQ(PathTerrain(asset, {}, 0.05f).isOn(), on) << asset;
}

TEST(PathBuildFile, HintsCoverTheDocumentedFields) {
    const FieldHintTable build = PathBuild::fieldHints();
    EXPECT_EQ(build.at("spacing"), rangeHints(0.05, 50, 0.05, "Meters between samples along the curve"));
    // Pins the number of hinted fields, so adding or removing a hint means changing this line.
    EXPECT_EQ(build.size(), 5u);
    const FieldHintTable profile = PathProfile::fieldHints();
    EXPECT_TRUE(profile.at("glow").color && profile.at("glow").srgb);
    EXPECT_EQ(profile.at("color").tooltip, std::nullopt);
    EXPECT_EQ(profile.at("roughness"), rangeHints(0, 1, 0.01));
    EXPECT_EQ(profile.count("name"), 0u);
    EXPECT_EQ(PathPiece::fieldHints().at("start"), rangeHints(0, 10000, 0.1, "Meters before the first piece"));
    EXPECT_EQ(PathPoint::fieldHints().at("width").range, (std::pair<double, double>{0.01, 100}));
    EXPECT_EQ(PathTerrain::fieldHints().at("height").range, (std::pair<double, double>{-100, 100}));
    EXPECT_EQ(PathJunction::fieldHints().at("radius").step, 0.1);
}

// The fixtures are what the code writes: run with QUARN_WRITE_PATH_FIXTURES
// set to write them again after a format change.
TEST(PathBuildFile, FixturesAreWhatTheCodeWrites) {
    std::vector<std::pair<std::string, PathBuild>> fixtures;
    // There is one fixture per kind, named after it, so a new PathKind needs a new file.
    for (PathKind kind : EnumText<PathKind>::allCases)
        fixtures.emplace_back(std::string(EnumText<PathKind>::name(kind)) + ".path", PathBuild::preset(kind));
    PathBuild loop = PathBuild::preset(PathKind::road);
    loop.closed = true;
    loop.autoBank = 15;
    fixtures.emplace_back("loop.path", loop);
    // The third point has its own bank and width, so the fixture also holds points that are not at
    // their defaults.
    PathBuild corners = PathBuild::preset(PathKind::wall,
                                          std::vector<PathPoint>{PathPoint(vec3(0, 0, 0)), PathPoint(vec3(10, 0, 0)),
                                                                 PathPoint(vec3(10, 0, 10), 10, 2),
                                                                 PathPoint(vec3(0, 0, 12))});
    fixtures.emplace_back("corners.path", corners);
    PathBuild hill = PathBuild::preset(PathKind::fence);
    hill.terrain = PathTerrain("Worlds/hill.terrain", vec3(0, 1, 0), 0.1f);
    fixtures.emplace_back("on-terrain.path", hill);

    // Only the presence of the variable counts; an empty value or 0 also turns writing on.
    const bool rewrite = std::getenv("QUARN_WRITE_PATH_FIXTURES") != nullptr;
    for (const auto& [name, build] : fixtures) {
        // Written before the read below, so in this mode the text comparison checks the file just
        // made, not the earlier one.
        if (rewrite) test::writeText(pathFixtures / name, build.fileData());
        const std::string text = test::readText(pathFixtures / name);
        // Compared as text, so key order, spacing and number format count too.
        EXPECT_EQ(text, build.fileData()) << name;
        EXPECT_EQ(PathBuild::fromFileData(text), build) << name;
    }
}
