/*
 * Exercises the logger on two levels. Most tests build their own LogCore from a hand-made
 * environment map, so level settings, the ring of recent entries, the handler and the log file are
 * checked without touching shared state. The tests of lazy messages, engineVerify and engineAssert
 * go through the process-wide EngineLog instead, so they switch its standard error output off and
 * must switch it back on at the end.
 */
#include "EngineCore/Diagnostics/EngineLog.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace quarn;
using Level = EngineLog::Level;
using Category = EngineLog::Category;

namespace {
// Lets a test write the environment as a braced list; the pair type matches the map's own
// elements, with a const key.
std::map<std::string, std::string> env(std::initializer_list<std::pair<const std::string, std::string>> items) {
    return std::map<std::string, std::string>(items);
}
} // namespace

// The time has three decimals and is padded to eight characters: 3.5 becomes three spaces and
// 3.500. 12345.6789 rounds to 12345.679, which is nine characters long and widens the field
// instead of being cut. The sequence number 7 isn't printed.
TEST(EngineLog, EntryLineFormat) {
    EngineLog::Entry entry{7, 3.5, Level::warning, Category("Audio"), "buffer underrun"};
    EXPECT_EQ(entry.formatted(), "[   3.500] [warning] [audio] buffer underrun");
    entry.time = 12345.6789;
    entry.level = Level::fault;
    EXPECT_EQ(entry.formatted(), "[12345.679] [fault] [audio] buffer underrun");
}

// The first letter is Ä, two bytes in UTF-8, so lowercasing that handles only ASCII would leave it
// unchanged. The last check covers the names parsed from ENGINE_LOG as well.
TEST(EngineLog, EveryWayOfMakingACategoryLowercasesUnicode) {
    const char* upper = "\xC3\x84UDIO";
    const std::string lower = "\xC3\xA4udio";
    EXPECT_EQ(Category(upper).name, lower);
    EXPECT_EQ(Category(std::string_view(upper)).name, lower);
    EXPECT_EQ(Category(std::string(upper)).name, lower);
    EXPECT_EQ(Category(upper), Category(lower));
    LogCore core(env({{"ENGINE_LOG", std::string(upper) + "=trace"}}));
    EXPECT_TRUE(core.passes(Level::trace, lower));
}

