/*
 * Checks the JSON text that recorded frames turn into and the files it is written to. The format
 * tests build ProfilerFrame values by hand with fixed times and compare the result of chromeTrace
 * character by character, so a change in field order, spacing or decimals fails here. The
 * remaining tests cover the quoting of names, exportChromeTrace with its folder creation and error
 * reporting, and the per-user folder behind the default path.
 */
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineCore/Files/AtomicWrite.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// The lines that open every trace. The frame and GPU tracks have thread ids 1000000 and 1000001,
// far above the small numbers of the real threads used here. The text stops without a comma or
// line break, because JSON allows no comma after the last element: a test appends either the
// closing bracket or a comma and more lines.
const char* const header = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n"
                           R"({"name":"process_name","ph":"M","pid":1,"args":{"name":"Engine"}})"
                           ",\n"
                           R"({"name":"thread_name","ph":"M","pid":1,"tid":1000000,"args":{"name":"frames"}})"
                           ",\n"
                           R"({"name":"thread_name","ph":"M","pid":1,"tid":1000001,"args":{"name":"GPU"}})";

// Start and duration are given in seconds; the trace prints microseconds with three decimals, so
// 1.501 becomes 1501000.000.
ProfilerEvent event(std::string name, uint64_t thread, int64_t depth, double start, double duration) {
    return ProfilerEvent{std::move(name), thread, depth, start, duration};
}


} // namespace

TEST(ProfilerTrace, NoFramesGivesTheTrackLinesOnly) {
    ProfilerCore core;
    EXPECT_EQ(core.chromeTrace(std::vector<ProfilerFrame>{}), std::string(header) + "\n]}\n");
    // Absent frames: the (empty) ring.
    EXPECT_EQ(core.chromeTrace(std::nullopt), std::string(header) + "\n]}\n");
}

TEST(ProfilerTrace, FramesThreadsAndGPUPassesInTheirExactForms) {
    ProfilerFrame first;
    first.index = 7;
    first.start = 1.5;
    // 1.5166667 - 1.5 = 0.0166667 seconds, printed as a duration of 16666.700 microseconds.
    first.end = 1.5166667;
    // Threads appear in the order 3, 0, 5. The trace lists its thread tracks by rising number, 0,
    // 3, 5, but leaves the events in recorded order.
    first.events = {event("update", 3, 1, 1.501, 0.0025), event("world", 0, 0, 1.5, 0.004),
                     event("job", 5, 0, 1.502, 0.001)};
    // Names of the main thread are ignored; 3 has none.
    first.threadNames = {{0, "renamed main"}, {5, "job worker 1"}};

    ProfilerFrame second;
    second.index = 8;
    second.start = 10;
    second.end = 10.016;
    second.events = {event("job", 5, 0, 10.001, 0.0005)};
    // A pass carries a duration but no start, so passes are laid end to end from the frame's
    // start: shadow covers 10 to 10.002 seconds, and main begins at 10.002.
    second.gpuPasses = {GPUPassTime("shadow", 0.002), GPUPassTime("main", 0.003)};
    second.threadNames = {{5, "later name"}}; // the earliest frame's name wins

    // Track lines for the threads of all frames come first, once per thread. Each frame then
    // writes its own line, its CPU events and its GPU passes.
    std::string expected = std::string(header) + ",\n" +
        R"({"name":"thread_name","ph":"M","pid":1,"tid":0,"args":{"name":"main"}},)" "\n"
        R"({"name":"thread_sort_index","ph":"M","pid":1,"tid":0,"args":{"sort_index":0}},)" "\n"
        R"({"name":"thread_name","ph":"M","pid":1,"tid":3,"args":{"name":"thread 3"}},)" "\n"
        R"({"name":"thread_sort_index","ph":"M","pid":1,"tid":3,"args":{"sort_index":3}},)" "\n"
        R"({"name":"thread_name","ph":"M","pid":1,"tid":5,"args":{"name":"job worker 1"}},)" "\n"
        R"({"name":"thread_sort_index","ph":"M","pid":1,"tid":5,"args":{"sort_index":5}},)" "\n"
        R"({"name":"Frame 7","cat":"frame","ph":"X","ts":1500000.000,"dur":16666.700,"pid":1,"tid":1000000},)" "\n"
        R"({"name":"update","cat":"cpu","ph":"X","ts":1501000.000,"dur":2500.000,"pid":1,"tid":3},)" "\n"
        R"({"name":"world","cat":"cpu","ph":"X","ts":1500000.000,"dur":4000.000,"pid":1,"tid":0},)" "\n"
        R"({"name":"job","cat":"cpu","ph":"X","ts":1502000.000,"dur":1000.000,"pid":1,"tid":5},)" "\n"
        R"({"name":"Frame 8","cat":"frame","ph":"X","ts":10000000.000,"dur":16000.000,"pid":1,"tid":1000000},)" "\n"
        R"({"name":"job","cat":"cpu","ph":"X","ts":10001000.000,"dur":500.000,"pid":1,"tid":5},)" "\n"
        R"({"name":"shadow","cat":"gpu","ph":"X","ts":10000000.000,"dur":2000.000,"pid":1,"tid":1000001},)" "\n"
        R"({"name":"main","cat":"gpu","ph":"X","ts":10002000.000,"dur":3000.000,"pid":1,"tid":1000001})" "\n"
        "]}\n";
    ProfilerCore core;
    EXPECT_EQ(core.chromeTrace(std::vector<ProfilerFrame>{first, second}), expected);
}

