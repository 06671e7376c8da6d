#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarn {

/// One change a watcher noticed, by path relative to its folder.
struct FileChange {
    enum class Kind : uint8_t { created, modified, deleted, renamed };

    Kind kind = Kind::created;
    std::string path;
    /// The former path of a rename; empty otherwise.
    std::string from;

    FileChange() = default;
    FileChange(Kind kind, std::string path, std::string from = {})
        : kind(kind), path(std::move(path)), from(std::move(from)) {}
    static FileChange renamed(std::string from, std::string path) {
        return FileChange(Kind::renamed, std::move(path), std::move(from));
    }

    /// "created <path>", "modified <path>", "deleted <path>",
    /// "renamed <from> -> <path>".
    std::string description() const;
    friend bool operator==(const FileChange&, const FileChange&) = default;
};

/// Notices changes in a folder tree by polling: a snapshot of every regular
/// file (size, modification time, device and inode), a new one on each
/// tick, and the difference as a sorted batch of changes; a deleted and a
/// created file that are one file make a rename. No event service is used.
/// Hidden names (a leading ".") and links are neither listed nor followed.
///
/// Each watcher polls on a thread of its own, started with the first timer;
/// every public operation takes the watcher's lock, so it waits for a poll
/// in progress. Releasing the watcher stops and joins the thread. Do not
/// call its operations from a delivery made by `startCollecting`'s thread
/// (there are none: deliveries of `start` run on the main thread).
class FileWatcher {
public:
    /// What a listing keeps of a file; missing attributes are 0.
    struct Entry {
        int64_t size = 0;
        double modified = 0;
        uint64_t device = 0;
        /// The file system's number of the file; 0 when unknown.
        uint64_t fileNumber = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using Snapshot = std::map<std::string, Entry>;

    /// Takes the first snapshot at once, on the calling thread.
    explicit FileWatcher(std::filesystem::path directory);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    const std::filesystem::path& directory() const { return directory_; }

    /// Polls every `interval` seconds (adapted, see `adaptedInterval`) and
    /// collects each non-empty batch for `takeChanges`.
    void startCollecting(double interval);
    /// Polls like `startCollecting` and hands each non-empty batch to the
    /// handler on the main thread, through the main-thread queue.
    void start(double interval, std::function<void(std::vector<FileChange>)> handler);
    /// The collected changes in order, leaving none.
    std::vector<FileChange> takeChanges();
    /// Polls now: the difference from the snapshot, which moves on.
    std::vector<FileChange> poll();
    /// Stops the timer; the snapshot and the collected changes stay.
    void stop();
    bool isRunning() const;

    /// The regular files under the folder by relative path; empty when it
    /// cannot be walked.
    static Snapshot list(const std::filesystem::path& directory);
    /// Removed, added and modified paths, added ones matched to removed ones
    /// (same non-zero device and file number, or equal size and time when a
    /// number is 0; the first removed path in ascending order wins) as
    /// renames; sorted by path.
    static std::vector<FileChange> diff(const Snapshot& old, const Snapshot& now);
    /// The polling interval after a scan of `scanSeconds`: the larger of the
    /// requested interval and 20 times the scan, at most 10 s, kept at
    /// `current` unless it differs from it by more than a quarter.
    static double adaptedInterval(double requested, double current, double scanSeconds);

private:
    void startTimer(double interval, std::function<void(std::vector<FileChange>)> deliver);
    void run();
    std::vector<FileChange> pollLocked();

    const std::filesystem::path directory_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool quitting_ = false;
    /// Bumped by every start and stop, so a waiting tick knows it is stale.
    uint64_t generation_ = 0;
    bool timerRunning_ = false;
    double requested_ = 0;
    double current_ = 0;
    std::function<void(std::vector<FileChange>)> deliver_;
    Snapshot snapshot_;
    std::vector<FileChange> collected_;
};

} // namespace quarn
