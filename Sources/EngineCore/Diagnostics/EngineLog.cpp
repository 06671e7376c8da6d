/*
 * Builds log entries, sends them to standard error, a file or a handler, and keeps the latest in a
 * ring; it also holds the failure paths behind the engine's checks. The EngineLog functions
 * forward to one shared LogCore, which reads its settings from the environment on first use. A
 * single mutex guards its levels, outputs and ring, and log() releases it before calling the
 * handler. detail::fatal joins this to CrashReporter: it logs, runs the fatal hooks, has the
 * report written, which reads the ring back through tryRecent, and then aborts.
 */
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Diagnostics/CrashReporter.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace quarn {

using Level = EngineLog::Level;
using Category = EngineLog::Category;

namespace {

// Log output has nowhere to report its own write errors; they are ignored.
void writeWhole(int fd, std::string_view text) { writeAllToDescriptor(fd, text); }

std::string_view trimmedSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view item(*e);
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
    }
    return env;
}

} // namespace

// MARK: - Levels and categories

const char* EngineLog::name(Level level) {
    switch (level) {
    case Level::trace: return "trace";
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
    case Level::fault: return "fault";
    }
    return "info";
}

std::optional<Level> EngineLog::levelFromRaw(int raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return Level(raw);
}

std::optional<Level> EngineLog::levelFromName(std::string_view text) {
    std::string n = utf8::lowercased(text);
    if (n == "warn") return Level::warning;
    for (Level level : allLevels)
        if (n == name(level)) return level;
    return std::nullopt;
}

// Lower-cased so that "Audio" in a setting names the same category as Category::audio.
EngineLog::Category::Category(std::string_view text) : name(utf8::lowercased(text)) {}

const Category Category::engine{"engine"}, Category::rendering{"rendering"}, Category::vulkan{"vulkan"},
    Category::audio{"audio"}, Category::assets{"assets"}, Category::animation{"animation"},
    Category::particles{"particles"}, Category::input{"input"}, Category::editor{"editor"};

// Time 1.5, level info, category audio and message "hi" give "[   1.500] [info] [audio] hi". The
// message is appended outside the buffer, so the buffer's size doesn't limit its length.
std::string EngineLog::Entry::formatted() const {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%8.3f] [", time);
    std::string line = stamp;
    line += EngineLog::name(level);
    line += "] [";
    line += category.name;
    line += "] ";
    line += message;
    return line;
}

// MARK: - LogCore

LogCore& LogCore::shared() {
    static LogCore* core = new LogCore(processEnvironment());
    return *core;
}

LogCore::LogCore(const std::map<std::string, std::string>& environment) : epoch(monotonicNanoseconds()) {
    if (auto it = environment.find("ENGINE_LOG"); it != environment.end()) {
        auto rejected = configure(it->second);
        if (!rejected.empty()) {
            std::string line = "[engine] ENGINE_LOG: ignoring ";
            for (size_t i = 0; i < rejected.size(); ++i) line += (i ? ", " : "") + rejected[i];
            // Written straight to the descriptor: while the shared instance is being built,
            // logging through LogCore::shared() would re-enter its unfinished initialisation.
            writeWhole(2, line + "\n");
        }
    }
    if (auto it = environment.find("ENGINE_LOG_FILE"); it != environment.end() && !it->second.empty()) {
        if (!setFile(std::filesystem::path(it->second)))
            writeWhole(2, "[engine] ENGINE_LOG_FILE: can't open " + it->second + "\n");
    }
}

LogCore::~LogCore() {
    if (file >= 0) ::close(file);
}

// A category's own level replaces the general one in both directions: with the general level at
// warning, audio at debug lets debug entries through, and audio at error drops warnings. log()
// does no such check itself.
bool LogCore::passes(Level entryLevel, const Category& category) {
    std::lock_guard guard(lock);
    auto it = categoryLevels.find(category);
    return entryLevel >= (it != categoryLevels.end() ? it->second : level);
}

