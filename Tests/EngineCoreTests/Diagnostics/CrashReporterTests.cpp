/*
 * Checks crash reports, fatal hooks, the report folder and the exit warning by letting forked
 * children crash or exit and then examining what they leave behind. A child shares no memory with
 * the test afterwards, so results come back through its wait status and through files in a
 * temporary folder. Most crash cases go through runChild, which points the reporter at a folder
 * and collects the reports found there; others fork directly to control the environment or capture
 * standard error.
 */
#include "EngineCore/Diagnostics/CrashReporter.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "Support/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Crashes run in a forked child so the report, the signal and the exit status
// are all real.
struct ChildResult {
    // Raw wait status: test WIFSIGNALED or WIFEXITED before reading the signal or exit code from
    // it.
    int status = 0;
    std::vector<fs::path> reports;
};

// Runs body in a child and lists whatever crashDir holds afterwards. The environment and logger
// changes happen after the fork, so they never reach the parent or later tests. A non-null
// crashReports sets ENGINE_CRASH_REPORTS for the child.
template <class Body>
ChildResult runChild(const fs::path& crashDir, Body body, const char* crashReports = nullptr) {
    ChildResult result;
    result.status = test::forkAndWait([&] {
        setenv("ENGINE_CRASH_DIR", crashDir.c_str(), 1);
        if (crashReports) setenv("ENGINE_CRASH_REPORTS", crashReports, 1);
        EngineLog::setWritesToStandardError(false);
        body();
    });
    // With an error code, a folder that was never created gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(crashDir, ec)) result.reports.push_back(entry.path());
    return result;
}

} // namespace

// Outside the anonymous namespace so its name is exported to the backtrace.
// The address comes from outside the compiler's view, so the store is a real fault.
volatile uintptr_t badAddress = 8;
// Must not be inlined: the segfault test looks for this function's name in the backtrace, so it
// needs a frame of its own.
[[gnu::noinline]] void crashWithBadPointer() { *reinterpret_cast<volatile int*>(badAddress) = 1; }

