/*
 * Turns a fatal signal, or a fatal error reported by the engine, into one text report, and
 * separately warns when exit() runs while the exit watch is armed. install() points the fatal
 * signals at crashSignalHandler, which runs the hooks, writes the report and raises the signal
 * again so the process still ends by it. One ReporterState is shared by all of this: its mutex
 * covers the facts, hooks and flags, while the frame number, the watch flag and the output
 * descriptor are atomics. The fatal path only tries the mutex, because the interrupted code may be
 * holding it.
 */
#include "EngineCore/Diagnostics/CrashReporter.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/PrivateFolder.h"
#include "EngineCore/Threads/MainThread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

struct ReporterState {
    std::mutex lock;
    bool installed = false;
    bool reported = false;
    std::optional<fs::path> lastReport;
    std::vector<std::pair<std::string, std::string>> info;
    std::vector<std::pair<int64_t, std::function<void()>>> fatalHooks;
    int64_t nextHookID = 0;
    bool hooksRan = false;
    std::atomic<bool> exitWatchArmed{false};
    bool exitWatchInstalled = false;
    std::atomic<int64_t> frame{0};
    std::atomic<int> standardError{2};
};

// Leaked: the crash and exit paths must never meet a destroyed state.
ReporterState& state() {
    static ReporterState* s = new ReporterState();
    return *s;
}

void writeStderr(const std::string& text) { writeAllToDescriptor(CrashReporter::standardErrorDescriptor(), text); }

// Replaces the mangled name inside the parentheses: "app(_Z3foov+0x1f) [0x4a]" becomes
// "app(foo()+0x1f) [0x4a]". A line that doesn't fit the form or doesn't demangle comes back
// unchanged.
std::string demangledFrame(const char* symbol) {
    // glibc form: "binary(mangled+0x1f) [0xaddress]"
    std::string line(symbol);
    size_t open = line.find('('), plus = line.find('+', open), close = line.find(')', open);
    if (open == std::string::npos || close == std::string::npos) return line;
    if (plus == std::string::npos || plus > close) plus = close;
    std::string mangled = line.substr(open + 1, plus - open - 1);
    // A frame without a symbol, such as "app(+0x1f) [0x4a]", leaves nothing between "(" and "+".
    if (mangled.empty()) return line;
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !name) return line;
    std::string out = line.substr(0, open + 1) + name + line.substr(plus);
    std::free(name);
    return out;
}

std::string osVersion() {
    utsname u{};
    std::string text = ::uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : "Linux";
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            text += " (" + name + ")";
            break;
        }
    }
    return text;
}

void crashSignalHandler(int sig) {
    // Back to the default action first, so the same signal raised again in here ends the process
    // instead of recursing.
    std::signal(sig, SIG_DFL);
    // SIGALRM's default action ends the process, so a hang in a hook or in the report is cut off
    // after five seconds.
    alarm(5);
    CrashReporter::runFatalHooks();
    CrashReporter::writeReport(CrashReporter::reasonForSignal(sig), std::nullopt, CrashReporter::currentBacktrace(1));
    raise(sig);
}

constexpr int fatalSignals[] = {SIGSEGV, SIGABRT, SIGILL, SIGBUS, SIGFPE, SIGTRAP};

// Runs through atexit. The exchange clears the flag, so one arming gives at most one warning, and
// a disarmed watch stays silent.
void exitCalled() {
    ReporterState& s = state();
    if (!s.exitWatchArmed.exchange(false)) return;
    std::string text =
        "Engine: exit() was called while the main loop was running (not a quit: the engine didn't shut down)\n";
    for (const auto& line : CrashReporter::currentBacktrace(1)) text += "  " + line + "\n";
    writeStderr(text);
}

} // namespace

std::string CrashReporter::reasonForSignal(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (abort)";
    case SIGILL: return "SIGILL (illegal instruction; a runtime trap raises it)";
    case SIGTRAP: return "SIGTRAP (runtime trap)";
    default: return "signal " + std::to_string(sig);
    }
}