void LogCore::log(Level entryLevel, const Category& category, std::string message) {
    std::shared_ptr<EngineLog::Handler> handlerCopy;
    std::string handlerMessage;
    Entry entry{0, 0, entryLevel, category, std::move(message)};
    {
        std::lock_guard guard(lock);
        // Numbering, timing and output happen under one lock, so lines appear in the order of
        // their sequence numbers and threads don't mix their text.
        entry.sequence = sequence++;
        entry.time = double(monotonicNanoseconds() - epoch) * 1e-9;
        std::string line = entry.formatted() + "\n";
        if (file >= 0) writeWhole(file, line);
        // A handler takes the place of standard error; an open log file is written either way.
        if (!handler && standardError) writeWhole(2, line);
        // Sharing ownership keeps the handler alive for the call below even if another thread
        // replaces it meanwhile.
        handlerCopy = handler;
        if (handlerCopy) handlerMessage = entry.message;
        if (int64_t(ring.size()) < capacity) {
            ring.push_back(std::move(entry));
        } else {
            // The ring is full, so the oldest entry gives way. With capacity 3 holding A, B, C,
            // entry D lands on A's slot 0 and ringStart moves to 1, the slot of B, now the oldest.
            ring[size_t(ringStart)] = std::move(entry);
            ringStart = (ringStart + 1) % capacity;
        }
    }
    // Called without the lock, so a handler may log or change settings without deadlocking.
    if (handlerCopy) (*handlerCopy)(entryLevel, handlerMessage);
}

// "info, audio=debug, loud" sets the general level to info and audio to debug, and returns "loud".
// The lock is taken per setting, so another thread may log between two of them.
std::vector<std::string> LogCore::configure(std::string_view text) {
    std::vector<std::string> rejected;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = trimmedSpacesAndTabs(text.substr(start, comma - start));
        start = comma + 1;
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            if (auto parsed = EngineLog::levelFromName(piece)) {
                std::lock_guard guard(lock);
                level = *parsed;
            } else {
                rejected.emplace_back(piece);
            }
            continue;
        }
        // Only the outer ends were trimmed, so "audio= debug" is rejected, as are "audio=" and
        // "=debug".
        std::string_view target = piece.substr(0, eq), value = piece.substr(eq + 1);
        auto parsed = EngineLog::levelFromName(value);
        if (parsed && !target.empty()) {
            std::lock_guard guard(lock);
            categoryLevels[Category(target)] = *parsed;
        } else {
            rejected.emplace_back(piece);
        }
    }
    return rejected;
}

bool LogCore::setFile(const std::optional<std::filesystem::path>& path) {
    if (!path) {
        std::lock_guard guard(lock);
        if (file >= 0) ::close(file);
        file = -1;
        return true;
    }
    // Created private; appended to, never truncated, so the log grows across runs.
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The new file is opened before the old one is closed, so a failed open leaves the current log
    // file in use.
    if (fd < 0) return false;
    std::lock_guard guard(lock);
    if (file >= 0) ::close(file);
    file = fd;
    return true;
}

// The caller must already hold the lock. It must not be taken again in here, since std::mutex
// isn't recursive.
std::vector<EngineLog::Entry> LogCore::orderedRingLocked() const {
    if (int64_t(ring.size()) < capacity || ringStart == 0) return ring;
    // Oldest first: the slots D, B, C with ringStart 1 are read as B, C, then D.
    std::vector<Entry> ordered(ring.begin() + ringStart, ring.end());
    ordered.insert(ordered.end(), ring.begin(), ring.begin() + ringStart);
    return ordered;
}

std::vector<EngineLog::Entry> LogCore::orderedRing() {
    std::lock_guard guard(lock);
    return orderedRingLocked();
}

namespace {
std::vector<EngineLog::Entry> lastEntries(std::vector<EngineLog::Entry> all, int64_t count) {
    // With 20 entries, asking for 500 gives all 20 and asking for -5 gives none.
    size_t n = size_t(std::clamp<int64_t>(count, 0, int64_t(all.size())));
    return std::vector<EngineLog::Entry>(all.end() - std::ptrdiff_t(n), all.end());
}
} // namespace

std::vector<EngineLog::Entry> LogCore::recent(int64_t count) { return lastEntries(orderedRing(), count); }

std::optional<std::vector<EngineLog::Entry>> LogCore::tryRecent(int64_t count) {
    std::unique_lock guard(lock, std::try_to_lock);
    // Nothing means the lock was busy; an empty list means there are no entries to give.
    if (!guard.owns_lock()) return std::nullopt;
    auto ordered = orderedRingLocked();
    guard.unlock();
    return lastEntries(std::move(ordered), count);
}

int64_t LogCore::ringCapacity() {
    std::lock_guard guard(lock);
    return capacity;
}

void LogCore::setRingCapacity(int64_t newCapacity) {
    std::lock_guard guard(lock);
    // At least 1, because log() takes the ring position modulo the capacity and needs a slot to
    // overwrite.
    capacity = std::max<int64_t>(newCapacity, 1);
    ring = lastEntries(orderedRingLocked(), capacity);
    ringStart = 0;
}

