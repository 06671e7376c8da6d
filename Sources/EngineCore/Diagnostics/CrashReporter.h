#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// Turns a fatal end of the process (a fatal signal or engineFatal) into one
/// plain-text report: the reason, process facts, the engine's facts, a
/// backtrace and the last log lines. At most one report per process; the
/// signal path only tries locks, never waits.
class CrashReporter {
public:
    static constexpr int64_t logLineCount = 200;

    /// Installs the fatal-signal handlers once, unless ENGINE_CRASH_REPORTS is "0".
    static void install();
    /// Sets one fact of the report's "Engine" section, kept in first-set order.
    static void setInfo(const std::string& key, const std::string& value);
    static int64_t frame();
    /// Written by the engine's main thread each frame.
    static void setFrame(int64_t frame);
    static std::optional<std::filesystem::path> lastReportURL();

    /// Writes the report into `directory` (default: `directory()`) with the
    /// given backtrace (default: the calling thread's stack). Answers where it
    /// went, or nothing when a report was already attempted, the lock is busy
    /// off the main thread, or the file could not be written (reported on
    /// standard error).
    static std::optional<std::filesystem::path> writeReport(
        const std::string& reason, const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<std::vector<std::string>>& backtrace = std::nullopt);

    /// Hooks run once per process, before the report, in registration order.
    static int64_t addFatalHook(std::function<void()> hook);
    static void removeFatalHook(int64_t identifier);
    static void runFatalHooks();

    /// While armed, an exit() that bypasses the engine's shutdown prints a
    /// warning with the call stack.
    static void armExitWatch();
    static void disarmExitWatch();

    /// ENGINE_CRASH_DIR when set and not empty, else a per-user folder
    /// "EngineCrashReports-<uid>" in the temporary folder.
    static std::filesystem::path directory();

    /// The calling thread's call stack, one demangled line per frame.
    static std::vector<std::string> currentBacktrace(int skip = 0);

    /// The reason text for a fatal signal.
    static std::string reasonForSignal(int signal);

    /// Where the reporter's standard-error lines go (and engineFatal's last
    /// line): descriptor 2 unless a caller that points descriptor 2 elsewhere
    /// for a while (the game-module loader) hands it the real one. Answers
    /// the previous descriptor.
    static int setStandardErrorDescriptor(int fd);
    static int standardErrorDescriptor();
};

} // namespace quarn
