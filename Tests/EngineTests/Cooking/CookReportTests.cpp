/*
 * Checks the one-line summary of a cook and the JSON form of its report. The tests start from
 * `demoReport`, change a figure or two and look for the part of the line that should follow, or
 * write the report out and read it back.
 */
#include "Engine/Cooking/CookReport.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace quarn;

namespace {

// Sizes print in units of 1048576 bytes: 524288 is exactly 0.50 MB and 419430 rounds to 0.40.
// Fields not set here, such as `fromCookCache`, stay at their defaults and print as 0.
CookReport demoReport() {
    CookReport report;
    report.packPath = "/tmp/out/Demo.pack";
    report.scenes = {"Scenes/hub.scene"};
    report.assetCount = 3;
    report.imported = {"Textures/wall.png"};
    report.fromLibrary = 2;
    report.files = 4;
    report.packBytes = 524288;
    report.textureBytes = 419430;
    report.storedTextureBytes = 104858;
    report.meshBytes = 52429;
    report.seconds = 1.25;
    report.warnings = {"a warning the line leaves out"};
    return report;
}

} // namespace

TEST(CookReport, SummaryReadsAsOneLine) {
    EXPECT_EQ(demoReport().summary(), "3 assets, 1 scene → Demo.pack (0.50 MB: textures 0.40 MB → 0.10 MB, meshes "
                                      "0.05 MB, files 0.00 MB); 1 imported, 2 from Library, 0 from the cook cache, "
                                      "1.25 s");
}

TEST(CookReport, SummaryCountsScenesNamesThePackAndShowsStoredTotalsOnlyWhenTheyTell) {
    // The blank after "1 scene " keeps "1 scenes" from matching.
    for (auto [count, words] : {std::pair{0, "0 scenes"}, {1, "1 scene "}, {2, "2 scenes"}}) {
        CookReport report = demoReport();
        report.scenes.assign(std::size_t(count), "a.scene");
        EXPECT_NE(report.summary().find(words), std::string::npos) << report.summary();
    }
    // The last named part of the path is shown, whatever slashes follow it.
    for (auto [path, shown] : {std::pair{"Demo.pack", "→ Demo.pack ("}, {"/tmp/out/", "→ out ("},
                               {"/tmp/out/Demo.pack//", "→ Demo.pack ("}}) {
        CookReport report = demoReport();
        report.packPath = path;
        EXPECT_NE(report.summary().find(shown), std::string::npos) << report.summary();
    }
    struct Stored {
        int64_t stored;
        const char* shown;
    };
    // A stored total appears only when it is above zero and differs from the plain one. A single
    // byte counts, even though it prints as 0.00.
    for (const Stored& s : {Stored{0, "textures 0.40 MB, "}, Stored{-5, "textures 0.40 MB, "},
                            Stored{419430, "textures 0.40 MB, "}, Stored{1, "textures 0.40 MB → 0.00 MB, "}}) {
        CookReport report = demoReport();
        report.storedTextureBytes = s.stored;
        EXPECT_NE(report.summary().find(s.shown), std::string::npos) << s.stored << ": " << report.summary();
    }
    // Large figures print whole.
    CookReport large = demoReport();
    // About 2^63 bytes over 2^20 is 2^43, the figure expected below.
    large.packBytes = INT64_MAX;
    large.seconds = 1e80;
    char seconds[128];
    std::snprintf(seconds, sizeof seconds, ", %.2f s", 1e80);
    EXPECT_NE(large.summary().find("(8796093022208.00 MB: "), std::string::npos) << large.summary();
    EXPECT_TRUE(large.summary().ends_with(seconds)) << large.summary();
    // 1e80 has 81 digits before the point, so this shows that the expected ending was itself
    // printed whole.
    EXPECT_GT(std::string(seconds).size(), 80u);
}

TEST(CookReport, JSONNeedsEveryKeyButTheManifestPath) {
    // Fills the fields `demoReport` leaves alone with different numbers, so that a lost or swapped
    // one breaks the equality.
    CookReport report = demoReport();
    report.manifestPath = "/tmp/out/Demo.manifest.json";
    report.fromCookCache = 7;
    report.storedMeshBytes = 3;
    report.storedFileBytes = 9;
    EXPECT_EQ(AssetJSON::decodeFile<CookReport>(AssetJSON::encode(report)), report);

    const JSONValue tree = JSONValue::encoding(demoReport());
    ASSERT_TRUE(tree.isObject());
    EXPECT_EQ(tree.asObject()->size(), 16u);
    EXPECT_FALSE(tree.asObject()->contains("manifestPath"));
    EXPECT_EQ(AssetJSON::decode<CookReport>(tree), demoReport());

    JSONValue lacking = tree;
    lacking.asObject()->erase("storedMeshBytes");
    EXPECT_THROW(AssetJSON::decode<CookReport>(lacking), DecodingError);
    JSONValue wrong = tree;
    // A number written as a string is refused, not converted.
    wrong.asObject()->set("assetCount", "3");
    EXPECT_THROW(AssetJSON::decode<CookReport>(wrong), DecodingError);
}