TEST(EngineLog, LevelNames) {
    struct Case {
        const char* text;
        std::optional<Level> level;
    } cases[] = {{"debug", Level::debug}, {"warn", Level::warning}, {"WARNING", Level::warning},
                 {"Fault", Level::fault}, {"verbose", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(EngineLog::levelFromName(c.text), c.level) << c.text;
    // Fault is the highest raw level, so 6 and -1 probe just past both ends of the range.
    EXPECT_EQ(EngineLog::levelFromRaw(5), Level::fault);
    EXPECT_FALSE(EngineLog::levelFromRaw(6));
    EXPECT_FALSE(EngineLog::levelFromRaw(-1));
}

TEST(EngineLog, EnvironmentGrammarSetsGlobalAndCategoryLevels) {
    LogCore core(env({{"ENGINE_LOG", "audio=trace, rendering=error"}}));
    // Both items name a category, so the global level keeps its default.
    EXPECT_EQ(core.minimumLevel(), Level::info);
    EXPECT_TRUE(core.passes(Level::trace, "Audio"));
    // A category's own level wins over the global one: rendering=error blocks a warning that
    // engine, still at info, lets through.
    EXPECT_FALSE(core.passes(Level::warning, Category::rendering));
    EXPECT_TRUE(core.passes(Level::warning, Category::engine));
    EXPECT_FALSE(core.passes(Level::debug, Category::engine));

    // Passing nullopt removes the category's level, so rendering falls back to the global info.
    core.setLevel(std::nullopt, Category::rendering);
    EXPECT_TRUE(core.passes(Level::warning, Category::rendering));

    LogCore global(env({{"ENGINE_LOG", "WARNING"}}));
    EXPECT_EQ(global.minimumLevel(), Level::warning);
}

TEST(EngineLog, UnusableItemsAreNamedOnceAndTheRestApply) {
    testing::internal::CaptureStderr();
    // verbose is no level, audio= lacks a level and =info lacks a category. The empty item is
    // skipped without mention, and debug applies. Spaces around an item are trimmed, but spaces
    // around the equals sign make it unusable.
    LogCore core(env({{"ENGINE_LOG", "verbose,,audio=,=info,debug, audio = debug"}}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[engine] ENGINE_LOG: ignoring verbose, audio=, =info, audio = debug\n");
    EXPECT_EQ(core.minimumLevel(), Level::debug);
    EXPECT_TRUE(core.configure(" \tinfo\t ").empty());
    EXPECT_EQ(core.minimumLevel(), Level::info);
}

// The file receives both messages, whether or not a handler is set; the handler only takes the
// place of standard error.
TEST(EngineLog, HandlerReplacesStandardErrorButNotTheFile) {
    test::TemporaryFolder folder;
    auto path = folder.path() / "engine.log";
    LogCore core(env({}));
    ASSERT_TRUE(core.setFile(path));
    std::vector<std::pair<Level, std::string>> handled;
    core.setHandler([&](Level level, const std::string& message) { handled.emplace_back(level, message); });

    testing::internal::CaptureStderr();
    core.log(Level::warning, Category::audio, "to the handler");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(handled.size(), 1u);
    // The handler gets the bare message, without the time, level and category of the formatted
    // line.
    EXPECT_EQ(handled[0].second, "to the handler");

    core.setHandler(nullptr);
    testing::internal::CaptureStderr();
    core.log(Level::info, Category::audio, "to stderr");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("] [info] [audio] to stderr\n"), std::string::npos);

    std::string text = test::readText(path);
    EXPECT_NE(text.find("[warning] [audio] to the handler\n"), std::string::npos);
    EXPECT_NE(text.find("[info] [audio] to stderr\n"), std::string::npos);
}

TEST(EngineLog, RingKeepsTheNewestEntriesInOrder) {
    LogCore core(env({}));
    core.setWritesToStandardError(false);
    for (int i = 0; i < 600; ++i) core.log(Level::info, Category::engine, std::to_string(i));
    auto entries = core.recent(1000);
    ASSERT_EQ(entries.size(), 512u);
    // Sequence numbers start at 0, so of 600 entries the 512 kept are 88 to 599.
    EXPECT_EQ(entries.front().sequence, 88);
    EXPECT_EQ(entries.back().sequence, 599);
    EXPECT_EQ(entries.back().message, "599");
    EXPECT_TRUE(core.recent(-1).empty());
    // Results run from oldest to newest: the last two are 598 and 599, so 598 comes first.
    EXPECT_EQ(core.recent(2).front().message, "598");

    // Shrinking keeps the newest entries, here 597 to 599. Logging 600 then pushes out 597, which
    // leaves 598 in front.
    core.setRingCapacity(3);
    auto kept = core.recent(10);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().message, "597");
    core.log(Level::info, Category::engine, "600");
    EXPECT_EQ(core.recent(10).front().message, "598");
    // A capacity below one is raised to 1, and the newest entry survives.
    core.setRingCapacity(-5);
    EXPECT_EQ(core.ringCapacity(), 1);
    EXPECT_EQ(core.recent(10).back().message, "600");
}

TEST(EngineLog, LogFileIsPrivateAndAppendedAcrossProcesses) {
    test::TemporaryFolder folder;
    auto path = folder.path() / "shared.log";
    // The children run one after the other, each opening the file anew. Both lines survive only if
    // opening appends and doesn't truncate.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(test::exitedCleanly(test::forkAndWait([&] {
            LogCore core(env({{"ENGINE_LOG_FILE", path.string()}}));
            core.setWritesToStandardError(false);
            core.log(Level::info, "process", "run " + std::to_string(run));
        })));
    }
    std::string text = test::readText(path);
    EXPECT_NE(text.find("[info] [process] run 0\n"), std::string::npos);
    EXPECT_NE(text.find("[info] [process] run 1\n"), std::string::npos);
    EXPECT_LT(text.find("run 0"), text.find("run 1"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(EngineLog, UnopenableLogFileIsReportedAndLoggingGoesOn) {
    testing::internal::CaptureStderr();
    LogCore core(env({{"ENGINE_LOG_FILE", "/nonexistent-folder/engine.log"}}));
    core.log(Level::error, Category::engine, "still logged");
    std::string err = testing::internal::GetCapturedStderr();
    // The complaint comes from the constructor, before anything is logged, so it must stand at the
    // very start.
    EXPECT_EQ(err.rfind("[engine] ENGINE_LOG_FILE: can't open /nonexistent-folder/engine.log\n", 0), 0u);
    EXPECT_NE(err.find("still logged"), std::string::npos);
}

TEST(EngineLog, FilteredEntriesNeverBuildTheirMessage) {
    EngineLog::setWritesToStandardError(false);
    int built = 0;
    // Trace is below the level in force, so the callable that would build the text must not be
    // run; the counter shows whether it was.
    EngineLog::trace([&] { ++built; return std::string("expensive"); }, Category::input);
    EXPECT_EQ(built, 0);
    EngineLog::error([&] { ++built; return std::string("cheap enough"); }, Category::input);
    EXPECT_EQ(built, 1);
    EngineLog::setWritesToStandardError(true);
}

TEST(EngineLog, VerifyLogsOnlyFailuresAndAssertEvaluatesNothing) {
    EngineLog::setWritesToStandardError(false);
    int built = 0;
    EXPECT_TRUE(engineVerify(true, [&] { ++built; return std::string("never"); }));
    EXPECT_EQ(built, 0);
    // Holds the line number of the engineVerify call, so that call must stay directly below this
    // line.
    int64_t line = __LINE__ + 1;
    EXPECT_FALSE(engineVerify(false, "", Category::assets));
    auto last = EngineLog::recent(1).at(0);
    EXPECT_EQ(last.level, Level::error);
    EXPECT_EQ(last.message, "Verification failed (Tests/EngineCoreTests/Diagnostics/EngineLogTests.cpp:" + std::to_string(line) + ")");
    EXPECT_FALSE(engineVerify(false, "bad input", Category::assets));
    EXPECT_EQ(EngineLog::recent(1).at(0).message.rfind("Verification failed: bad input (", 0), 0u);

    int evaluated = 0;
    // Neither the condition nor the message may be evaluated here, so code must not rely on side
    // effects inside engineAssert. The inner parentheses keep the comma from splitting the message
    // into two macro arguments.
    engineAssert(++evaluated > 0, (++evaluated, "message"));
    EXPECT_EQ(evaluated, 0);
    EngineLog::setWritesToStandardError(true);
}