void CrashReporter::install() {
    const char* switchValue = std::getenv("ENGINE_CRASH_REPORTS");
    bool off = switchValue && std::string_view(switchValue) == "0";
    ReporterState& s = state();
    {
        std::lock_guard guard(s.lock);
        bool already = s.installed;
        // Recorded even when reports are switched off, so the first call decides and later calls
        // change nothing.
        s.installed = true;
        if (already || off) return;
    }
    // An alternate stack, so a stack overflow still gets a report.
    static constexpr size_t altStackSize = 256 * 1024;
    static void* altStack = std::malloc(altStackSize);
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = altStackSize;
    sigaltstack(&ss, nullptr);
    for (int sig : fatalSignals) {
        struct sigaction action {};
        action.sa_handler = crashSignalHandler;
        sigemptyset(&action.sa_mask);
        // SA_ONSTACK selects the stack registered above. SA_NODEFER leaves the signal unblocked
        // inside the handler, so its closing raise() acts at once instead of waiting for the
        // handler to return.
        action.sa_flags = SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
        sigaction(sig, &action, nullptr);
    }
}

void CrashReporter::setInfo(const std::string& key, const std::string& value) {
    ReporterState& s = state();
    std::lock_guard guard(s.lock);
    for (auto& pair : s.info)
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    s.info.emplace_back(key, value);
}

int64_t CrashReporter::frame() { return state().frame.load(std::memory_order_relaxed); }
void CrashReporter::setFrame(int64_t frame) { state().frame.store(frame, std::memory_order_relaxed); }

std::optional<fs::path> CrashReporter::lastReportURL() {
    ReporterState& s = state();
    std::lock_guard guard(s.lock);
    return s.lastReport;
}

int64_t CrashReporter::addFatalHook(std::function<void()> hook) {
    ReporterState& s = state();
    std::lock_guard guard(s.lock);
    // IDs start at 1 and are not reused, so removing an old one can't hit a later hook.
    int64_t id = ++s.nextHookID;
    s.fatalHooks.emplace_back(id, std::move(hook));
    return id;
}

void CrashReporter::removeFatalHook(int64_t identifier) {
    ReporterState& s = state();
    std::lock_guard guard(s.lock);
    std::erase_if(s.fatalHooks, [&](const auto& h) { return h.first == identifier; });
}

void CrashReporter::runFatalHooks() {
    ReporterState& s = state();
    std::unique_lock guard(s.lock, std::try_to_lock);
    // Off the main thread a busy lock means giving up. The main thread goes on without it, since
    // it may be the very thread that held the lock when the signal came, and waiting would never
    // end.
    if (!guard.owns_lock() && !isMainThread()) return;
    if (s.hooksRan) return;
    // Set before the hooks run, so a fatal error inside a hook doesn't start them again.
    s.hooksRan = true;
    // The hooks run from a copy, and a lock taken here is released first, so a hook may itself
    // call setInfo or removeFatalHook. Removing a hook at that point no longer stops it from
    // running.
    auto hooks = s.fatalHooks;
    if (guard.owns_lock()) guard.unlock();
    for (auto& hook : hooks) hook.second();
}

fs::path CrashReporter::directory() {
    const char* dir = std::getenv("ENGINE_CRASH_DIR");
    if (dir && *dir) return fs::path(dir);
    return perUserTemporaryFolder("EngineCrashReports");
}

std::vector<std::string> CrashReporter::currentBacktrace(int skip) {
    void* frames[128];
    int count = ::backtrace(frames, 128);
    std::vector<std::string> lines;
    char** symbols = ::backtrace_symbols(frames, count);
    // Index 0 is this function, so skip = 1 also drops the caller and the list starts at index 2.
    // If the symbols can't be had, each frame is still listed as "?".
    for (int i = 1 + skip; i < count; ++i) lines.push_back(symbols ? demangledFrame(symbols[i]) : "?");
    std::free(symbols);
    return lines;
}