Level LogCore::minimumLevel() {
    std::lock_guard guard(lock);
    return level;
}

void LogCore::setMinimumLevel(Level newLevel) {
    std::lock_guard guard(lock);
    level = newLevel;
}

void LogCore::setLevel(std::optional<Level> categoryLevel, const Category& category) {
    std::lock_guard guard(lock);
    // Without a level the category's entry goes away, and passes() falls back to the general
    // level.
    if (categoryLevel)
        categoryLevels[category] = *categoryLevel;
    else
        categoryLevels.erase(category);
}

void LogCore::setHandler(EngineLog::Handler newHandler) {
    // An empty function becomes a null pointer, which is what log() tests to decide whether
    // standard error gets the line.
    auto boxed = newHandler ? std::make_shared<EngineLog::Handler>(std::move(newHandler)) : nullptr;
    std::lock_guard guard(lock);
    handler = std::move(boxed);
}

bool LogCore::writesToStandardError() {
    std::lock_guard guard(lock);
    return standardError;
}

void LogCore::setWritesToStandardError(bool enabled) {
    std::lock_guard guard(lock);
    standardError = enabled;
}

// MARK: - EngineLog forwarding

Level EngineLog::minimumLevel() { return LogCore::shared().minimumLevel(); }
void EngineLog::setMinimumLevel(Level level) { LogCore::shared().setMinimumLevel(level); }
void EngineLog::setLevel(std::optional<Level> level, const Category& category) {
    LogCore::shared().setLevel(level, category);
}
bool EngineLog::isEnabled(Level level, const Category& category) { return LogCore::shared().passes(level, category); }
std::vector<std::string> EngineLog::configure(std::string_view text) { return LogCore::shared().configure(text); }
void EngineLog::setHandler(Handler handler) { LogCore::shared().setHandler(std::move(handler)); }
bool EngineLog::writesToStandardError() { return LogCore::shared().writesToStandardError(); }
void EngineLog::setWritesToStandardError(bool enabled) { LogCore::shared().setWritesToStandardError(enabled); }
bool EngineLog::setFile(const std::optional<std::filesystem::path>& path) { return LogCore::shared().setFile(path); }
std::vector<EngineLog::Entry> EngineLog::recent(int64_t count) { return LogCore::shared().recent(count); }
int64_t EngineLog::ringCapacity() { return LogCore::shared().ringCapacity(); }
void EngineLog::setRingCapacity(int64_t capacity) { LogCore::shared().setRingCapacity(capacity); }

// MARK: - Checks

namespace detail {

// "/work/engine/Sources/EngineCore/A.cpp" becomes "Sources/EngineCore/A.cpp"; a path without such
// a folder keeps only its last part.
std::string sourceFileName(const char* file) {
    // Keep reports free of build-machine folders: from "Sources/" or "Tests/" on.
    std::string_view f(file);
    for (std::string_view root : {"/Sources/", "/Tests/", "/Benchmarks/"}) {
        size_t at = f.rfind(root);
        if (at != std::string_view::npos) return std::string(f.substr(at + 1));
    }
    size_t slash = f.rfind('/');
    return std::string(slash == std::string_view::npos ? f : f.substr(slash + 1));
}

void fatal(const std::string& message, const Category& category, const char* file, uint32_t line) {
    std::string where = " (" + sourceFileName(file) + ":" + std::to_string(line) + ")";
    // Logged first, so that the report's last log lines can show this message.
    EngineLog::log(Level::fault, category, message + where);
    CrashReporter::runFatalHooks();
    CrashReporter::writeReport("engineFatal: " + message + where);
    std::string text = "Fatal error: " + message + where + "\n";
    writeWhole(CrashReporter::standardErrorDescriptor(), text);
    // abort raises SIGABRT. If CrashReporter's handler is installed, it finds the hooks run and
    // the report attempted, so it repeats neither and the process ends.
    std::abort();
}

// Unlike fatal(), this logs an error and returns, so the caller carries on. An empty message gives
// "Verification failed (A.cpp:12)", without the colon after "failed".
void verifyFailed(const std::string& message, const Category& category, const char* file, uint32_t line) {
    std::string text = "Verification failed";
    if (!message.empty()) text += ": " + message;
    text += " (" + sourceFileName(file) + ":" + std::to_string(line) + ")";
    EngineLog::log(Level::error, category, text);
}

} // namespace detail
} // namespace quarn