TEST(ProfilerTrace, NamesAreEscaped) {
    struct Case {
        std::string name;
        std::string quoted;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"tab\tline\nreturn\r", R"("tab\tline\nreturn\r")"},
        {std::string("nul\0", 4) + "\x01\x1f", R"("nul\u0000\u0001\u001f")"},
        {"caf\xc3\xa9 / \x7f", "\"caf\xc3\xa9 / \x7f\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProfilerCore::quoted(c.name), c.quoted) << c.quoted;

    // Event and pass names go through the same escaping.
    ProfilerFrame frame;
    frame.events = {event("a\"b\\c\x01", 0, 0, 0, 0)};
    frame.gpuPasses = {GPUPassTime("pass\n", 0)};
    ProfilerCore core;
    std::string trace = core.chromeTrace(std::vector<ProfilerFrame>{frame});
    EXPECT_NE(trace.find(R"({"name":"a\"b\\c\u0001","cat":"cpu")"), std::string::npos);
    EXPECT_NE(trace.find(R"({"name":"pass\n","cat":"gpu")"), std::string::npos);
}

TEST(ProfilerTrace, ExportCreatesFoldersAndReplacesTheFile) {
    test::TemporaryFolder scratch;
    fs::path folder = scratch.path() / "traces";
    // None of the folders traces, nested and deeper exists yet, so the export has to make them
    // all.
    fs::path path = folder / "nested" / "deeper" / "trace.json";
    ProfilerFrame frame;
    frame.index = 1;
    frame.end = 0.5;
    Profiler::exportChromeTrace(path, std::vector<ProfilerFrame>{frame});
    EXPECT_NE(test::readText(path).find(R"("name":"Frame 1")"), std::string::npos);
    // A shorter trace over a longer one: anything left of the old contents would still hold the
    // frame's name.
    Profiler::exportChromeTrace(path, std::vector<ProfilerFrame>{});
    // The capital letter matters: the header's own track is called "frames" and would match a
    // lower-case search.
    EXPECT_EQ(test::readText(path).find("Frame"), std::string::npos);
    // Only the trace is left: no temporary siblings.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    std::ofstream(folder / "plain") << "x";
    try {
        Profiler::exportChromeTrace(folder / "plain" / "trace.json", std::vector<ProfilerFrame>{});
        ADD_FAILURE() << "expected a FileError";
    } catch (const FileError& error) {
        // The error names the file that stands in the way of the folder, not the trace that was
        // asked for.
        EXPECT_EQ(error.path, folder / "plain");
        EXPECT_NE(std::string(error.what()).find((folder / "plain").string()), std::string::npos);
    }
}

TEST(ProfilerTrace, DefaultPathIsInAPrivatePerUserFolder) {
    test::TemporaryFolder scratch;
    const fs::path& tmp = scratch.path();
    // Points the temporary folder at the scratch folder, so that the real one isn't touched and
    // the link below can be set up.
    test::ScopedEnvironment environment("TMPDIR", tmp.string());

    // Asking for the path also makes its folder, which the lstat below relies on.
    fs::path path = Profiler::defaultTracePath();
    EXPECT_EQ(path.parent_path(), tmp / ("EngineProfiles-" + std::to_string(getuid())));
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(profile-\d{8}-\d{6}\.json)")))
        << path.filename();
    struct stat st {};
    // lstat describes the entry itself; stat would follow a link and report the mode of its
    // target.
    ASSERT_EQ(::lstat(path.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be exactly 0700: access for the owner
    // and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A planted symlink in place of the folder is refused.
    fs::remove_all(path.parent_path());
    fs::create_directories(tmp / "elsewhere");
    // The link leads to a real folder, so a check that followed links would accept it.
    fs::create_directory_symlink(tmp / "elsewhere", path.parent_path());
    EXPECT_THROW(Profiler::defaultTracePath(), FileError);
}