std::optional<fs::path> CrashReporter::writeReport(const std::string& reason,
                                                   const std::optional<fs::path>& directoryOverride,
                                                   const std::optional<std::vector<std::string>>& backtrace) {
    ReporterState& s = state();
    std::unique_lock guard(s.lock, std::try_to_lock);
    if (guard.owns_lock()) {
        if (s.reported) return std::nullopt;
    } else if (!isMainThread() || s.reported) {
        return std::nullopt;
    }
    // Set before any file work, so the abort that ends an engine fatal error finds the attempt
    // used and writes no second report.
    s.reported = true;

    fs::path folder = directoryOverride ? *directoryOverride : directory();
    time_t now = std::time(nullptr);
    tm local{}, utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    char stamp[32], iso[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // Local time in the name, UTC in the report's text. The process ID keeps apart two processes
    // that crash in the same second.
    fs::path file = folder / ("crash-" + std::string(stamp) + "-" + std::to_string(getpid()) + ".txt");

    std::string text = "Engine crash report\n";
    text += "Reason: " + reason + "\n";
    text += "Date: " + std::string(iso) + "\n";
    text += "Process: " + std::string(program_invocation_short_name) + " (pid " + std::to_string(getpid()) + ")\n";
    text += "OS: " + osVersion() + "\n";
    text += "Build: release\n";
    text += std::string("Thread: ") + (isMainThread() ? "main" : "other") + "\n";
    text += "Frame: " + std::to_string(frame()) + "\n\nEngine\n";
    for (const auto& [key, value] : s.info) text += "  " + key + ": " + value + "\n";
    text += "\nBacktrace\n";
    for (const auto& line : backtrace ? *backtrace : currentBacktrace(1)) text += "  " + line + "\n";
    text += "\nLast log lines\n";
    // tryRecent doesn't wait: the crash may have interrupted a thread in the middle of a log call,
    // still holding the log's lock.
    if (auto entries = LogCore::shared().tryRecent(logLineCount)) {
        for (const auto& entry : *entries) text += "  " + entry.formatted() + "\n";
    } else {
        text += "  (log busy; skipped)\n";
    }

    std::optional<fs::path> written;
    std::string failure;
    try {
        // The test mirrors directory(): only its fallback folder goes through ensurePrivateFolder,
        // while a folder chosen by the caller or the environment is simply created.
        if (directoryOverride || (std::getenv("ENGINE_CRASH_DIR") && *std::getenv("ENGINE_CRASH_DIR"))) {
            fs::create_directories(folder);
        } else {
            ensurePrivateFolder(folder);
        }
        // Exclusive and private: never follow or reuse a file someone planted.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw std::system_error(errno, std::generic_category());
        if (!writeAllToDescriptor(fd, text)) {
            // Saved first, because close can overwrite errno.
            int code = errno;
            ::close(fd);
            throw std::system_error(code, std::generic_category());
        }
        ::close(fd);
        written = file;
    } catch (const std::system_error& e) {
        failure = std::strerror(e.code().value());
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (written) {
        s.lastReport = written;
        writeStderr("Crash report written to " + file.string() + "\n");
    } else {
        writeStderr("Crash report could not be written to " + file.string() + ": " + failure + "\n");
    }
    return written;
}

int CrashReporter::setStandardErrorDescriptor(int fd) { return state().standardError.exchange(fd); }
int CrashReporter::standardErrorDescriptor() { return state().standardError.load(); }

void CrashReporter::armExitWatch() {
    ReporterState& s = state();
    std::lock_guard guard(s.lock);
    s.exitWatchArmed = true;
    // atexit handlers can't be withdrawn, so one is registered on the first arming and the flag
    // alone decides whether it prints.
    if (!s.exitWatchInstalled) {
        s.exitWatchInstalled = true;
        std::atexit(exitCalled);
    }
}

void CrashReporter::disarmExitWatch() {
    ReporterState& s = state();
    std::lock_guard guard(s.lock);
    s.exitWatchArmed = false;
}

} // namespace quarn
