#pragma once
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

/// The process's one logging front. Entries are filtered by level (globally
/// and per category), kept in a ring of recent entries, written as one line to
/// standard error (or handed to the handler instead) and copied to the log
/// file when one is open. Any thread may log.
class EngineLog {
public:
    enum class Level : int { trace = 0, debug = 1, info = 2, warning = 3, error = 4, fault = 5 };

    static const char* name(Level level);
    static std::optional<Level> levelFromRaw(int raw);
    /// Case-insensitive; "warn" also names `warning`.
    static std::optional<Level> levelFromName(std::string_view name);
    static constexpr Level allLevels[] = {Level::trace, Level::debug, Level::info,
                                          Level::warning, Level::error, Level::fault};

    /// A log category; its name is always lowercased (full Unicode case mapping).
    struct Category {
        std::string name;
        Category(const char* text) : Category(std::string_view(text)) {}
        Category(std::string_view text);
        Category(const std::string& text) : Category(std::string_view(text)) {}
        bool operator==(const Category&) const = default;

        static const Category engine, rendering, vulkan, audio, assets, animation, particles, input, editor;
    };

    struct Entry {
        int64_t sequence = 0;
        double time = 0;
        Level level = Level::info;
        Category category = Category::engine;
        std::string message;

        /// "[   3.500] [warning] [audio] message", without a line break.
        std::string formatted() const;
        bool operator==(const Entry&) const = default;
    };

    using Handler = std::function<void(Level, const std::string&)>;

    /// Logs one entry. `message` is text or a callable answering text; a
    /// callable runs only when the entry passes the filter.
    template <class Message>
    static void log(Level level, const Category& category, Message&& message);

    template <class M> static void trace(M&& m, const Category& c) { log(Level::trace, c, std::forward<M>(m)); }
    template <class M> static void debug(M&& m, const Category& c) { log(Level::debug, c, std::forward<M>(m)); }
    template <class M> static void info(M&& m, const Category& c) { log(Level::info, c, std::forward<M>(m)); }
    template <class M> static void warning(M&& m, const Category& c) { log(Level::warning, c, std::forward<M>(m)); }
    template <class M> static void error(M&& m, const Category& c) { log(Level::error, c, std::forward<M>(m)); }
    template <class M> static void fault(M&& m, const Category& c) { log(Level::fault, c, std::forward<M>(m)); }
    /// Logs in the `engine` category.
    static void post(Level level, const std::string& message) { log(level, Category::engine, message); }

    static Level minimumLevel();
    static void setMinimumLevel(Level level);
    /// Sets a category's own level; nothing removes it so the global level applies.
    static void setLevel(std::optional<Level> level, const Category& category);
    static bool isEnabled(Level level, const Category& category);
    /// Applies a configuration text (the grammar of ENGINE_LOG); answers the
    /// items it could not use.
    static std::vector<std::string> configure(std::string_view text);
    /// Installs, replaces or (with an empty function) removes the handler.
    /// While one is installed nothing goes to standard error. It may be called
    /// from several threads at once.
    static void setHandler(Handler handler);
    static bool writesToStandardError();
    static void setWritesToStandardError(bool enabled);
    /// Starts (or with nothing, stops) appending lines to a file; false when
    /// it cannot be opened.
    static bool setFile(const std::optional<std::filesystem::path>& path);
    /// The last `count` entries, oldest first.
    static std::vector<Entry> recent(int64_t count);
    static int64_t ringCapacity();
    static void setRingCapacity(int64_t capacity);
};

struct CategoryHash {
    size_t operator()(const EngineLog::Category& c) const { return std::hash<std::string>()(c.name); }
};

/// The state behind EngineLog. `shared()` is made on first use from the
/// process environment and never destroyed, so logging works during exit and
/// from crash paths. Other instances serve tests.
class LogCore {
public:
    using Level = EngineLog::Level;
    using Category = EngineLog::Category;
    using Entry = EngineLog::Entry;

    static LogCore& shared();
    explicit LogCore(const std::map<std::string, std::string>& environment);
    ~LogCore();
    LogCore(const LogCore&) = delete;
    LogCore& operator=(const LogCore&) = delete;

    bool passes(Level level, const Category& category);
    void log(Level level, const Category& category, std::string message);
    std::vector<std::string> configure(std::string_view text);
    bool setFile(const std::optional<std::filesystem::path>& path);
    std::vector<Entry> orderedRing();

    Level minimumLevel();
    void setMinimumLevel(Level level);
    void setLevel(std::optional<Level> level, const Category& category);
    void setHandler(EngineLog::Handler handler);
    bool writesToStandardError();
    void setWritesToStandardError(bool enabled);
    std::vector<Entry> recent(int64_t count);
    int64_t ringCapacity();
    void setRingCapacity(int64_t capacity);

    /// For the crash path: the ordered ring's last `count` entries when the
    /// lock can be taken at once, nothing when it is busy.
    std::optional<std::vector<Entry>> tryRecent(int64_t count);

private:
    std::vector<Entry> orderedRingLocked() const;

    std::mutex lock;
    uint64_t epoch;
    Level level = Level::info;
    std::unordered_map<Category, Level, CategoryHash> categoryLevels;
    std::shared_ptr<EngineLog::Handler> handler;
    bool standardError = true;
    int file = -1;
    std::vector<Entry> ring;
    int64_t ringStart = 0;
    int64_t capacity = 512;
    int64_t sequence = 0;
};

namespace detail {
template <class M>
std::string buildMessage(M&& message) {
    if constexpr (std::is_invocable_v<M>)
        return std::string(std::invoke(std::forward<M>(message)));
    else
        return std::string(std::forward<M>(message));
}
std::string sourceFileName(const char* file);
[[noreturn]] void fatal(const std::string& message, const EngineLog::Category& category, const char* file,
                        uint32_t line);
void verifyFailed(const std::string& message, const EngineLog::Category& category, const char* file, uint32_t line);
} // namespace detail

template <class Message>
void EngineLog::log(Level level, const Category& category, Message&& message) {
    LogCore& core = LogCore::shared();
    if (!core.passes(level, category)) return;
    core.log(level, category, detail::buildMessage(std::forward<Message>(message)));
}

/// Logs a fault with the caller's file and line, runs the crash reporter's
/// fatal hooks, writes a crash report and stops the process. For programming
/// errors only.
template <class Message>
[[noreturn]] void engineFatal(Message&& message, const EngineLog::Category& category = EngineLog::Category::engine,
                              std::source_location location = std::source_location::current()) {
    detail::fatal(detail::buildMessage(std::forward<Message>(message)), category, location.file_name(),
                  location.line());
}

/// Answers `condition`; when it is false, logs "Verification failed: message
/// (file:line)" as an error. The message is built only then.
template <class Message>
bool engineVerify(bool condition, Message&& message, const EngineLog::Category& category = EngineLog::Category::engine,
                  std::source_location location = std::source_location::current()) {
    if (condition) return true;
    detail::verifyFailed(detail::buildMessage(std::forward<Message>(message)), category, location.file_name(),
                         location.line());
    return false;
}

} // namespace quarn

/// Has no effect: neither the condition nor the message is evaluated.
#define engineAssert(...) ((void)0)
