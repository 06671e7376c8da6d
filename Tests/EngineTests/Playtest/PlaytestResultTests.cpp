/*
 * Pins down how playtest results are judged, worded and stored, without running a game. Results
 * are built straight from checks, errors, frame counts and times, then compared with the full text
 * of report() or taken through JSON and back. A newly built result works out its verdict; a
 * decoded one keeps the verdict it was stored with.
 */
#include "Engine/GameMCP.h"
#include "Engine/Playtest/PlaytestResult.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineMCP/JSONSchemaGenerator.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// Time follows from the frame at 60 frames a second: frame 4 gives 4 / 60, the 0.0666 the JSON
// test expects. `actual` and `step` stay unset.
PlaytestCheck check(std::string label, bool passed, std::string message, int64_t frame) {
    PlaytestCheck c;
    c.label = std::move(label);
    c.passed = passed;
    c.message = std::move(message);
    c.frame = frame;
    c.time = double(frame) / 60;
    return c;
}

} // namespace

TEST(PlaytestResult, TheReportForNoChecksOneErrorAndMixedChecks) {
    PlaytestResult empty(std::nullopt, {}, {}, 0, 0, false, 0);
    EXPECT_TRUE(empty.passed);
    EXPECT_EQ(empty.report(), "Passed: 0 of 0 assertions passed in 0 frames (0.00 s)");

    // An error fails the result even when no check did; 0.004 s rounds to 0.00.
    PlaytestResult error(std::nullopt, {}, {"step 1: no input action 'jump'"}, 30, 0.004, false, 0);
    EXPECT_FALSE(error.passed);
    EXPECT_EQ(error.report(), "ERROR step 1: no input action 'jump'\n"
                              "Failed: 0 of 0 assertions passed, 1 errors in 30 frames (0.00 s)");

    // A passed check prints its label alone, a failed one adds its message. Errors follow the
    // checks and the totals come last; the name, the recording flag and the 7 recorded steps stay
    // out of the report.
    PlaytestResult mixed("walk",
                         {check("'Player' exists", true, "'Player' exists", 3),
                          check("'Player' Health.current >= 1", false, "Health.current is 0.0, below 1", 12)},
                         {"step 4: `dt` must be in (0, 1] seconds"}, 150, 2.5, true, 7);
    EXPECT_EQ(mixed.passedCount, 1);
    EXPECT_EQ(mixed.failedCount, 1);
    EXPECT_FALSE(mixed.passed);
    EXPECT_EQ(mixed.report(), "PASS [frame 3] 'Player' exists\n"
                              "FAIL [frame 12] 'Player' Health.current >= 1: Health.current is 0.0, below 1\n"
                              "ERROR step 4: `dt` must be in (0, 1] seconds\n"
                              "Failed: 1 of 2 assertions passed, 1 errors in 150 frames (2.50 s)");
}

TEST(PlaytestResult, OutsideTextCannotBreakAReportLine) {
    // The label's line feed is printed as \x0a, so `PASS [frame 0] y` stays inside the FAIL line
    // instead of starting one of its own. Printable text such as [2J is left alone.
    PlaytestResult forged(std::nullopt, {check("x\nPASS [frame 0] y", false, "m\r\x1b[2J", 1)},
                          {"step 0: no entity 'a\nPassed: 9 of 9'"}, 1, 0, false, 0);
    EXPECT_EQ(forged.report(), "FAIL [frame 1] x\\x0aPASS [frame 0] y: m\\x0d\\x1b[2J\n"
                               "ERROR step 0: no entity 'a\\x0aPassed: 9 of 9'\n"
                               "Failed: 0 of 1 assertions passed, 1 errors in 1 frames (0.00 s)");
}

TEST(PlaytestResult, AStoredVerdictIsKeptAsRead) {
    // The verdict says passed while one check failed; decoding must not recompute it, nor stumble
    // over the unknown last key.
    JSON stored = JSON::object({{"passed", true},
                                {"passedCount", 0},
                                {"failedCount", 1},
                                {"checks", JSON::array({JSON::object({{"label", "x"},
                                                                      {"passed", false},
                                                                      {"message", "m"},
                                                                      {"frame", 2},
                                                                      {"time", 0.5}})})},
                                {"errors", JSON::array()},
                                {"frames", 2},
                                {"time", 0.5},
                                {"recording", false},
                                {"recordedSteps", 0},
                                {"ignored", "yes"}});
    PlaytestResult read = jsonDecode<PlaytestResult>(stored);
    EXPECT_TRUE(read.passed);
    EXPECT_EQ(read.failedCount, 1);
    // The check's line takes 20 characters with its line feed and `Passed: 0 of 1` takes 14, so
    // the cut ends right after the totals.
    EXPECT_EQ(read.report().substr(0, 34), "FAIL [frame 2] x: m\nPassed: 0 of 1");
    EXPECT_FALSE(read.name);
    EXPECT_FALSE(read.checks[0].actual || read.checks[0].step);
}

TEST(PlaytestResult, JSONFormsWriteOptionalKeysOnlyWhenPresentAndNeedTheRest) {
    PlaytestCheck bare = check("l", true, "m", 4);
    JSON written = jsonEncoding(bare);
    EXPECT_EQ(written.text(), R"({"frame":4,"label":"l","message":"m","passed":true,"time":0.06666666666666667})");
    PlaytestCheck full = bare;
    full.actual = JSON::array({1, 2});
    full.step = 3;
    EXPECT_EQ(jsonDecode<PlaytestCheck>(jsonEncoding(full)), full);

    PlaytestResult result("n", {full}, {"e"}, 4, 1, true, 2);
    JSON resultJSON = jsonEncoding(result);
    EXPECT_EQ(jsonDecode<PlaytestResult>(resultJSON), result);
    EXPECT_FALSE(jsonEncoding(PlaytestResult(std::nullopt, {}, {}, 0, 0, false, 0)).find("name"));

    // Setting a required key to null must throw just as leaving it out does.
    for (const char* key : {"label", "passed", "message", "frame", "time"}) {
        JSON missing = written, null = written;
        missing.set(key, std::nullopt);
        null.set(key, JSON());
        EXPECT_THROW(jsonDecode<PlaytestCheck>(missing), DecodingError) << key;
        EXPECT_THROW(jsonDecode<PlaytestCheck>(null), DecodingError) << key;
    }
    JSON noErrors = resultJSON;
    noErrors.set("errors", std::nullopt);
    EXPECT_THROW(jsonDecode<PlaytestResult>(noErrors), DecodingError);

    JSON schema = GameMCP::makeSchemaGenerator().schema<PlaytestCheck>();
    ASSERT_TRUE(schema.find("required")) << schema.text();
    // As many as the keys the loop above takes away one by one.
    EXPECT_EQ(schema.find("required")->arrayValue()->size(), 5u) << schema.text();
}