TEST(CrashReporter, SegfaultWritesOneReportAndDiesBySignal) {
    test::TemporaryFolder folder;
    auto result = runChild(folder.path() / "reports" / "nested", [] {
        CrashReporter::install();
        CrashReporter::setInfo("Backend", "vulkan");
        CrashReporter::setInfo("GPU", "llvmpipe");
        // Setting a key again replaces its value: the report must show Backend once, as null.
        CrashReporter::setInfo("Backend", "null");
        CrashReporter::setFrame(42);
        for (int i = 0; i < 250; ++i) EngineLog::info("line " + std::to_string(i), EngineLog::Category::engine);
        crashWithBadPointer();
    });
    // The reporter must let the signal still kill the process, so that a parent sees a crash and
    // not a normal exit.
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
    ASSERT_EQ(result.reports.size(), 1u);
    auto name = result.reports[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(crash-\d{8}-\d{6}-\d+\.txt)"))) << name;

    std::string text = test::readText(result.reports[0]);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("Engine crash report\nReason: SIGSEGV (invalid memory access)\nDate: ", 0), 0u) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\nDate: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n)")));
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\nProcess: \S+ \(pid \d+\)\nOS: .+\nBuild: release\n)")));
    // One string spans several sections, so their order and the blank lines between them are
    // checked too.
    EXPECT_NE(text.find("\nThread: main\nFrame: 42\n\nEngine\n  Backend: null\n  GPU: llvmpipe\n\nBacktrace\n"),
              std::string::npos);
    EXPECT_NE(text.find("crashWithBadPointer"), std::string::npos);
    // The last 200 of 250 lines, oldest first.
    EXPECT_NE(text.find("\nLast log lines\n  ["), std::string::npos);
    EXPECT_EQ(text.find("] line 49\n"), std::string::npos);
    EXPECT_LT(text.find("] line 50\n"), text.find("] line 249\n"));

    struct stat st {};
    ASSERT_EQ(stat(result.reports[0].c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CrashReporter, AbortAndFailedFatalCheckReportOnceAndRunHooksOnce) {
    test::TemporaryFolder folder;
    auto aborted = runChild(folder.path() / "abort", [] {
        CrashReporter::install();
        std::abort();
    });
    ASSERT_TRUE(WIFSIGNALED(aborted.status));
    EXPECT_EQ(WTERMSIG(aborted.status), SIGABRT);
    ASSERT_EQ(aborted.reports.size(), 1u);
    EXPECT_NE(test::readText(aborted.reports[0]).find("Reason: SIGABRT (abort)\n"), std::string::npos);

    auto hookFile = folder.path() / "hooks.txt";
    auto fatal = runChild(folder.path() / "fatal", [&] {
        CrashReporter::install();
        // Hooks run in the child, so they leave their trace in a file. Appending makes a second
        // run show up as an extra line, which the exact comparison below would catch.
        CrashReporter::addFatalHook([&] { std::ofstream(hookFile, std::ios::app) << "first\n"; });
        auto removed = CrashReporter::addFatalHook([&] { std::ofstream(hookFile, std::ios::app) << "removed\n"; });
        CrashReporter::addFatalHook([&] { std::ofstream(hookFile, std::ios::app) << "second\n"; });
        CrashReporter::removeFatalHook(removed);
        engineFatal("the world was updated inside a query");
    });
    ASSERT_TRUE(WIFSIGNALED(fatal.status));
    EXPECT_EQ(WTERMSIG(fatal.status), SIGABRT);
    // engineFatal ends in SIGABRT, which gets a report of its own in the abort case above. A
    // single report carrying the engineFatal reason shows that the signal didn't add a second one.
    ASSERT_EQ(fatal.reports.size(), 1u);
    std::string text = test::readText(fatal.reports[0]);
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(Reason: engineFatal: the world was updated inside a query \(Tests/EngineCoreTests/Diagnostics/CrashReporterTests\.cpp:\d+\)\n)")))
        << text;
    EXPECT_NE(text.find("[fault] [engine] the world was updated inside a query ("), std::string::npos);
    EXPECT_EQ(test::readText(hookFile), "first\nsecond\n");
}

TEST(CrashReporter, SwitchedOffLeavesDefaultSignalActions) {
    test::TemporaryFolder folder;
    auto result = runChild(folder.path() / "off", [] {
        CrashReporter::install();
        CrashReporter::install();
        crashWithBadPointer();
    }, "0");
    // A sanitizer may handle the fault itself and exit with an error code, so there only an
    // unclean end can be expected.
    if (test::sanitizerCatchesFatalSignals) {
        EXPECT_FALSE(test::exitedCleanly(result.status));
    } else {
        ASSERT_TRUE(WIFSIGNALED(result.status));
        EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
    }
    EXPECT_TRUE(result.reports.empty());
}

TEST(CrashReporter, ExplicitBacktraceAndEmptyLogSection) {
    test::TemporaryFolder folder;
    auto result = runChild(folder.path(), [&] {
        LogCore::shared().setRingCapacity(1);
        CrashReporter::writeReport("test", folder.path(), std::vector<std::string>{"frame one", "frame two"});
        // Only one report per process.
        if (CrashReporter::writeReport("again", folder.path())) _exit(3);
        // The codes tell the failures apart: 3 means a second report was written, 4 that the first
        // left no URL. _exit skips the exit handlers and static destructors the child inherited
        // from the test process.
        _exit(CrashReporter::lastReportURL() ? 0 : 4);
    });
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    ASSERT_EQ(result.reports.size(), 1u);
    std::string text = test::readText(result.reports[0]);
    EXPECT_NE(text.find("\nBacktrace\n  frame one\n  frame two\n\nLast log lines\n"), std::string::npos);
}

TEST(CrashReporter, UnwritableFolderIsReportedAndTheProcessGoesOn) {
    test::TemporaryFolder folder;
    // A regular file in place of the parent folder makes creating the folder fail even for root,
    // which permission bits would not.
    auto blocker = folder.path() / "file";
    std::ofstream(blocker) << "x";
    auto capture = folder.path() / "stderr.txt";
    // The exit code is inverted here: getting a report is the failure.
    int status = test::forkAndWait([&] { _exit(CrashReporter::writeReport("test", blocker / "reports") ? 1 : 0); },
                                   capture);
    EXPECT_TRUE(test::exitedCleanly(status));
    EXPECT_NE(test::readText(capture).find("Crash report could not be written to " + (blocker / "reports").string()),
              std::string::npos);
}

TEST(CrashReporter, DefaultFolderIsPerUserAndPrivate) {
    test::TemporaryFolder folder;
    EXPECT_TRUE(test::exitedCleanly(test::forkAndWait([&] {
        // The override must go, or the default folder under TMPDIR would not be used.
        unsetenv("ENGINE_CRASH_DIR");
        setenv("TMPDIR", folder.path().c_str(), 1);
        _exit(CrashReporter::writeReport("test") ? 0 : 1);
    })));
    auto dir = folder.path() / ("EngineCrashReports-" + std::to_string(getuid()));
    struct stat st {};
    // lstat doesn't follow links, so a symlink to a directory would fail the next check.
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// With a symlink already at the per-user path, writeReport must return nothing, and the empty
// target shows that the link wasn't followed.
TEST(CrashReporter, PlantedSymlinkFolderIsRefused) {
    test::TemporaryFolder folder;
    auto target = folder.path() / "elsewhere";
    fs::create_directory(target);
    fs::create_directory_symlink(target, folder.path() / ("EngineCrashReports-" + std::to_string(getuid())));
    EXPECT_TRUE(test::exitedCleanly(test::forkAndWait([&] {
        unsetenv("ENGINE_CRASH_DIR");
        setenv("TMPDIR", folder.path().c_str(), 1);
        _exit(CrashReporter::writeReport("test") ? 1 : 0);
    })));
    EXPECT_TRUE(fs::is_empty(target));
}

TEST(CrashReporter, ExitWatchWarnsOnlyWhileArmed) {
    test::TemporaryFolder folder;
    auto capture = folder.path() / "stderr.txt";
    for (bool disarm : {false, true}) {
        test::forkAndWait([&] {
            CrashReporter::armExitWatch();
            CrashReporter::armExitWatch();
            if (disarm) CrashReporter::disarmExitWatch();
            // std::exit runs the registered exit handlers; _exit would skip them and the warning
            // with them.
            std::exit(0);
        }, capture);
        std::string err = test::readText(capture);
        std::string warning =
            "Engine: exit() was called while the main loop was running (not a quit: the engine didn't shut down)\n";
        if (disarm) {
            EXPECT_EQ(err, "");
        } else {
            ASSERT_EQ(err.rfind(warning, 0), 0u) << err;
            // Printed once though armed twice.
            EXPECT_EQ(err.find(warning, 1), std::string::npos);
        }
    }
}

TEST(CrashReporter, SignalReasons) {
    EXPECT_EQ(CrashReporter::reasonForSignal(SIGBUS), "SIGBUS (bus error)");
    EXPECT_EQ(CrashReporter::reasonForSignal(SIGFPE), "SIGFPE (arithmetic error)");
    // Only the start is compared, which leaves the rest of the description free to vary.
    EXPECT_EQ(CrashReporter::reasonForSignal(SIGILL).rfind("SIGILL (illegal instruction", 0), 0u);
    EXPECT_EQ(CrashReporter::reasonForSignal(SIGTRAP).rfind("SIGTRAP (", 0), 0u);
    EXPECT_EQ(CrashReporter::reasonForSignal(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

int recurseForever(int depth);
// Called through a volatile pointer so the compiler can neither see nor remove the recursion.
int (*volatile recurse)(int) = recurseForever;
// The volatile array makes each call use at least 512 bytes of stack. Adding pad[0] after the call
// keeps it from becoming a tail call that would reuse the frame.
int recurseForever(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    return recurse(depth + 1) + pad[0];
}

// A handler can't run on the exhausted stack, so a report appears only if the signal is handled on
// an alternate one.
TEST(CrashReporter, StackOverflowStillReports) {
    test::TemporaryFolder folder;
    auto result = runChild(folder.path(), [] {
        CrashReporter::install();
        recurseForever(0);
    });
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
    ASSERT_EQ(result.reports.size(), 1u);
    EXPECT_NE(test::readText(result.reports[0]).find("Reason: SIGSEGV (invalid memory access)\n"), std::string::npos);
}

TEST(CrashReporterDeathTest, ReportsOfDeathTestsStayInTheTestsOwnFolder) {
    const char* dir = std::getenv("ENGINE_CRASH_DIR");
    ASSERT_TRUE(dir && *dir);
    fs::path folder(dir);
    ASSERT_TRUE(fs::is_directory(folder));
    // Both styles, then the suite's own back for later tests.
    const std::string suiteStyle = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style runs the test binary again for the child, while fast only forks, so the
    // child gets its crash folder in two different ways.
    for (const char* style : {"threadsafe", "fast"}) {
        GTEST_FLAG_SET(death_test_style, style);
        EXPECT_DEATH(engineFatal("stop here"), "stop here");
    }
    GTEST_FLAG_SET(death_test_style, suiteStyle);
    // One report per style gives two, which requires the folder to be empty when the test starts.
    EXPECT_EQ(test::folderNames(folder).size(), 2u);
}
